// Test helper: collects what the code under test writes on diag_stream while
// the object lives, and puts the previous stream back afterwards.
#pragma once

#include <cstdio>
#include <string>

#include "common/diag.h"

class DiagCapture {
 public:
  DiagCapture() : saved_(diag_stream), file_(tmpfile()) { diag_stream = file_; }
  ~DiagCapture() {
    diag_stream = saved_;
    if (file_ != nullptr) fclose(file_);
  }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  // Whether the capture file could be made.
  bool ok() const { return file_ != nullptr; }

  // Everything written so far.
  std::string text() {
    fflush(file_);
    rewind(file_);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  FILE* saved_;
  FILE* file_;
};
