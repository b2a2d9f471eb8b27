// Fuzz target for the plotter's command line: any argument vector either ends
// in the usage text (exit status -1) or gives a request within its slots.
//
// Input: the words after the program name, separated by newlines.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "plotter/plot_options.h"
#include "plotter/plot_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxWords = 64;

struct OptionsRun {
  int argc;
  char** argv;
  PlotRequest* req;
  PlotGeometry* geo;
};

void options_fuzz_read(void* arg) {
  auto* r = static_cast<OptionsRun*>(arg);
  read_options(r->argc, r->argv, r->req, r->geo);
}

void options_fuzz_check(const PlotRequest& req, const PlotGeometry& geo) {
  if (req.ntables < 0 || req.ntables > kMaxTables) abort();
  if (req.niids < 0 || req.niids > kMaxIids) abort();
  for (int i = 0; i < req.ntables; i++) {
    if (req.tables[i] == nullptr) abort();
  }
  if (geo.xplot < kMinXplot || geo.xplot > kMaxXplot) abort();
  if (geo.yplot < kMinYplot || geo.yplot > kMaxYplot) abort();
  if (geo.borderb < kMinBorderb || geo.borderb > kMaxBorderb) abort();
  if (geo.units == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  // The words, each its own heap block so ASan sees a read past its end.
  std::vector<std::string> words{"kelpplot"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < kMaxWords; i++) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (words.size() < kMaxWords) words.push_back(word);
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> argv;
  for (const std::string& w : words) {
    storage.emplace_back(new char[w.size() + 1]);
    memcpy(storage.back().get(), w.c_str(), w.size() + 1);
    argv.push_back(storage.back().get());
  }
  argv.push_back(nullptr);

  config_defaults(&config);
  PlotRequest req{};
  PlotGeometry geo{};
  geo.xplot = 500;
  geo.yplot = 150;
  geo.borderb = 70;
  optind = 0;  // a full restart of getopt for every input
  OptionsRun run{static_cast<int>(argv.size() - 1), argv.data(), &req, &geo};
  int status = 0;
  if (fuzz_run_guarded(options_fuzz_read, &run, &status) != 0) {
    if (status != -1) abort();  // wrong usage ends with the usage text and -1
  } else {
    options_fuzz_check(req, geo);
  }
  config.verbosity.store(0, std::memory_order_relaxed);
  return 0;
}
