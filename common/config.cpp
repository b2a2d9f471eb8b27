// Configuration file: defaults, reader, writer and the start-up search for kelp.conf.
#include "common/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/diag.h"
#include "common/file_ptr.h"
#include "common/text.h"
#include "common/version.h"

#ifndef KELP_DEFAULT_DB_PASS
#error "KELP_DEFAULT_DB_PASS must be set by the build"
#endif

Config config;
char config_dirs[kConfigDirCount][kConfigPathSize];

namespace {

constexpr size_t kWordSize = 21;  // "%20s" plus the terminator

// The leading decimal integer of `s`: optional sign, digits; no digits give 0.
long long config_leading_integer(const char* s) {
  return strtoll(s, nullptr, 10);
}

[[noreturn]] void config_fatal() {
  fflush(diag_stream);
  exit(-1);
}

// Applies one key and value; returns 0 when the key is known, -1 when not.
// A key without a value word (`has_value` false) sets a string setting to
// empty and leaves a numeric one as it is.
int config_apply(Config* cfg, const char* key, const char* value, bool has_value,
                 const char* path) {
  struct StringKey {
    const char* name;
    char* field;
  };
  if (strcasecmp(key, "Interval") == 0) {
    if (has_value) cfg->Interval = static_cast<uint32_t>(config_leading_integer(value));
  } else if (strcasecmp(key, "HighSkewSlop") == 0) {
    if (has_value) cfg->HighSkewSlop = static_cast<float>(strtod(value, nullptr));
  } else if (strcasecmp(key, "LowSkewSlop") == 0) {
    if (has_value) cfg->LowSkewSlop = static_cast<float>(strtod(value, nullptr));
  } else if (strcasecmp(key, "SNMP_Ver") == 0) {
    if (has_value) cfg->SNMP_Ver = static_cast<uint16_t>(config_leading_integer(value));
  } else if (strcasecmp(key, "SNMP_Port") == 0) {
    if (has_value) cfg->SNMP_Port = static_cast<uint16_t>(config_leading_integer(value));
  } else if (strcasecmp(key, "Threads") == 0) {
    if (has_value) cfg->Threads = static_cast<uint16_t>(config_leading_integer(value));
  } else if (strcasecmp(key, "Update_desc") == 0) {
    // accepted, ignored
  } else if (strcasecmp(key, "OutOfRange") == 0) {
    if (has_value) cfg->OutOfRange = strtoll(value, nullptr, 0);
  } else {
    const StringKey strings[] = {{"DB_Host", cfg->DB_Host},
                                 {"DB_Database", cfg->DB_Database},
                                 {"DB_User", cfg->DB_User},
                                 {"DB_Pass", cfg->DB_Pass}};
    for (const StringKey& s : strings) {
      if (strcasecmp(key, s.name) == 0) {
        copy_field(s.field, kDbFieldSize, value);
        return 0;
      }
    }
    return -1;
  }
  if (!has_value) {
    fprintf(diag_stream, "*** No value for %s in %s, line ignored.\n", key, path);
  }
  return 0;
}

void config_check(const Config* cfg) {
  if (cfg->SNMP_Ver != 1 && cfg->SNMP_Ver != 2) {
    fprintf(diag_stream, "*** Unsupported SNMP version: %d.\n", cfg->SNMP_Ver);
    config_fatal();
  }
  if (cfg->Threads < 1 || cfg->Threads > kMaxThreads) {
    fprintf(diag_stream, "*** Invalid Number of Threads: %d (max=%d).\n", cfg->Threads,
            kMaxThreads);
    config_fatal();
  }
}

// Joins search prefix `index` and the file name; -1 when it does not fit.
int config_candidate(char (&out)[kConfigPathSize], int index) {
  int n = snprintf(out, kConfigPathSize, "%s%s", config_dirs[index], kConfigFileName);
  return n > 0 && static_cast<size_t>(n) < kConfigPathSize ? 0 : -1;
}

}  // namespace

