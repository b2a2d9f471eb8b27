// Tests of the target file blocks: everything outside an agent's block is kept
// byte for byte, blocks are replaced in place or added before a last line
// without its newline, and a damaged block stops the run.
#include "discover/target_block.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TargetBlock, SplitJoinKeepsEveryByte) {
  const char* texts[] = {
      "",
      "# hand\n127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public t 1\n",
      "no newline at the end",
      "\n\n# kelpdiscover begin a\nx\n# kelpdiscover end a\nafter\r\n",
      "# kelpdiscover begin a\n# kelpdiscover end a\n# kelpdiscover begin b\nl\n# kelpdiscover end b\ntail",
      "#kelpdiscover begin a\n  # kelpdiscover end a\n",  // not markers
  };
  for (const char* text : texts) {
    TargetFile file;
    std::string error;
    ASSERT_EQ(split_target_file(text, &file, &error), 0) << text << error;
    EXPECT_EQ(join_target_file(file), text);
  }
}

TEST(TargetBlock, DamagedBlocksAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a\n# kelpdiscover begin x\nl\n", "line 2: the kelpdiscover block begun here is not closed"},
      {"# kelpdiscover end x\n", "line 1: a kelpdiscover block ends that did not begin"},
      {"# kelpdiscover begin x\n# kelpdiscover end y\n", "line 2: a kelpdiscover block ends"},
      {"# kelpdiscover begin x\n# kelpdiscover begin y\n", "line 2: a kelpdiscover block begins inside"},
      {"# kelpdiscover begin x\n# kelpdiscover end x\n# kelpdiscover begin x\n# kelpdiscover end x\n",
       "line 3: a kelpdiscover block begins a second time"},
      {"# kelpdiscover begin \n# kelpdiscover end \n", "line 1: a kelpdiscover block begins without an agent"},
  };
  for (const auto& c : cases) {
    TargetFile file;
    std::string error;
    EXPECT_EQ(split_target_file(c.text, &file, &error), -1) << c.text;
    EXPECT_EQ(error.find(c.error), 0u) << c.text << " -> " << error;
  }
}

TEST(TargetBlock, ReplaceInPlaceAndAddBeforeAnUnterminatedLastLine) {
  TargetFile file;
  std::string error;
  ASSERT_EQ(split_target_file("top\n# kelpdiscover begin a\nold\n# kelpdiscover end a\n"
                              "middle\nlast without newline",
                              &file, &error),
            0);
  EXPECT_EQ(block_lines(file, "a"), std::vector<std::string>{"old"});
  EXPECT_TRUE(block_lines(file, "b").empty());
  set_block(&file, "a", render_block("a", {"new 1", "new 2"}));
  set_block(&file, "b", render_block("b", {}));
  EXPECT_EQ(join_target_file(file),
            "top\n# kelpdiscover begin a\nnew 1\nnew 2\n# kelpdiscover end a\nmiddle\n"
            "# kelpdiscover begin b\n# kelpdiscover end b\nlast without newline");
  EXPECT_EQ(block_lines(file, "a"), (std::vector<std::string>{"new 1", "new 2"}));
}

// Agent names that differ only in letter case are one agent, as in the
// inventory's `agent` column: one block, found and replaced under either name.
TEST(TargetBlock, AgentNamesIgnoreLetterCase) {
  EXPECT_TRUE(same_agent("[::ffff:127.0.0.1]:1161", "[::FFFF:127.0.0.1]:1161"));
  EXPECT_TRUE(same_agent("Core1.Example", "core1.example"));
  EXPECT_FALSE(same_agent("core1", "core2"));
  TargetFile file;
  std::string error;
  ASSERT_EQ(split_target_file("# kelpdiscover begin [::FFFF:127.0.0.1]:1161\nold\n"
                              "# kelpdiscover end [::ffff:127.0.0.1]:1161\n",
                              &file, &error),
            0)
      << error;
  EXPECT_EQ(block_lines(file, "[::ffff:127.0.0.1]:1161"), std::vector<std::string>{"old"});
  EXPECT_EQ(block_agent(file, "[::ffff:127.0.0.1]:1161"), "[::FFFF:127.0.0.1]:1161");
  EXPECT_EQ(block_agent(file, "other"), "other");
  set_block(&file, "[::ffff:127.0.0.1]:1161", render_block("[::ffff:127.0.0.1]:1161", {"new"}));
  EXPECT_EQ(join_target_file(file),
            "# kelpdiscover begin [::ffff:127.0.0.1]:1161\nnew\n"
            "# kelpdiscover end [::ffff:127.0.0.1]:1161\n");
  EXPECT_EQ(split_target_file("# kelpdiscover begin Sw\n# kelpdiscover end Sw\n"
                              "# kelpdiscover begin sW\n# kelpdiscover end sW\n",
                              &file, &error),
            -1);
  EXPECT_EQ(error, "line 3: a kelpdiscover block begins a second time for its agent");
}

// A list with CR LF line ends: the markers are found, the lines compared
// without their CR, and a new block gets the file's line ends.
TEST(TargetBlock, CrLfListsAreRead) {
  TargetFile file;
  std::string error;
  const std::string text = "hand 1\r\n# kelpdiscover begin a\r\nold\r\n# kelpdiscover end a\r\n";
  ASSERT_EQ(split_target_file(text, &file, &error), 0) << error;
  EXPECT_EQ(join_target_file(file), text);
  EXPECT_EQ(file.eol, "\r\n");
  EXPECT_EQ(block_lines(file, "a"), std::vector<std::string>{"old"});
  set_block(&file, "a", render_block("a", {"new"}, file.eol));
  set_block(&file, "b", render_block("b", {"l"}, file.eol));
  EXPECT_EQ(join_target_file(file),
            "hand 1\r\n# kelpdiscover begin a\r\nnew\r\n# kelpdiscover end a\r\n"
            "# kelpdiscover begin b\r\nl\r\n# kelpdiscover end b\r\n");
  ASSERT_EQ(split_target_file("a\nb\r\n", &file, &error), 0);
  EXPECT_EQ(file.eol, "\n");  // the first line decides
}

}  // namespace
