// Tests of the storing of walked values: which OIDs are column instances, which
// columns make a row, type checks and the cut of texts.
#include "discover/interface_walk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how an OID is reduced to a row index, how walked values fill the interface rows, and how
// the system group's values are stored. A row comes into being only through the index column, so
// that column must be stored before the others. A value whose type does not fit its column is
// dropped without disturbing the rest of the row.
TEST(WalkIndex, Table) {
  const oid column[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
  // An instance is the column's OID plus exactly one more number from 1 to 2147483647. That leaves
  // 0 free to mean "not an instance of this column".
  const struct {
    std::vector<oid> name;
    uint32_t index;
  } cases[] = {
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 7}, 7},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 2147483647}, 2147483647},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 2147483648u}, 0},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 0}, 0},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 7, 1}, 0},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 3, 7}, 0},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk_index(column, 10, c.name.data(), c.name.size()), c.index) << c.name.size();
  }
}

WalkValue integer(long v, unsigned char type = ASN_INTEGER) {
  WalkValue w;
  w.type = type;
  w.integer = v;
  return w;
}

WalkValue text(std::string_view bytes) {
  WalkValue w;
  w.type = ASN_OCTET_STR;
  w.bytes = bytes;
  return w;
}

TEST(WalkStore, RowsColumnsAndTypes) {
  std::map<uint32_t, IfEntry> rows;
  walk_store(IfColumn::kType, 5, integer(6), &rows);  // no row yet: ignored
  EXPECT_TRUE(rows.empty());
  walk_store(IfColumn::kIndex, 5, integer(5), &rows);
  // Had this made a row, the size check below would find two rows.
  walk_store(IfColumn::kIndex, 6, text("6"), &rows);  // wrong type: no row
  const std::string long_name(300, 'n');
  walk_store(IfColumn::kDescr, 5, text("FastEthernet3/0/1"), &rows);
  // The same value as the first call, now kept because row 5 exists.
  walk_store(IfColumn::kType, 5, integer(6), &rows);
  walk_store(IfColumn::kSpeed, 5, integer(100000000, ASN_GAUGE), &rows);
  walk_store(IfColumn::kAdminStatus, 5, integer(2), &rows);
  walk_store(IfColumn::kInOctets, 5, integer(1, ASN_COUNTER), &rows);
  walk_store(IfColumn::kOutOctets, 5, integer(1, ASN_GAUGE), &rows);  // not a counter
  walk_store(IfColumn::kName, 5, text(long_name), &rows);
  walk_store(IfColumn::kHighSpeed, 5, integer(100, ASN_INTEGER), &rows);  // not a gauge
  // The length is given because a plain C string would end at the zero byte; the alias must keep
  // all three bytes.
  walk_store(IfColumn::kAlias, 5, text(std::string_view("a\0b", 3)), &rows);
  // Only the type is set: for the octet columns the row records that the counter exists, not its
  // value.
  WalkValue c64;
  c64.type = ASN_COUNTER64;
  walk_store(IfColumn::kHCInOctets, 5, c64, &rows);
  walk_store(IfColumn::kHCOutOctets, 5, integer(1, ASN_COUNTER), &rows);  // not Counter64
  // Checked before rows[5], because operator[] would add an empty row where none exists.
  ASSERT_EQ(rows.size(), 1u);
  const IfEntry& e = rows[5];
  EXPECT_EQ(e.if_index, 5u);
  EXPECT_EQ(e.descr, "FastEthernet3/0/1");
  EXPECT_EQ(e.type, 6);
  EXPECT_EQ(e.speed, 100000000u);
  EXPECT_EQ(e.admin_status, 2);
  EXPECT_TRUE(e.has_in32);
  EXPECT_FALSE(e.has_out32);
  // The 300 bytes are cut to the limit, not refused.
  EXPECT_EQ(e.name, std::string(kIfTextLimit, 'n'));
  EXPECT_FALSE(e.high_speed);
  EXPECT_EQ(e.alias, std::string("a\0b", 3));
  EXPECT_TRUE(e.has_in64);
  EXPECT_FALSE(e.has_out64);
}

}  // namespace

// The system group's GET: each value by its OID and type, cut to its limit;
// other OIDs and types are left out.
TEST(SystemStore, ValuesByOidAndType) {
  // The last 0 is the instance of a scalar, so these OIDs have nine numbers.
  const oid sys_name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
  const oid sys_descr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  const oid sys_uptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  const oid sys_contact[] = {1, 3, 6, 1, 2, 1, 1, 4, 0};
  const std::string long_descr(2000, 'd');
  SystemGroup g;
  system_store(sys_contact, 9, WalkValue{ASN_OCTET_STR, 0, "admin"}, &g);
  system_store(sys_name, 9, WalkValue{ASN_INTEGER, 5, {}}, &g);  // wrong type
  EXPECT_FALSE(g.name || g.descr || g.uptime);
  system_store(sys_name, 9, WalkValue{ASN_OCTET_STR, 0, "core-1"}, &g);
  system_store(sys_descr, 9, WalkValue{ASN_OCTET_STR, 0, long_descr}, &g);
  // 2^32 - 1 is the largest TimeTicks value and must not turn negative on the way.
  system_store(sys_uptime, 9, WalkValue{ASN_TIMETICKS, 4294967295L, {}}, &g);
  EXPECT_EQ(g.name, "core-1");
  EXPECT_EQ(g.descr->size(), kSysDescrLimit);
  EXPECT_EQ(g.uptime, 4294967295u);
}
