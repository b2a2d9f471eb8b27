// Shared pieces of the fuzz targets: the input as a file the readers can open,
// quiet output streams, and a guard that turns a reader's exit() into a return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opens the memory file that holds each input (once per process) and silences
// standard output and diag_stream. Call at the top of every LLVMFuzzerTestOneInput.
void fuzz_setup();

// Replaces the content of the memory file with `data` and returns its path
// ("/proc/self/fd/N"), valid for the life of the process.
const char* fuzz_input_file(const uint8_t* data, size_t size);

// A stream to /dev/null, which fuzz_setup makes diag_stream.
FILE* fuzz_quiet_stream();

// Path of a second, empty memory file for output that a target reads back.
const char* fuzz_scratch_file();

// Runs `body(arg)`. A call of exit() inside it (the readers end the process on
// fatal input, by design) returns here instead: the result is then 1 and
// *status holds the exit status; otherwise the result is 0.
// `body` must hold no object with a non-trivial destructor at the exit() call.
int fuzz_run_guarded(void (*body)(void*), void* arg, int* status);
