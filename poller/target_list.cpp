// Target list: reads the target list file into the target hash, keeping the
// targets it names again, adding the new ones and sweeping the rest.
#include "poller/target_list.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/config.h"
#include "common/diag.h"
#include "common/line_reader.h"
#include "common/target_list_limit.h"
#include "poller/target_share.h"

namespace {

// One pass of the file: what was added and whether the whole file was read.
struct ListRead {
  int added = 0;
  int other_shares = 0;  // targets left to the other pollers (Poller_Share)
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

std::string target_list_open_hint(const char* path, int err) {
  if (path[0] == '\0') return "No target list was given: name it with -t <file>.\n";
  return std::string("Reason: ") + strerror(err) + ".\n";
}

// 1 when the field that ends at `end` (an offset from %n, -1 when not reached)
// ended at white space or at the end of the line, i.e. was not cut.
static int target_field_whole(const char* line, int end) {
  return end >= 0 && (line[end] == '\0' || isspace(static_cast<unsigned char>(line[end])));
}

// 1 when the number scanned from line[start, end) lies within [min, max],
// read again before any cut to its field's width.
static int target_number_fits(const char* line, int start, int end, long long min,
                              long long max) {
  if (start < 0 || end <= start) return 0;
  const std::string text(line + start, static_cast<size_t>(end - start));
  errno = 0;
  const long long v = strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && v >= min && v <= max;
}

int parse_target_line(const char* line, int64_t configured_oor, Target* t) {
  char oor_field[kOorFieldSize] = {};
  unsigned short bits = 0;
  int interface_id = 0;
  // Where each field ends (and the two numbers start), to refuse a field cut
  // to its width or a number beyond its range rather than read it shifted.
  int host_end = -1, oid_end = -1, bits_start = -1, bits_end = -1, community_end = -1;
  int table_end = -1, id_start = -1, id_end = -1, oor_end = -1;
  const int fields = sscanf(line, "%63s%n %127s%n %n%hu%n %63s%n %63s%n %n%d%n %30s%n", t->host,
                            &host_end, t->oid, &oid_end, &bits_start, &bits, &bits_end,
                            t->community, &community_end, t->table, &table_end, &id_start,
                            &interface_id, &id_end, oor_field, &oor_end);
  if (fields < 6) return -1;
  if (!target_field_whole(line, host_end) || !target_field_whole(line, oid_end) ||
      !target_field_whole(line, community_end) || !target_field_whole(line, table_end) ||
      (fields == 7 && !target_field_whole(line, oor_end))) {
    return -1;
  }
  if (!target_number_fits(line, bits_start, bits_end, 0, UINT16_MAX) ||
      !target_number_fits(line, id_start, id_end, INT32_MIN, INT32_MAX)) {
    return -1;
  }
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

static ListRead target_list_scan(LineReader* reader, const char* path, TargetHash* hash) {
  ListRead result;
  for (;;) {
    const LineRead got = line_reader_next(reader);
    if (got != LineRead::kLine) {  // a last line without a newline is dropped
      result.read_error = got != LineRead::kEnd;
      break;
    }
    if (reader->cut) line_reader_report_cut(*reader, path, stderr);
    const char* line = reader->text;
    if (line[0] == '#' || line[0] == ' ' || line[0] == '\n') continue;
    std::unique_ptr<Target> t = target_list_alloc();
    // A community "v3:NAME" of an unknown profile is as malformed as a missing field.
    if (parse_target_line(line, config.OutOfRange, t.get()) != 0 ||
        !snmp_community_usable(t->community, !config.SNMP_Profiles.empty(),
                               config.snmp_profiles)) {
      fprintf(stderr,
              "Skipping malformed target at %s line %d: expected host, oid, bits, community, "
              "table and interface id.\n",
              path, reader->line_no);
      continue;
    }
    if (!in_share(*t, TargetShare{config.share_index, config.share_count})) {
      console(4, "Host[OID]:%s[%s] is polled by share %u of %u.\n", t->host, t->oid,
              share_of(*t, config.share_count), config.share_count);
      result.other_shares++;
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
  LineReader reader;
  const LineOpen verdict = line_reader_open(path, kTargetListLimit, &reader);
  if (verdict == LineOpen::kCannotOpen) {
    const int err = errno;
    fprintf(stderr, "\nCould not open file for reading '%s'.\n", path);
    fputs(target_list_open_hint(path, err).c_str(), stderr);
    return -1;
  }
  if (const std::string why = line_open_refusal(verdict, kTargetListLimit); !why.empty()) {
    fprintf(stderr, "\nCould not read target list '%s': %s.\n", path, why.c_str());
    return -1;
  }
  console(1, "\nReading KELP target list [%s].\n", path);
  target_list_mark_stale(hash);
  const ListRead got = target_list_scan(&reader, path, hash);
  reader.file.reset();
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
  if (config.share_count != 0) {
    console(1, "Share %u of %u: [%d] targets of the list left to the other pollers.\n",
            config.share_index, config.share_count, got.other_shares);
  }
  return got.added;
}
