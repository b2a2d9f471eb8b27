// Tests of the interface choice: administrative status, types, name patterns,
// and the name an interface is known by.
#include "discover/interface_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks which interfaces a filter lets through and by which name an interface is known. Entries
// get an ifDescr that differs from their ifName, so a pattern held against the wrong text would
// fail. Status, type and name must all pass, and an excluded name wins over an included one.
IfEntry entry(const char* name, int32_t type, int32_t admin) {
  IfEntry e;
  e.if_index = 1;
  e.descr = std::string("descr of ") + name;
  e.name = name;
  e.type = type;
  e.admin_status = admin;
  return e;
}

TEST(InterfaceName, IfNameElseIfDescr) {
  IfEntry e;
  e.descr = "FastEthernet3/0/1";
  EXPECT_EQ(interface_name(e), "FastEthernet3/0/1");
  // An empty ifName counts as not sent.
  e.name = "";
  EXPECT_EQ(interface_name(e), "FastEthernet3/0/1");
  e.name = "Fa3/0/1";
  EXPECT_EQ(interface_name(e), "Fa3/0/1");
}

TEST(InterfaceFilter, Table) {
  InterfaceFilter none;
  InterfaceFilter all;
  all.all = true;
  InterfaceFilter ethernet_only;
  ethernet_only.include_types = {6};
  InterfaceFilter no_vlans;
  no_vlans.exclude_types = {53};
  InterfaceFilter fa_only;
  // One matching pattern is enough; [12] takes a single 1 or 2, so Gi3/0/2 passes and Gi3/0/3 does
  // not.
  fa_only.include_names = {"Fa*", "Gi3/0/[12]"};
  InterfaceFilter fa_but_not_1x;
  fa_but_not_1x.include_names = {"Fa*"};
  // The ? needs exactly one more character: Fa3/0/12 is left out, Fa3/0/1 stays.
  fa_but_not_1x.exclude_names = {"Fa3/0/1?"};
  // By default only status 2 (down) leaves an interface out; 0 and 3 pass.
  const struct {
    const char* what;
    IfEntry e;
    const InterfaceFilter* filter;
    bool included;
  } cases[] = {
      {"up, default", entry("Fa3/0/1", 6, 1), &none, true},
      {"down, default", entry("Fa3/0/1", 6, 2), &none, false},
      {"testing, default", entry("Fa3/0/1", 6, 3), &none, true},
      {"status not sent", entry("Fa3/0/1", 6, 0), &none, true},
      {"down, -a", entry("Fa3/0/1", 6, 2), &all, true},
      {"-I 6 ethernet", entry("Fa3/0/1", 6, 1), &ethernet_only, true},
      {"-I 6 vlan", entry("Vl1", 53, 1), &ethernet_only, false},
      {"-X 53 vlan", entry("Vl1", 53, 1), &no_vlans, false},
      {"-X 53 ethernet", entry("Fa3/0/1", 6, 1), &no_vlans, true},
      {"-i Fa*", entry("Fa3/0/1", 6, 1), &fa_only, true},
      {"-i Gi3/0/[12] Gi3/0/2", entry("Gi3/0/2", 6, 1), &fa_only, true},
      {"-i Gi3/0/[12] Gi3/0/3", entry("Gi3/0/3", 6, 1), &fa_only, false},
      {"-i Fa* -x Fa3/0/1? Fa3/0/12", entry("Fa3/0/12", 6, 1), &fa_but_not_1x, false},
      {"-i Fa* -x Fa3/0/1? Fa3/0/1", entry("Fa3/0/1", 6, 1), &fa_but_not_1x, true},
      {"-i Fa* down", entry("Fa3/0/1", 6, 2), &fa_only, false},
  };
  for (const auto& c : cases) EXPECT_EQ(interface_included(c.e, *c.filter), c.included) << c.what;
}

TEST(InterfaceFilter, TypeNotSentMatchesNoType) {
  IfEntry e = entry("x", 6, 1);
  // An include list needs a type to match, while an exclude list drops only types it names.
  e.type.reset();
  InterfaceFilter only;
  only.include_types = {6};
  InterfaceFilter except;
  except.exclude_types = {6};
  EXPECT_FALSE(interface_included(e, only));
  EXPECT_TRUE(interface_included(e, except));
}

}  // namespace
