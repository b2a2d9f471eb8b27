// Configuration: the process-wide Config record of either program, its defaults,
// and the reader, writer and start-up search of the "kelp.conf" file.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/snmp_profile.h"

constexpr size_t kDbFieldSize = 80;      // DB_Host, DB_Database, DB_User, DB_Pass
constexpr size_t kConfigLineSize = 512;  // one read of the file
constexpr size_t kConfigWordLimit = 20;  // characters of a key or value word ("%20s")
constexpr size_t kConfigPathSize = 512;  // a search prefix, or prefix plus file name
constexpr int kConfigDirCount = 3;
constexpr unsigned kMaxThreads = 10;
constexpr const char* kConfigFileName = "kelp.conf";
constexpr size_t kStatusTableSize = 64;    // Status_Table: at most 63 characters
constexpr uint32_t kMaxShareCount = 1000;  // pollers sharing one target list, at most

// Values of Config::Engine.
constexpr uint16_t kEngineThreads = 0;  // the poll workers, one GET of one OID each
constexpr uint16_t kEngineAsync = 1;    // one thread, asynchronous requests of many OIDs

// Values of Config::Async_Sizing.
constexpr uint16_t kSizingFixed = 0;     // every agent at the settings' window and OIDs per request
constexpr uint16_t kSizingAdaptive = 1;  // each agent's from its answers (poller/async_sizing.h)

struct Config {
  uint32_t Interval;
  int64_t OutOfRange;
  char DB_Host[kDbFieldSize];
  char DB_Database[kDbFieldSize];
  char DB_User[kDbFieldSize];
  char DB_Pass[kDbFieldSize];
  // DB_Pass_File: the file the password is read from (any length, used instead
  // of DB_Pass; a relative path lies beside the kelp.conf that names it), and
  // the password read from it once the whole kelp.conf is read. Never written
  // by config_write, never printed.
  std::string DB_Pass_File;
  std::string pass_from_file;
  // Written by the poller's signal thread, read everywhere without a lock.
  std::atomic<uint32_t> verbosity;
  int16_t zero_delta_inserts;
  int16_t db_inserts_disabled;
  int16_t multiple_instances;  // a count of -m; config_defaults leaves it alone
  uint16_t SNMP_Ver;
  uint16_t SNMP_Port;
  uint16_t Threads;
  float HighSkewSlop;
  float LowSkewSlop;
  // The poll engine ("Engine threads|async") and the settings of the
  // asynchronous one; never written into a default file.
  uint16_t Engine;
  uint16_t Async_OIDs;           // OIDs per request
  uint16_t Async_Inflight;       // requests in flight in all
  uint16_t Async_AgentInflight;  // requests in flight per agent
  uint16_t Async_InsertRows;     // rows per INSERT statement
  uint16_t Async_Sizing;         // kSizingFixed or kSizingAdaptive
  // Poller_Share K/N: this poller polls share K of N of the target list (both
  // 0 when the key is absent: every target). Never written by config_write.
  uint32_t share_index;
  uint32_t share_count;
  // State_File: where the poller keeps its last stored readings across a
  // restart ("" when the key is absent: no state file). Never written by
  // config_write.
  char State_File[kConfigPathSize];
  // Status_Table: the table the poller records each round's outcome per agent
  // and target in ("" when the key is absent: no status is recorded). Never
  // written by config_write.
  char Status_Table[kStatusTableSize];
  // Reset_Check yes|no: 1 when each agent's sysUpTime.0 and each interface's
  // ifCounterDiscontinuityTime are read, so that a counter reset by a restart
  // or a counter clear is not taken for a wrap (0, the default, when the key is
  // absent). Never written by config_write.
  uint16_t Reset_Check;
  // SNMP_Profiles: the file of SNMPv3 profiles ("" when the key is absent: a
  // community field is always a community), relative to the kelp.conf that
  // names it, and its profiles read once the whole kelp.conf is read. Never
  // written by config_write; the passphrases are never printed.
  std::string SNMP_Profiles;
  std::vector<SnmpProfile> snmp_profiles;
};

// Parses a Poller_Share value "K/N" (decimal digits only, no leading zero,
// 1 <= K <= N <= kMaxShareCount). Returns 0 with *index and *count set, or -1
// (both unchanged) for anything else.
int parse_share(const char* text, uint32_t* index, uint32_t* count);

// The one Config of this process.
extern Config config;

// Search prefixes for kelp.conf, in order: current directory, /usr/local/etc/, /etc/.
extern char config_dirs[kConfigDirCount][kConfigPathSize];

// The password to log in with: the one read from DB_Pass_File when that key
// was given, else DB_Pass.
const char* config_db_password(const Config& cfg);

// Reads the SNMPv3 profiles file at `path` into cfg->snmp_profiles and marks
// it in use (cfg->SNMP_Profiles = path). Returns 0, or -1 after one line on
// diag_stream naming the file, `source` (the kelp.conf or option that named
// it) and the reason, never a passphrase.
int config_read_profiles(Config* cfg, const std::string& path, const char* source);

// Sets every field but multiple_instances to its default and fills config_dirs.
void config_defaults(Config* cfg);

// Reads the file at `path` into `cfg`; keys absent from the file keep their value.
// Returns 0 when read, -1 when the file cannot be opened (nothing printed, cfg
// unchanged). A malformed or invalid file, or a read error, ends the process
// with exit code -1 after its message on diag_stream; so does a DB_Pass_File
// that cannot be read or is open to others than its owner, and an
// SNMP_Profiles file that cannot be read, is not the running user's, is open
// to others or does not parse. A value that the
// reader cuts to 20 characters is reported on diag_stream (its key and the
// limit, never the value) and reading goes on.
int config_read(const char* path, Config* cfg);

// Creates (mode 0600, it holds the password) or truncates `path` and writes the
// settings of `cfg`. Returns 0 when written, -1 when it cannot be opened.
int config_write(const char* path, const Config* cfg);

// Reads `path` when given; otherwise searches config_dirs and, when no file is
// found, writes a default file into the current directory. Returns only with a
// usable Config; every failure ends the process with exit code -1. The message
// for a given path that cannot be read goes to `error_stream` (the poller's
// standard output, the plotter's diag_stream).
void config_load(const char* path, Config* cfg, FILE* error_stream);

// The search of config_load for the programs that never write a configuration
// file (kelpdiscover, kelpinventory, kelpconsolidate): reads `path` when given,
// otherwise the first file of config_dirs that exists. Returns 0 when a file
// was read (its path in *used when given); -1 after one line on `error_stream`
// that starts with `program` and names the file and the system's reason (a
// given path, or a file of the search that exists but cannot be read) or
// every path searched followed by `remedy` (no file found). Writes no file. A
// malformed file ends the process as config_read says.
int config_load_existing(const char* path, Config* cfg, FILE* error_stream, const char* program,
                         const char* remedy, std::string* used);
