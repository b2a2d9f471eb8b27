// Configuration file: defaults, reader, writer and the start-up search for kelp.conf.
#include "common/config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config_keys.h"
#include "common/diag.h"
#include "common/file_ptr.h"
#include "common/line_reader.h"
#include "common/pass_file.h"
#include "common/text.h"
#include "common/version.h"

#ifndef KELP_DEFAULT_DB_PASS
#error "KELP_DEFAULT_DB_PASS must be set by the build"
#endif

Config config;
char config_dirs[kConfigDirCount][kConfigPathSize];

namespace {

constexpr size_t kWordSize = kConfigWordLimit + 1;  // "%20s" plus the terminator
constexpr size_t kConfigFileLimit = 1 << 20;        // bytes; no real kelp.conf comes near

[[noreturn]] void config_fatal() {
  fflush(diag_stream);
  exit(-1);
}

// The value word that starts at `p` (after white space), whole: the reader
// cuts the word it stores to 20 characters, a number is read from all of it.
std::string config_whole_word(const char* p) {
  while (isspace(static_cast<unsigned char>(*p))) p++;
  const char* end = p;
  while (*end != '\0' && !isspace(static_cast<unsigned char>(*end))) end++;
  return std::string(p, end);
}

// The value of `key` was longer than the reader's word: say so, without the
// value (it may be the password), and go on with the cut value.
void config_report_cut(const char* key, const char* path) {
  const bool pass = strcasecmp(key, "DB_Pass") == 0;
  fprintf(diag_stream,
          "*** The value of %s in %s is longer than %zu characters: only its first %zu are "
          "used%s.\n",
          key, path, kConfigWordLimit, kConfigWordLimit,
          pass ? " (DB_Pass_File reads a longer password from a file)" : "");
}

// Reads the password of DB_Pass_File, named in the kelp.conf at `path`.
// Returns -1 after the message when it cannot be used; its texts are gone
// by then, as the exit that follows runs no destructor.
int config_read_pass_file(Config* cfg, const char* path) {
  const std::string file = pass_file_path(path, cfg->DB_Pass_File);
  std::string why;
  if (pass_file_read(file, &cfg->pass_from_file, &why) == 0) return 0;
  fprintf(diag_stream, "*** Cannot use DB_Pass_File %s of %s: %s.\n", file.c_str(), path,
          why.c_str());
  return -1;
}

}  // namespace

int config_read_profiles(Config* cfg, const std::string& path, const char* source) {
  std::string content, why;
  std::vector<SnmpProfile> profiles;
  if (pass_file_read_all(path, kSnmpProfilesLimit, 1, &content, &why) != 0 ||
      parse_snmp_profiles(content, &profiles, &why) != 0) {
    fprintf(diag_stream, "*** Cannot use SNMP_Profiles %s of %s: %s.\n", path.c_str(), source,
            why.c_str());
    return -1;
  }
  cfg->SNMP_Profiles = path;
  cfg->snmp_profiles = std::move(profiles);
  return 0;
}

