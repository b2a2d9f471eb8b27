// Target lines of a discovered interface: one per counter kind into the tables
// ifInOctets and ifOutOctets, 64-bit where the agent has the counter, else
// 32-bit with an out-of-range limit derived from the interface's speed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discover/interface_walk.h"

constexpr const char* kInTable = "ifInOctets";
constexpr const char* kOutTable = "ifOutOctets";
// A 32-bit line's limit: what the link carries in `Interval` seconds at its
// speed, times this margin (one missed poll, clock and speed rounding).
constexpr int64_t kLimitMargin = 2;

// One line to write, without host, community and id.
struct TargetLine {
  std::string oid;    // numeric, with the leading dot
  int bits = 0;       // 64 or 32
  std::string table;  // kInTable or kOutTable
  int64_t limit = 0;  // out-of-range limit, 0 for none (the configured OutOfRange)
};

// The speed of `e` in bits per second: ifSpeed, or ifHighSpeed x 10^6 when
// ifSpeed is saturated (4294967295) or absent; 0 when unknown.
uint64_t interface_speed(const IfEntry& e);

// The out-of-range limit of a 32-bit line: speed x interval / 8 x kLimitMargin
// octets, saturated at the largest int64; 0 (no limit) when the speed or the
// interval is 0.
int64_t counter32_limit(uint64_t speed, uint32_t interval);

// The lines of `e`: per direction the 64-bit counter when the agent has it,
// else the 32-bit one with its limit, else none.
std::vector<TargetLine> interface_lines(const IfEntry& e, uint32_t interval);

// "HOST OID BITS COMMUNITY TABLE ID[ LIMIT]" as the poller reads it
// (target_line_text).
std::string format_target_line(const std::string& host, const TargetLine& line,
                               const std::string& community, int32_t id);

// The highest interface id (target_line_listed_id: the sixth field as the
// poller reads it, 1 to 2147483647) of any target line of `text`, written by
// hand or in a block; 0 when none. An id the poller may store rows for is
// taken, whether the inventory knows it or not; a line the poller refuses for
// another reason may count too (an id kept free is no harm, an id given twice is).
int64_t highest_listed_id(std::string_view text);
