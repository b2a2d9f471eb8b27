// Target list: reads the target list file into the target hash, keeping the
// targets it names again, adding the new ones and sweeping the rest.
#include "poller/target_list.h"

#include <cerrno>
#include <cinttypes>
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

std::string target_list_open_hint(const char* path, int err) {
  if (path[0] == '\0') return "No target list was given: name it with -t <file>.\n";
  return std::string("Reason: ") + strerror(err) + ".\n";
}

// The buffers of a read line are the target's own.
static_assert(kLineHostSize == kHostSize && kLineOidSize == kOidSize &&
              kLineCommunitySize == kCommunitySize && kLineTableSize == kTableSize);

int parse_target_line(const char* line, int64_t configured_oor, Target* t) {
  TargetLineFields f;
  const int rc = parse_target_line_fields(line, configured_oor, &f);
  memcpy(t->host, f.host, sizeof t->host);
  memcpy(t->oid, f.oid, sizeof t->oid);
  memcpy(t->community, f.community, sizeof t->community);
  memcpy(t->table, f.table, sizeof t->table);
  if (rc != 0) return rc;
  t->bits = f.bits;
  t->interface_id = f.interface_id;
  t->oor = f.oor;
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
    if (target_line_skipped(line[0])) continue;
    std::unique_ptr<Target> t = target_list_alloc();
    // A community "v3:NAME" of an unknown profile is as malformed as a missing field.
    if (parse_target_line(line, config.OutOfRange, t.get()) != 0 ||
        !snmp_community_usable(t->community, !config.SNMP_Profiles.empty(), config.snmp_profiles)) {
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
