// Fuzz target for the configuration reader: any file content either ends in one
// of the reader's fatal messages or yields a valid Config that writes and reads back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct ConfigRead {
  const char* path;
  Config* cfg;
  int result;
};

void config_fuzz_read(void* arg) {
  auto* r = static_cast<ConfigRead*>(arg);
  r->result = config_read(r->path, r->cfg);
}

void config_fuzz_check_field(const char* field) {
  // Filled through the bounded copy from a "%20s" word: terminated, at most 20.
  if (memchr(field, '\0', kDbFieldSize) == nullptr || strlen(field) > 20) abort();
}

void config_fuzz_check(const Config& cfg) {
  if (cfg.SNMP_Ver != 1 && cfg.SNMP_Ver != 2) abort();
  if (cfg.Threads < 1 || cfg.Threads > kMaxThreads) abort();
  config_fuzz_check_field(cfg.DB_Host);
  config_fuzz_check_field(cfg.DB_Database);
  config_fuzz_check_field(cfg.DB_User);
  config_fuzz_check_field(cfg.DB_Pass);
}

// A valid Config written by config_write reads back to the same integers and texts.
void config_fuzz_round_trip(const Config& cfg) {
  const char* path = fuzz_scratch_file();
  if (config_write(path, &cfg) != 0) abort();
  Config back;
  config_defaults(&back);
  ConfigRead r{path, &back, -1};
  int status = 0;
  if (fuzz_run_guarded(config_fuzz_read, &r, &status) != 0 || r.result != 0) abort();
  if (back.Interval != cfg.Interval || back.OutOfRange != cfg.OutOfRange ||
      back.SNMP_Ver != cfg.SNMP_Ver || back.SNMP_Port != cfg.SNMP_Port ||
      back.Threads != cfg.Threads || strcmp(back.DB_Host, cfg.DB_Host) != 0 ||
      strcmp(back.DB_Database, cfg.DB_Database) != 0 ||
      strcmp(back.DB_User, cfg.DB_User) != 0 || strcmp(back.DB_Pass, cfg.DB_Pass) != 0) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  Config cfg;
  config_defaults(&cfg);
  ConfigRead r{fuzz_input_file(data, size), &cfg, -1};
  int status = 0;
  if (fuzz_run_guarded(config_fuzz_read, &r, &status) != 0) {
    if (status != -1) abort();  // every fatal path of the reader exits with -1
    return 0;
  }
  if (r.result != 0) abort();  // the file exists, so it must have been read
  config_fuzz_check(cfg);
  config_fuzz_round_trip(cfg);
  return 0;
}
