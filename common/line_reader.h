// Line reader: the bounded, line-by-line read of a text file that a program is
// told to read (kelp.conf, the target list): a regular file only, of a size no
// real file reaches, each line taken into one buffer with the rest of a longer
// line discarded rather than read as a line of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "common/file_ptr.h"

constexpr size_t kLineBufferSize = 512;  // one line: at most 511 characters are kept

// Why a file could not be used.
enum class LineOpen {
  kOpened,      // ready to read
  kCannotOpen,  // open failed (errno holds why)
  kDirectory,   // a directory
  kNotRegular,  // a FIFO, a device, a socket: not a regular file
  kTooLarge,    // larger than the reader's bound
};

// What the next read gave.
enum class LineRead {
  kLine,      // a line ending in its newline, in `text`
  kEnd,       // the end of the file (a last line without its newline is not read)
  kError,     // a read error (errno holds why)
  kTooLarge,  // the file grew past the bound while it was read
};

struct LineReader {
  FilePtr file;
  size_t limit = 0;     // bytes that may be read in all
  size_t consumed = 0;  // bytes read so far
  int line_no = 0;      // number of the line last returned, from 1
  char text[kLineBufferSize] = {};
  bool cut = false;  // the line held more than 511 characters; the rest is discarded
};

// Opens `path` for reading without blocking on a FIFO and checks that it is a
// regular file of at most `limit` bytes. Returns kOpened with `reader` ready,
// or the reason it cannot be read (the file then is closed).
LineOpen line_reader_open(const char* path, size_t limit, LineReader* reader);

// Why a file that line_reader_open judged `verdict` (with its bound `limit`)
// cannot be read: the directory's strerror, "not a regular file" or "larger than
// LIMIT bytes"; empty when it can be read (kOpened) or did not open (kCannotOpen).
std::string line_open_refusal(LineOpen verdict, size_t limit);

// Reads the next line into reader->text (with its newline; when it was cut,
// its first 511 characters and `cut` set). A line is counted whether or not
// the caller uses it.
LineRead line_reader_next(LineReader* reader);

// The message for a cut line: "*** Line %d of %s is longer than 511 characters;
// the rest of it is ignored.\n" on `out`.
void line_reader_report_cut(const LineReader& reader, const char* path, FILE* out);