namespace {

// Reports what config_apply found; returns 0 when reading goes on, -1 when the
// line is fatal.
int config_report(const ConfigApplyResult& res, const char* key, const char* value,
                  const std::string& whole, const char* path) {
  switch (res.status) {
    case ConfigApply::kApplied:
      if (res.key != nullptr && config_value_cut(*res.key, whole.size())) {
        config_report_cut(res.key->name, path);
      }
      return 0;
    case ConfigApply::kNoValue:
      fprintf(diag_stream, "*** No value for %s in %s, line ignored.\n", key, path);
      return 0;
    case ConfigApply::kUnknown:
      fprintf(diag_stream, "*** Unrecongized directive: %s=%s in %s\n", key, value, path);
      return -1;
    case ConfigApply::kOutOfRange:
      fprintf(diag_stream, "*** Value out of range for %s: %s in %s (%lld to %lld).\n",
              res.key->name, whole.c_str(), path, res.key->min, res.key->max);
      return -1;
    case ConfigApply::kInvalid:
      fprintf(diag_stream, "*** Invalid value for %s: %s in %s\n", res.key->name, value, path);
      return -1;
  }
  return -1;
}

// Applies one line that is not skipped; returns -1 when it is fatal.
int config_line(Config* cfg, const char* line, const char* path) {
  char key[kWordSize] = "";
  char value[kWordSize] = "";
  int key_end = 0;
  const int words = sscanf(line, "%20s%n %20s", key, &key_end, value);
  if (words < 1) return 0;  // only white space, such as a lone tab or CR
  const std::string whole = words == 2 ? config_whole_word(line + key_end) : std::string();
  const ConfigApplyResult res =
      config_apply(cfg, key, words == 2 ? value : nullptr, words == 2 ? whole.c_str() : nullptr);
  return config_report(res, key, value, whole, path);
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

// A number of 1 to 4 decimal digits (no sign, no leading zero); -1 otherwise.
long config_share_number(const char* s, size_t len) {
  if (len == 0 || len > 4 || s[0] == '0') return -1;
  long n = 0;
  for (size_t i = 0; i < len; i++) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

// The candidate `index` as a reader of a message finds it: the current
// directory's file with the directory's absolute path in front.
std::string config_shown_candidate(int index) {
  char candidate[kConfigPathSize];
  if (config_candidate(candidate, index) != 0) return "";
  if (candidate[0] == '/') return candidate;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return candidate;
  return std::string(cwd) + "/" + candidate;
}

}  // namespace

int parse_share(const char* text, uint32_t* index, uint32_t* count) {
  const char* slash = strchr(text, '/');
  if (slash == nullptr) return -1;
  const long k = config_share_number(text, static_cast<size_t>(slash - text));
  const long n = config_share_number(slash + 1, strlen(slash + 1));
  if (k < 1 || n < 1 || k > n || n > static_cast<long>(kMaxShareCount)) return -1;
  *index = static_cast<uint32_t>(k);
  *count = static_cast<uint32_t>(n);
  return 0;
}

const char* config_db_password(const Config& cfg) {
  return cfg.DB_Pass_File.empty() ? cfg.DB_Pass : cfg.pass_from_file.c_str();
}

void config_defaults(Config* cfg) {
  cfg->Interval = 300;
  cfg->OutOfRange = 93750000000LL;
  copy_field(cfg->DB_Host, "localhost");
  copy_field(cfg->DB_Database, "kelp");
  copy_field(cfg->DB_User, "snmp");
  copy_field(cfg->DB_Pass, KELP_DEFAULT_DB_PASS);
  cfg->DB_Pass_File.clear();
  cfg->pass_from_file.clear();
  cfg->verbosity.store(0, std::memory_order_relaxed);
  cfg->zero_delta_inserts = 0;
  cfg->db_inserts_disabled = 0;
  cfg->SNMP_Ver = 2;
  cfg->SNMP_Port = 161;
  cfg->Threads = 5;
  cfg->HighSkewSlop = 3.0f;
  cfg->LowSkewSlop = 0.5f;
  cfg->Engine = kEngineThreads;
  cfg->Async_OIDs = 32;
  cfg->Async_Inflight = 256;
  cfg->Async_AgentInflight = 8;
  cfg->Async_InsertRows = 1000;
  cfg->Async_Sizing = kSizingFixed;
  cfg->share_index = 0;
  cfg->share_count = 0;
  cfg->State_File[0] = '\0';
  cfg->Status_Table[0] = '\0';
  cfg->Reset_Check = 0;
  cfg->SNMP_Profiles.clear();
  cfg->snmp_profiles.clear();

  memset(config_dirs[0], 0, kConfigPathSize);
  snprintf(config_dirs[1], kConfigPathSize, "%s/etc/", "/usr/local");
  copy_field(config_dirs[2], kConfigPathSize, "/etc/");
}

int config_read(const char* path, Config* cfg) {
  LineReader reader;
  const LineOpen verdict = line_reader_open(path, kConfigFileLimit, &reader);
  if (verdict == LineOpen::kCannotOpen) return -1;
  if (cfg->verbosity.load(std::memory_order_relaxed) != 0) {
    fprintf(diag_stream, "Using KELP config file [%s].\n", path);
  }
  if (const std::string why = line_open_refusal(verdict, kConfigFileLimit); !why.empty()) {
    fprintf(diag_stream, "*** Error reading %s: %s\n", path, why.c_str());
    config_fatal();
  }
  for (;;) {
    const LineRead got = line_reader_next(&reader);
    if (got == LineRead::kEnd) break;
    if (got != LineRead::kLine) {
      const std::string why = got == LineRead::kTooLarge
                                  ? line_open_refusal(LineOpen::kTooLarge, kConfigFileLimit)
                                  : strerror(errno);
      fprintf(diag_stream, "*** Error reading %s: %s\n", path, why.c_str());
      reader.file.reset();  // closed before the exit, which runs no destructor
      config_fatal();
    }
    if (reader.cut) line_reader_report_cut(reader, path, diag_stream);
    const char* line = reader.text;
    if (line[0] == '\n' || line[0] == ' ' || line[0] == '#') continue;
    if (config_line(cfg, line, path) != 0) {
      reader.file.reset();
      config_fatal();
    }
  }
  reader.file.reset();
  config_check(cfg);
  if (!cfg->DB_Pass_File.empty() && config_read_pass_file(cfg, path) != 0) config_fatal();
  if (!cfg->SNMP_Profiles.empty() &&
      config_read_profiles(cfg, pass_file_path(path, cfg->SNMP_Profiles), path) != 0) {
    config_fatal();
  }
  return 0;
}

int config_write(const char* path, const Config* cfg) {
  if (cfg->verbosity.load(std::memory_order_relaxed) != 0) {
    fprintf(diag_stream, "Writing default config file [%s].", path);
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FilePtr fp(fd < 0 ? nullptr : fdopen(fd, "w"));
  if (!fp) {
    const int err = errno;
    if (fd >= 0) close(fd);
    fprintf(diag_stream, "\nCould not open '%s' for writing\n", path);
    fprintf(diag_stream, "Reason: %s.\n", strerror(err));
    return -1;
  }
  // The line "Writing default config file" ends here, as the failure's line does.
  if (cfg->verbosity.load(std::memory_order_relaxed) != 0) fputc('\n', diag_stream);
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
    const int err = errno;
    fprintf(error_stream, "Could not read config file: %s\n", path);
    fprintf(error_stream, "Reason: %s.\n", strerror(err));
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

int config_load_existing(const char* path, Config* cfg, FILE* error_stream, const char* program,
                         const char* remedy, std::string* used) {
  if (path != nullptr) {
    if (config_read(path, cfg) == 0) {
      if (used != nullptr) *used = path;
      return 0;
    }
    fprintf(error_stream, "%s: cannot read the configuration file %s: %s\n", program, path,
            strerror(errno));
    return -1;
  }
  std::string searched;
  char candidate[kConfigPathSize];
  for (int i = 0; i < kConfigDirCount; i++) {
    if (config_candidate(candidate, i) != 0) continue;
    if (config_read(candidate, cfg) == 0) {
      if (used != nullptr) *used = candidate;
      return 0;
    }
    const int why = errno;
    const std::string shown = config_shown_candidate(i);
    if (why != ENOENT) {  // there, but not to be read: say so rather than pass it over
      fprintf(error_stream, "%s: cannot read the configuration file %s: %s\n", program,
              shown.c_str(), strerror(why));
      return -1;
    }
    searched += (searched.empty() ? "" : ", ") + shown;
  }
  fprintf(error_stream, "%s: no configuration file found (looked for %s); %s\n", program,
          searched.c_str(), remedy);
  return -1;
}