void config_defaults(Config* cfg) {
  cfg->Interval = 300;
  cfg->OutOfRange = 93750000000LL;
  copy_field(cfg->DB_Host, "localhost");
  copy_field(cfg->DB_Database, "kelp");
  copy_field(cfg->DB_User, "snmp");
  copy_field(cfg->DB_Pass, KELP_DEFAULT_DB_PASS);
  cfg->verbosity.store(0, std::memory_order_relaxed);
  cfg->zero_delta_inserts = 0;
  cfg->db_inserts_disabled = 0;
  cfg->SNMP_Ver = 2;
  cfg->SNMP_Port = 161;
  cfg->Threads = 5;
  cfg->HighSkewSlop = 3.0f;
  cfg->LowSkewSlop = 0.5f;

  memset(config_dirs[0], 0, kConfigPathSize);
  snprintf(config_dirs[1], kConfigPathSize, "%s/etc/", "/usr/local");
  copy_field(config_dirs[2], kConfigPathSize, "/etc/");
}

int config_read(const char* path, Config* cfg) {
  FilePtr fp(fopen(path, "r"));
  if (!fp) return -1;
  if (cfg->verbosity.load(std::memory_order_relaxed) != 0) {
    fprintf(diag_stream, "Using KELP config file [%s].", path);
  }

  char line[kConfigLineSize];
  // A last line without its newline is not read: fgets then reaches the end.
  while (fgets(line, sizeof line, fp.get()) != nullptr && !feof(fp.get())) {
    if (line[0] == '\n' || line[0] == ' ' || line[0] == '#') continue;
    char key[kWordSize] = "";
    char value[kWordSize] = "";
    int words = sscanf(line, "%20s %20s", key, value);
    if (words < 1) continue;  // only white space, such as a lone tab or CR
    if (config_apply(cfg, key, value, words == 2, path) != 0) {
      fprintf(diag_stream, "*** Unrecongized directive: %s=%s in %s\n", key, value, path);
      fp.reset();  // closed before the exit, which runs no destructor
      config_fatal();
    }
  }
  if (ferror(fp.get())) {
    fprintf(diag_stream, "*** Error reading %s: %s\n", path, strerror(errno));
    fp.reset();
    config_fatal();
  }
  fp.reset();
  config_check(cfg);
  return 0;
}

int config_write(const char* path, const Config* cfg) {
  if (cfg->verbosity.load(std::memory_order_relaxed) != 0) {
    fprintf(diag_stream, "Writing default config file [%s].", path);
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FilePtr fp(fd < 0 ? nullptr : fdopen(fd, "w"));
  if (!fp) {
    if (fd >= 0) close(fd);
    fprintf(diag_stream, "\nCould not open '%s' for writing\n", path);
    return -1;
  }
  fchmod(fd, 0600);  // an older file keeps its mode through O_TRUNC
  FILE* out = fp.get();
  fprintf(out, "#\n# KELP v%s Master Config\n#\n", KELP_VERSION);
  fprintf(out, "Interval\t%d\n", static_cast<int>(cfg->Interval));
  fprintf(out, "HighSkewSlop\t%f\n", static_cast<double>(cfg->HighSkewSlop));
  fprintf(out, "LowSkewSlop\t%f\n", static_cast<double>(cfg->LowSkewSlop));
  fprintf(out, "OutOfRange\t%lld\n", static_cast<long long>(cfg->OutOfRange));
  fprintf(out, "SNMP_Ver\t%d\n", cfg->SNMP_Ver);
  fprintf(out, "SNMP_Port\t%d\n", cfg->SNMP_Port);
  fprintf(out, "DB_Host\t%s\n", cfg->DB_Host);
  fprintf(out, "DB_Database\t%s\n", cfg->DB_Database);
  fprintf(out, "DB_User\t%s\n", cfg->DB_User);
  fprintf(out, "DB_Pass\t%s\n", cfg->DB_Pass);
  fprintf(out, "Threads\t%d\n", cfg->Threads);
  return 0;
}

void config_load(const char* path, Config* cfg, FILE* error_stream) {
  if (path != nullptr) {
    if (config_read(path, cfg) == 0) return;
    fprintf(error_stream, "Could not read config file: %s\n", path);
    fflush(error_stream);
    exit(-1);
  }
  char candidate[kConfigPathSize];
  for (int i = 0; i < kConfigDirCount; i++) {
    if (config_candidate(candidate, i) != 0) continue;
    if (config_read(candidate, cfg) == 0) return;
  }
  if (config_candidate(candidate, 0) != 0 || config_write(candidate, cfg) != 0) {
    fprintf(diag_stream, "Couldn't write config file.\n");
    config_fatal();
  }
}
