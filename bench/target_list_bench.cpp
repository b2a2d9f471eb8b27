// Benchmark of the target list reader: first load and unchanged reload of
// 10,000, 100,000 and 1,000,000 targets, with the memory the table holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/config.h"
#include "poller/target_hash.h"
#include "poller/target_list.h"

namespace {

// A list of `n` targets: ten interfaces (in and out) of n / 10 hosts.
std::string make_list(int n) {
  // The process id and the size in the name keep simultaneous runs and the differently sized lists
  // in separate files.
  const std::string path =
      "/tmp/kelp_bench_targets_" + std::to_string(getpid()) + "_" + std::to_string(n);
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return "";
  fprintf(f, "# benchmark target list\n");
  for (int i = 0; i < n; i++) {
    const int host = i / 10;
    const int ifindex = i % 10 + 1;
    fprintf(f, "10.%d.%d.%d .1.3.6.1.2.1.31.1.1.1.%d.%d 64 public traffic_%d %d\n", host / 65536,
            host / 256 % 256, host % 256, i % 2 == 0 ? 6 : 10, ifindex, host % 7, i);
  }
  fclose(f);
  return path;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

// The kernel keeps this as a high-water mark for the whole process, so a small size run after a
// larger one still shows the larger peak.
long peak_rss_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void report(benchmark::State& state, const TargetHash& hash, size_t heap_bytes) {
  state.counters["targets"] = targets_held(&hash);
  // Computed from the target count and the struct sizes, whereas heap_bytes is the measured growth
  // of the heap.
  state.counters["bytes_held"] =
      static_cast<double>(targets_held(&hash)) * sizeof(Target) + sizeof(TargetHash);
  state.counters["heap_bytes"] = static_cast<double>(heap_bytes);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak_rss_kib());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FirstLoad(benchmark::State& state) {
  config_defaults(&config);
  config.verbosity = 0;
  const std::string path = make_list(static_cast<int>(state.range(0)));
  size_t heap_bytes = 0;
  std::unique_ptr<TargetHash> hash;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous table must go before the baseline is read; otherwise its bytes would count in
    // `before` and distort the difference.
    hash.reset();
    const size_t before = heap_in_use();
    hash = std::make_unique<TargetHash>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(read_target_list(path.c_str(), hash.get()));
    state.PauseTiming();
    // Overwritten on each pass, so the figure reported belongs to the last load, whose table is
    // still held in `hash`.
    heap_bytes = heap_in_use() - before;
    state.ResumeTiming();
  }
  report(state, *hash, heap_bytes);
  unlink(path.c_str());
}

void BM_UnchangedReload(benchmark::State& state) {
  config_defaults(&config);
  config.verbosity = 0;
  const std::string path = make_list(static_cast<int>(state.range(0)));
  const size_t before = heap_in_use();
  auto hash = std::make_unique<TargetHash>();
  // This untimed load fills the table, so the loop times only repeated reads of the same file into
  // it.
  read_target_list(path.c_str(), hash.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_target_list(path.c_str(), hash.get()));
  }
  report(state, *hash, heap_in_use() - before);
  unlink(path.c_str());
}

BENCHMARK(BM_FirstLoad)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedReload)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
