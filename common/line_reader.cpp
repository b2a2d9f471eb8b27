// Line reader: a regular file of bounded size, read one line at a time, with the
// rest of an over-long line discarded.
#include "common/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Takes the file position as the count of bytes read; kTooLarge past the bound.
LineRead line_reader_count(LineReader* reader) {
  const off_t pos = ftello(reader->file.get());
  if (pos < 0) return LineRead::kError;
  reader->consumed = static_cast<size_t>(pos);
  return reader->consumed > reader->limit ? LineRead::kTooLarge : LineRead::kLine;
}

// Reads one piece of at most size-1 bytes into `buf`; *n is its length in bytes
// (NUL bytes included). kLine when something was read within the bound.
LineRead line_reader_piece(LineReader* reader, char* buf, size_t size, size_t* n) {
  FILE* f = reader->file.get();
  if (fgets(buf, static_cast<int>(size), f) == nullptr) {
    return ferror(f) ? LineRead::kError : LineRead::kEnd;
  }
  const size_t before = reader->consumed;
  const LineRead got = line_reader_count(reader);
  *n = reader->consumed - before;
  return got;
}

// Reads what is left of a cut line, up to and with its newline. Returns kLine
// when the newline was found, else what ended the read.
LineRead line_reader_discard_rest(LineReader* reader) {
  char rest[kLineBufferSize];
  for (;;) {
    size_t n = 0;
    const LineRead got = line_reader_piece(reader, rest, sizeof rest, &n);
    if (got != LineRead::kLine) return got;
    if (n > 0 && rest[n - 1] == '\n') return LineRead::kLine;
  }
}

}  // namespace

LineOpen line_reader_open(const char* path, size_t limit, LineReader* reader) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LineOpen::kCannotOpen;
  struct stat st;
  LineOpen verdict = LineOpen::kOpened;
  if (fstat(fd, &st) != 0) {
    verdict = LineOpen::kCannotOpen;
  } else if (S_ISDIR(st.st_mode)) {
    verdict = LineOpen::kDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    verdict = LineOpen::kNotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    verdict = LineOpen::kTooLarge;
  }
  if (verdict == LineOpen::kOpened) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    reader->file.reset(fdopen(fd, "r"));
    if (!reader->file) verdict = LineOpen::kCannotOpen;
  }
  if (verdict != LineOpen::kOpened) {
    const int saved = errno;
    if (!reader->file) close(fd);
    errno = saved;
    return verdict;
  }
  reader->limit = limit;
  reader->consumed = 0;
  reader->line_no = 0;
  return verdict;
}

LineRead line_reader_next(LineReader* reader) {
  FILE* f = reader->file.get();
  size_t n = 0;
  const LineRead got = line_reader_piece(reader, reader->text, sizeof reader->text, &n);
  if (got != LineRead::kLine) return got;
  reader->line_no++;
  reader->cut = false;
  if (n > 0 && reader->text[n - 1] == '\n') return LineRead::kLine;
  // The buffer is full, or the file ends here: a last line without its newline
  // is not read.
  const int next = getc(f);
  if (next == EOF) return ferror(f) ? LineRead::kError : LineRead::kEnd;
  if (next == '\n') return line_reader_count(reader);  // exactly 511 characters
  ungetc(next, f);
  reader->cut = true;
  return line_reader_discard_rest(reader);
}

void line_reader_report_cut(const LineReader& reader, const char* path, FILE* out) {
  fprintf(out, "*** Line %d of %s is longer than %zu characters; the rest of it is ignored.\n",
          reader.line_no, path, kLineBufferSize - 1);
}

std::string line_open_refusal(LineOpen verdict, size_t limit) {
  switch (verdict) {
    case LineOpen::kDirectory:
      return strerror(EISDIR);
    case LineOpen::kNotRegular:
      return "not a regular file";
    case LineOpen::kTooLarge:
      return "larger than " + std::to_string(limit) + " bytes";
    default:
      return "";
  }
}
