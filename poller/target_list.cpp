// Target list: reads the target list file into the target hash, keeping the
// targets it names again, adding the new ones and sweeping the rest.
#include "poller/target_list.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/config.h"
#include "common/diag.h"
#include "common/file_ptr.h"

namespace {

// One pass of the file: what was added and whether the whole file was read.
struct ListRead {
  int added = 0;
  bool read_error = false;
};

}  // namespace

int is_all_digits(const char* s) {
  if (*s == '\0') return 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return 0;
  }
  return 1;
}

int64_t parse_oor(const char* field, int64_t configured) {
  if (!is_all_digits(field)) return configured;
  // Base 0: octal after a leading 0 (no hex: "0x" is not all digits);
  // strtoll stops at the first digit the base does not allow and clamps.
  return strtoll(field, nullptr, 0);
}

int parse_target_line(const char* line, int64_t configured_oor, Target* t) {
  char oor_field[kOorFieldSize] = {};
  unsigned short bits = 0;
  int interface_id = 0;
  const int fields = sscanf(line, "%63s %127s %hu %63s %63s %d %30s", t->host, t->oid, &bits,
                            t->community, t->table, &interface_id, oor_field);
  if (fields < 6) return -1;
  t->bits = bits;
  t->interface_id = interface_id;
  t->oor = fields == 7 ? parse_oor(oor_field, configured_oor) : configured_oor;
  return 0;
}

static std::unique_ptr<Target> target_list_alloc() {
  std::unique_ptr<Target> t(new (std::nothrow) Target());
  if (!t) {
    puts("Fatal target malloc error!");
    fflush(stdout);
    exit(-1);
  }
  return t;
}

static ListRead target_list_scan(FILE* f, const char* path, TargetHash* hash) {
  ListRead result;
  char line[kTargetLineSize];
  int line_no = 0;
  bool line_start = true;  // the next piece begins a new line of the file
  for (;;) {
    const char* got = fgets(line, sizeof line, f);
    if (got == nullptr || feof(f)) {  // a last line without a newline is dropped
      result.read_error = got == nullptr && ferror(f);
      break;
    }
    if (line_start) line_no++;
    line_start = strchr(line, '\n') != nullptr;
    if (line[0] == '#' || line[0] == ' ' || line[0] == '\n') continue;
    std::unique_ptr<Target> t = target_list_alloc();
    if (parse_target_line(line, config.OutOfRange, t.get()) != 0) {
      fprintf(stderr,
              "Skipping malformed target at %s line %d: expected host, oid, bits, community, "
              "table and interface id.\n",
              path, line_no);
      continue;
    }
    console(4, "Host[OID][OutOfRange]:%s[%s][%" PRId64 "]\n", t->host, t->oid, t->oor);
    t->state = TARGET_NEW;
    t->last_value = 0;
    result.added += add_target(std::move(t), hash);
  }
  return result;
}

static void target_list_mark_stale(TargetHash* hash) {
  for (auto& head : hash->buckets) {
    for (Target* t = head.get(); t != nullptr; t = t->next.get()) t->state = TARGET_STALE;
  }
}

static int target_list_sweep(TargetHash* hash) {
  int removed = 0;
  for (auto& head : hash->buckets) {
    Target* t = head.get();
    while (t != nullptr) {
      Target* following = t->next.get();
      if (t->state == TARGET_STALE) removed += remove_target(*t, hash);
      t = following;
    }
  }
  return removed;
}

int read_target_list(const char* path, TargetHash* hash) {
  FilePtr f(fopen(path, "r"));
  if (!f) {
    fprintf(stderr, "\nCould not open file for reading '%s'.\n", path);
    return -1;
  }
  console(1, "\nReading KELP target list [%s].\n", path);
  target_list_mark_stale(hash);
  const ListRead got = target_list_scan(f.get(), path, hash);
  f.reset();
  int removed = 0;
  if (got.read_error) {
    // Part of the file is unread: keep every target rather than sweep on a guess.
    fprintf(stderr, "Error reading target list '%s'; no targets removed.\n", path);
  } else {
    removed = target_list_sweep(hash);
  }
  console(1, "Successfully hashed [%d] new targets, (%zu bytes).\n", got.added,
          static_cast<size_t>(got.added) * sizeof(Target));
  if (removed > 0) console(1, "Removed [%d] stale targets from hash.\n", removed);
  return got.added;
}
