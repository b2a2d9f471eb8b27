// Owner of a stdio FILE: closes it when it goes out of scope, so no return path
// leaks an open file.
#pragma once

#include <cstdio>
#include <memory>

struct FileClose {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;
