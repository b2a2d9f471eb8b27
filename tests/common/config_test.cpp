// Tests of the configuration reader, writer and search.
#include "common/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/config_keys.h"
#include "common/diag.h"

namespace {

// Runs the configuration reader, writer and search on real files in a temporary directory that
// each test gets anew. A test writes a kelp.conf, reads it into a Config that starts from the
// defaults, and checks the fields and the text sent to diag_stream. Input that ends the program is
// tried with EXPECT_EXIT, which runs the call in a child process and matches exit code and
// message. Two derived fixtures move into that directory and redirect the search prefixes, so that
// the search for a file can be followed too.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kelp-config-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    config_defaults(&cfg_);
    // config_defaults does not set this field, so the fixture gives it a known value itself.
    cfg_.multiple_instances = 0;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Replaces an existing file, so a test can reuse the name for each of its cases. The temporary
  // stream is closed at the end of its statement, and the text is therefore in the file before the
  // path is returned. Binary mode keeps the line ends as given.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened gives an empty string. Tests that look for the absence of a word
  // therefore first assert that config_write succeeded.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  Config cfg_;
};

TEST_F(ConfigTest, DefaultsMatchTheDocumentedValues) {
  EXPECT_EQ(cfg_.Interval, 300u);
  EXPECT_EQ(cfg_.OutOfRange, 93750000000LL);
  EXPECT_STREQ(cfg_.DB_Host, "localhost");
  EXPECT_STREQ(cfg_.DB_Database, "kelp");
  EXPECT_STREQ(cfg_.DB_User, "snmp");
  EXPECT_STREQ(cfg_.DB_Pass, "snmp");
  EXPECT_EQ(cfg_.SNMP_Ver, 2);
  EXPECT_EQ(cfg_.SNMP_Port, 161);
  EXPECT_EQ(cfg_.Threads, 5);
  EXPECT_FLOAT_EQ(cfg_.HighSkewSlop, 3.0f);
  EXPECT_FLOAT_EQ(cfg_.LowSkewSlop, 0.5f);
  // The empty prefix stands for the current directory, which is searched before the two system
  // directories.
  EXPECT_STREQ(config_dirs[0], "");
  EXPECT_STREQ(config_dirs[1], "/usr/local/etc/");
  EXPECT_STREQ(config_dirs[2], "/etc/");
}

TEST_F(ConfigTest, DefaultsLeaveMultipleInstancesAlone) {
  // Both fields get values other than their defaults; only verbosity may go back to 0.
  cfg_.multiple_instances = 2;
  cfg_.verbosity = 3;
  config_defaults(&cfg_);
  EXPECT_EQ(cfg_.multiple_instances, 2);
  EXPECT_EQ(cfg_.verbosity.load(), 0u);
}

struct LineCase {
  const char* text;
  uint32_t interval;  // expected Interval after reading
};

TEST_F(ConfigTest, LineRules) {
  const LineCase cases[] = {
      {"", 300},
      {"# only a comment\n#Interval 60\n", 300},
      {"interval 60\n", 60},
      {"INTERVAL 60\n", 60},
      {" Interval 60\n", 300},           // a leading blank skips the line
      {"\tInterval 60\n", 60},           // a leading tab does not
      {"Interval 60 and more words\n", 60},
      {"Interval 60 # trailing comment\n", 60},
      {"Interval 60\nInterval 90\n", 90},  // the last occurrence wins
      {"Interval 60", 300},               // a last line without newline is not read
      {"Interval 60\r\n", 60},
      {"Interval 45s\n", 45},
      {"Interval x\n", 0},
      {"\t\n\r\n", 300},                  // lines of white space only are ignored
      {"Interval\n", 300},                // a numeric key without value keeps its value
  };
  for (const LineCase& c : cases) {
    // Starting from the defaults each time, an Interval of 300 means that the text had no effect,
    // while 0 means that a value without digits was stored.
    Config cfg;
    config_defaults(&cfg);
    std::string path = write("kelp.conf", c.text);
    ASSERT_EQ(config_read(path.c_str(), &cfg), 0) << c.text;
    EXPECT_EQ(cfg.Interval, c.interval) << "file: [" << c.text << "]";
  }
}

TEST_F(ConfigTest, ValueConversions) {
  // The value abc has no number in it and becomes 0 for a float key. Update_desc is accepted
  // although nothing is checked for it here: what counts is that the read does not fail on it.
  std::string path = write("kelp.conf",
                           "OutOfRange 0x1000\n"
                           "Threads 7\n"
                           "HighSkewSlop 2.5\n"
                           "LowSkewSlop abc\n"
                           "SNMP_Port 1161\n"
                           "SNMP_Ver 1\n"
                           "DB_Pass 1234567890123456789012345\n"
                           "DB_Host db.example\n"
                           "Update_desc yes\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.OutOfRange, 4096);
  EXPECT_EQ(cfg_.Threads, 7);
  EXPECT_FLOAT_EQ(cfg_.HighSkewSlop, 2.5f);
  EXPECT_FLOAT_EQ(cfg_.LowSkewSlop, 0.0f);
  EXPECT_EQ(cfg_.SNMP_Port, 1161);
  EXPECT_EQ(cfg_.SNMP_Ver, 1);
  EXPECT_STREQ(cfg_.DB_Pass, "12345678901234567890");  // cut to 20
  EXPECT_STREQ(cfg_.DB_Host, "db.example");
}

TEST_F(ConfigTest, OutOfRangeBases) {
  // The prefix chooses the base: 010 is octal and gives 8, 0X10 is hexadecimal and gives 16.
  // Numbers beyond 64 bits stop at the nearest limit rather than being refused.
  const std::pair<const char*, int64_t> cases[] = {
      {"010", 8}, {"0X10", 16}, {"-5", -5}, {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN}, {"junk", 0}};
  for (const auto& [text, want] : cases) {
    Config cfg;
    config_defaults(&cfg);
    std::string path = write("kelp.conf", std::string("OutOfRange ") + text + "\n");
    ASSERT_EQ(config_read(path.c_str(), &cfg), 0);
    EXPECT_EQ(cfg.OutOfRange, want) << text;
  }
}

TEST_F(ConfigTest, EmptyStringValueClearsTheSetting) {
  // A text key without a value is stored as empty, unlike a numeric key, which keeps what it had.
  // The default password is not empty, so the result shows that the line was applied.
  std::string path = write("kelp.conf", "DB_Pass\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_STREQ(cfg_.DB_Pass, "");
}

// The text a read writes on diag_stream, and its result.
struct ReadOutput {
  int result = 0;
  std::string diag;
};

// Points the global diag_stream at memory for one read and puts it back afterwards. It is meant
// for reads that return; those that end the program are tested in a child process instead.
ReadOutput read_capturing(const std::string& path, Config* cfg) {
  FILE* saved = diag_stream;
  char* text = nullptr;
  size_t size = 0;
  diag_stream = open_memstream(&text, &size);
  ReadOutput out;
  out.result = config_read(path.c_str(), cfg);
  // Closing the stream brings text and size up to date, so both are used only after this.
  fclose(diag_stream);
  diag_stream = saved;
  out.diag.assign(text, size);
  free(text);
  return out;
}

TEST_F(ConfigTest, RestOfALongLineIsDiscardedWithItsLineNumber) {
  struct LongCase {
    std::string first;   // the start of line 2, padded to 511 characters
    std::string rest;    // what follows on the same line
    uint32_t interval;   // Interval afterwards
  };
  const LongCase cases[] = {
      {"# a comment", "Interval 0", 300},  // the tail of a comment is no directive
      {"Interval 60", "Interval 0", 60},   // the start of the line is still read
      {"Interval 60", std::string(2000, 'x') + " Interval 0", 60},  // several reads long
  };
  for (const LongCase& c : cases) {
    Config cfg;
    config_defaults(&cfg);
    // Pads the start to exactly 511 characters, so that c.rest begins right behind the limit. For
    // "Interval 60" that is 11 characters and 500 blanks. If the rest were taken as a line of its
    // own, "Interval 0" would set the interval to 0.
    std::string line = c.first + std::string(511 - c.first.size(), ' ') + c.rest;
    // The Threads lines around the long one show that reading goes on afterwards, and the first of
    // them makes the long line number 2 in the message.
    std::string path = write("kelp.conf", "Threads 5\n" + line + "\nThreads 7\n");
    const ReadOutput out = read_capturing(path, &cfg);
    ASSERT_EQ(out.result, 0) << c.first;
    EXPECT_EQ(cfg.Interval, c.interval) << c.first;
    EXPECT_EQ(cfg.Threads, 7) << c.first;  // the line after it is read as itself
    EXPECT_EQ(out.diag, "*** Line 2 of " + path +
                            " is longer than 511 characters; the rest of it is ignored.\n")
        << c.first;
  }
}

TEST_F(ConfigTest, LineOfExactly511CharactersIsWhole) {
  // The 11 characters of the setting and 500 blanks reach the limit of 511 without passing it; the
  // newline is not counted. No message may appear.
  std::string line = "Interval 60" + std::string(500, ' ');
  std::string path = write("kelp.conf", line + "\n");
  const ReadOutput out = read_capturing(path, &cfg_);
  EXPECT_EQ(cfg_.Interval, 60u);
  EXPECT_EQ(out.diag, "");
}

// Whole numbers fit their setting's range before any cut, or the file is fatal
// with the key, the value, the path and the range.
TEST_F(ConfigTest, NumbersOutsideTheirRangeAreFatal) {
  struct RangeCase {
    const char* text;
    const char* message;  // regex; "" for a value that is accepted
  };
  // Several values would look harmless once narrowed: 1099511627776 is 2 to the power 40 and
  // leaves 0 in 32 bits, and 65537 leaves 1 in 16 bits. The messages must show the number as read,
  // before any such loss.
  const RangeCase cases[] = {
      {"Interval -1\n", R"(\*\*\* Value out of range for Interval: -1 in .*kelp.conf \(0 to 2147483647\)\.)"},
      {"Interval 1099511627776\n", "Value out of range for Interval: 1099511627776 "},
      {"Interval 2147483648\n", "Value out of range for Interval: 2147483648 "},
      {"Interval 99999999999999999999\n", "Value out of range for Interval: 99999999999999999999 "},
      {"SNMP_Port 70000\n", R"(Value out of range for SNMP_Port: 70000 in .* \(1 to 65535\)\.)"},
      {"SNMP_Port 0\n", "Value out of range for SNMP_Port: 0 "},
      {"SNMP_Port -161\n", "Value out of range for SNMP_Port: -161 "},
      {"Threads 65537\n", R"(Value out of range for Threads: 65537 in .* \(0 to 65535\)\.)"},
      {"Threads -1\n", "Value out of range for Threads: -1 "},
      {"SNMP_Ver 65538\n", "Value out of range for SNMP_Ver: 65538 "},
      {"snmp_ver 65538\n", "Value out of range for SNMP_Ver: 65538 "},  // the key's own name
      // A number is read from the whole word, not the 20 characters kept of it.
      {"Interval 0000000000000000000004294967296\n", "Value out of range for Interval: "},
  };
  for (const RangeCase& c : cases) {
    std::string path = write("kelp.conf", c.text);
    // The read happens in a child process, so its exit does not end the test program and cfg_
    // stays unchanged here for the next case.
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message)
        << c.text;
  }
}

TEST_F(ConfigTest, NumbersInsideTheirRangeAreKept) {
  struct KeptCase {
    const char* text;
    uint32_t interval;
    uint16_t port;
  };
  // These are the accepted neighbours of the refused values above: 2147483647 for Interval, 1 and
  // 65535 for SNMP_Port. The column a row does not set holds the default, 300 or 161.
  const KeptCase cases[] = {
      {"Interval 0\n", 0, 161},
      {"Interval 2147483647\n", 2147483647u, 161},
      {"Interval 45s\n", 45, 161},  // the leading integer, as always
      {"Interval x\n", 0, 161},
      {"Interval 0000000000000000000000060\n", 60, 161},  // longer than 20, read whole
      {"SNMP_Port 1\n", 300, 1},
      {"SNMP_Port 65535\n", 300, 65535},
  };
  for (const KeptCase& c : cases) {
    Config cfg;
    config_defaults(&cfg);
    std::string path = write("kelp.conf", c.text);
    ASSERT_EQ(config_read(path.c_str(), &cfg), 0) << c.text;
    EXPECT_EQ(cfg.Interval, c.interval) << c.text;
    EXPECT_EQ(cfg.SNMP_Port, c.port) << c.text;
  }
}

// Only a regular file of at most 1 MiB is read; anything else ends the run
// with the reader's read error, also a FIFO that nobody writes.
TEST_F(ConfigTest, OnlyABoundedRegularFileIsRead) {
  const std::string fifo = dir_ + "/fifo.conf";
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
  // guard against this would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // This makes 1048577 bytes, one more than the limit.
  const std::string big = write("big.conf", std::string((1 << 20) + 1, '#'));
  struct RefusedCase {
    std::string path;
    std::string message;
  };
  const RefusedCase cases[] = {
      {"/dev/zero", R"(\*\*\* Error reading /dev/zero: not a regular file)"},
      {fifo, "Error reading .*fifo.conf: not a regular file"},
      {big, "Error reading .*big.conf: larger than 1048576 bytes"},
      {dir_, "Error reading .*: Is a directory"},
  };
  for (const RefusedCase& c : cases) {
    EXPECT_EXIT(config_read(c.path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message)
        << c.path;
  }
  // The counterpart that must be accepted: 1048564 comment characters and 11 more bytes make
  // 1048575, one below the limit. The setting stands in the last line, so it is only found when
  // the file is read to its end.
  const std::string limit = write("limit.conf", std::string((1 << 20) - 12, '#') + "\nThreads 7\n");
  ASSERT_EQ(config_read(limit.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Threads, 7);
}

TEST_F(ConfigTest, MissingFileReturnsMinusOneAndLeavesConfig) {
  // 42 is neither the default nor a value from a file, so it also shows that a missing file does
  // not bring the defaults back.
  cfg_.Interval = 42;
  EXPECT_EQ(config_read((dir_ + "/none.conf").c_str(), &cfg_), -1);
  EXPECT_EQ(cfg_.Interval, 42u);
}

TEST_F(ConfigTest, FatalLines) {
  struct Fatal {
    const char* text;
    const char* message;
  };
  // Threads 0 and 11 lie inside the 0 to 65535 of the key table and get past it; they fail a
  // second check, which has its own message and a maximum of 10.
  const Fatal cases[] = {
      {"Foo 1\n", R"(\*\*\* Unrecongized directive: Foo=1 in .*/kelp.conf)"},
      {"Threads 0\n", R"(\*\*\* Invalid Number of Threads: 0 \(max=10\)\.)"},
      {"Threads 11\n", R"(\*\*\* Invalid Number of Threads: 11 \(max=10\)\.)"},
      {"SNMP_Ver 3\n", R"(\*\*\* Unsupported SNMP version: 3\.)"},
  };
  for (const Fatal& c : cases) {
    std::string path = write("kelp.conf", c.text);
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message)
        << c.text;
  }
  // The version is checked before the threads.
  std::string path = write("kelp.conf", "SNMP_Ver 3\nThreads 0\n");
  // The file breaks both rules, and the output must name the version and not mention Threads at
  // all.
  EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255),
              testing::AllOf(testing::HasSubstr("Unsupported SNMP version: 3."),
                             testing::Not(testing::HasSubstr("Threads"))));
}

TEST(ParseShare, Cases) {
  struct Row {
    const char* text;
    int rc;
    uint32_t index;
    uint32_t count;
  };
  // Accepted shares have an index from 1 to the count and a count of at most 1000. Signs, leading
  // zeros, missing parts and trailing characters are refused.
  const Row rows[] = {
      {"1/1", 0, 1, 1},       {"1/2", 0, 1, 2},     {"2/2", 0, 2, 2},
      {"7/12", 0, 7, 12},     {"1000/1000", 0, 1000, 1000},
      {"0/2", -1, 0, 0},      {"3/2", -1, 0, 0},    {"1/0", -1, 0, 0},
      {"1/1001", -1, 0, 0},   {"1/", -1, 0, 0},     {"/2", -1, 0, 0},
      {"1", -1, 0, 0},        {"", -1, 0, 0},       {"a/b", -1, 0, 0},
      {"1/2x", -1, 0, 0},     {"01/2", -1, 0, 0},   {"-1/2", -1, 0, 0},
      {"+1/2", -1, 0, 0},     {"1//2", -1, 0, 0},   {"1/2/3", -1, 0, 0},
      {"99999999999/2", -1, 0, 0},
  };
  for (const Row& r : rows) {
    // The 9s are marks: after a refusal both must still be there, so a caller's values survive a
    // bad text.
    uint32_t index = 9, count = 9;
    EXPECT_EQ(parse_share(r.text, &index, &count), r.rc) << "\"" << r.text << "\"";
    EXPECT_EQ(index, r.rc == 0 ? r.index : 9u) << "\"" << r.text << "\"";
    EXPECT_EQ(count, r.rc == 0 ? r.count : 9u) << "\"" << r.text << "\"";
  }
}

TEST_F(ConfigTest, PollerShareIsReadButNeverWritten) {
  // A share count of 0 is the state without the key.
  EXPECT_EQ(cfg_.share_count, 0u);
  std::string path = write("kelp.conf", "Poller_Share 2/3\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.share_index, 2u);
  EXPECT_EQ(cfg_.share_count, 3u);
  const std::string out = dir_ + "/written.conf";
  ASSERT_EQ(config_write(out.c_str(), &cfg_), 0);
  // Looks for a part of the key name, so the check holds for any line that would mention a share.
  EXPECT_EQ(slurp(out).find("Share"), std::string::npos);
  for (const char* bad : {"Poller_Share 3/2\n", "Poller_Share 1/1001\n", "poller_share x\n"}) {
    path = write("kelp.conf", bad);
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255),
                R"(\*\*\* Invalid value for Poller_Share: .* in .*/kelp.conf)")
        << bad;
  }
}

// A State_File path longer than a value word is read whole from the file;
// config_write never writes the key.
TEST_F(ConfigTest, StateFileIsReadWholeButNeverWritten) {
  std::string path = write("kelp.conf", "State_File /var/lib/kelp/kelppoll.state\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_STREQ(cfg_.State_File, "/var/lib/kelp/kelppoll.state");
  const std::string out = dir_ + "/written.conf";
  ASSERT_EQ(config_write(out.c_str(), &cfg_), 0);
  EXPECT_EQ(slurp(out).find("State"), std::string::npos);
  // The same file name without a directory is relative, and the reader refuses it instead of
  // resolving it.
  path = write("kelp.conf", "State_File kelppoll.state\n");
  EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255),
              R"(\*\*\* Invalid value for State_File: kelppoll.state in .*/kelp.conf)");
}

TEST_F(ConfigTest, DirectoryIsAReadErrorNotASilentSuccess) {
  // On Linux a directory can be opened for reading and only the read itself fails. A reader that
  // took the failed read for the end of the file would report success with nothing read.
  EXPECT_EXIT(config_read(dir_.c_str(), &cfg_), testing::ExitedWithCode(255), "Error reading");
}

TEST_F(ConfigTest, KeyWithoutValueIsReportedAndKeepsItsValue) {
  std::string path = write("kelp.conf", "Interval\nUpdate_desc\nDB_Host\n");
  const ReadOutput out = read_capturing(path, &cfg_);
  EXPECT_EQ(cfg_.Interval, 300u);
  EXPECT_STREQ(cfg_.DB_Host, "");
  // Only the two keys that need a value are reported, in the order of their lines. DB_Host accepts
  // an empty value and is cleared without a message.
  EXPECT_EQ(out.diag, "*** No value for Interval in " + path + ", line ignored.\n*** No value for Update_desc in " + path + ", line ignored.\n");
}

// A value the reader cuts to 20 characters is used cut, as it always was, and
// the cut is reported with the key and the limit, never with the value.
TEST_F(ConfigTest, CutValuesAreReportedByKeyAndLimit) {
  struct CutCase {
    std::string line;
    bool reported;
    bool hint;  // the password's message names DB_Pass_File
  };
  const std::string p36 = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The limit is tried from both sides, with 21 characters reported and 20 not. The hint about
  // DB_Pass_File belongs to DB_Pass alone; the other text keys are reported without it.
  const CutCase cases[] = {
      {"DB_Pass " + p36, true, true},
      {"db_pass " + p36.substr(0, 21), true, true},
      {"DB_Pass " + p36.substr(0, 20), false, false},
      {"DB_Host " + p36, true, false},
      {"DB_User " + p36, true, false},
      {"DB_Database " + p36, true, false},
      {"HighSkewSlop 3.000000000000000000001", true, false},
      {"Interval 000000000000000000000060", false, false},  // numbers read the whole word
      {"Update_desc " + p36, false, false},                 // not used
  };
  for (const CutCase& c : cases) {
    Config cfg;
    config_defaults(&cfg);
    const std::string path = write("kelp.conf", c.line + "\n");
    const ReadOutput out = read_capturing(path, &cfg);
    ASSERT_EQ(out.result, 0) << c.line;
    // The key is taken as the line spells it and looked up in the table for the expected text,
    // because the message uses the table's spelling: a line with db_pass is reported as DB_Pass.
    const std::string key = c.line.substr(0, c.line.find(' '));
    std::string want;
    if (c.reported) {
      want = "*** The value of " + std::string(config_find_key(key.c_str())->name) + " in " + path +
             " is longer than 20 characters: only its first 20 are used" +
             (c.hint ? " (DB_Pass_File reads a longer password from a file)" : "") + ".\n";
    }
    EXPECT_EQ(out.diag, want) << c.line;
    // The message is searched for the first 20 characters of the value, the part that is kept, so
    // that not even the cut password may show up in it.
    EXPECT_EQ(out.diag.find("0123456789abcdefghij"), std::string::npos) << c.line;
  }
  Config cfg;
  config_defaults(&cfg);
  ASSERT_EQ(read_capturing(write("kelp.conf", "DB_Pass " + p36 + "\n"), &cfg).result, 0);
  EXPECT_STREQ(cfg.DB_Pass, "0123456789abcdefghij");  // still cut to 20
  // Without a password file the password in effect is DB_Pass, cut as it was stored.
  EXPECT_STREQ(config_db_password(cfg), "0123456789abcdefghij");
}

// DB_Pass_File: a password of any length from a file of the owner's alone,
// found beside the kelp.conf when relative, with a path of any length; never
// written into a default file and never printed.
TEST_F(ConfigTest, PasswordFromDbPassFile) {
  const std::string p36 = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string sub = dir_ + "/a-directory-with-a-long-name";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct FileCase {
    std::string value;  // DB_Pass_File's value
    std::string file;   // where the password lies
  };
  // The first value is relative and must be found beside kelp.conf; the second is absolute and
  // longer than the 20 characters of a value word.
  const FileCase cases[] = {
      {"kelp.pass", dir_ + "/kelp.pass"},
      {sub + "/kelp.pass", sub + "/kelp.pass"},
  };
  for (const FileCase& c : cases) {
    // The newline at the end of the file is not part of the password: p36 is expected below
    // without it.
    std::ofstream(c.file, std::ios::binary) << p36 << "\n";
    // The mode a new file gets depends on the umask and could be open to others, which the reader
    // refuses, so it is set explicitly.
    ASSERT_EQ(chmod(c.file.c_str(), 0600), 0);
    Config cfg;
    config_defaults(&cfg);
    // A high verbosity lets the reader say as much as it can; the exact comparison below then
    // shows that the password is not in it.
    cfg.verbosity = 3;
    const std::string path =
        write("kelp.conf", "DB_Pass short\nDB_Pass_File " + c.value + "\nDB_User kelp\n");
    const ReadOutput out = read_capturing(path, &cfg);
    ASSERT_EQ(out.result, 0) << c.value;
    // The setting keeps the value as written, also when it is relative; only the opening of the
    // file resolves it against the directory of kelp.conf.
    EXPECT_EQ(cfg.DB_Pass_File, c.value);
    EXPECT_STREQ(config_db_password(cfg), p36.c_str()) << c.value;
    // The password from the file takes precedence without overwriting DB_Pass, so both remain
    // readable from their own places.
    EXPECT_STREQ(cfg.DB_Pass, "short");
    EXPECT_EQ(out.diag, "Using KELP config file [" + path + "].\n") << c.value;
    const std::string written = dir_ + "/written.conf";
    // Turns off the line with which config_write announces its file at verbosity 1.
    cfg.verbosity = 0;
    ASSERT_EQ(config_write(written.c_str(), &cfg), 0);
    EXPECT_EQ(slurp(written).find("DB_Pass_File"), std::string::npos);
    EXPECT_EQ(slurp(written).find(p36), std::string::npos);
  }
}

TEST_F(ConfigTest, DbPassFileThatCannotBeUsedIsFatal) {
  const std::string pass = dir_ + "/kelp.pass";
  std::ofstream(pass, std::ios::binary) << "0123456789abcdefghijklmnopqrstuvwxyz\n";
  struct BadCase {
    mode_t mode;
    const char* value;
    std::string message;
  };
  const BadCase cases[] = {
      {0644, "kelp.pass",
       R"(\*\*\* Cannot use DB_Pass_File .*/kelp.pass of .*/kelp.conf: its mode is 0644; it must )"
       R"(be 0600 or stricter \(chmod 0600\)\.)"},
      {0600, "missing.pass",
       R"(\*\*\* Cannot use DB_Pass_File .*/missing.pass of .*/kelp.conf: No such file or )"
       R"(directory\.)"},
  };
  for (const BadCase& c : cases) {
    // Each case has a single cause: in the first the file exists but its mode is too open, in the
    // second the mode is fine and the name given does not exist.
    ASSERT_EQ(chmod(pass.c_str(), c.mode), 0);
    const std::string path = write("kelp.conf", std::string("DB_Pass_File ") + c.value + "\n");
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message)
        << c.value;
  }
}

// SNMP_Profiles: the profiles of a file of the owner's alone, found beside the
// kelp.conf when relative; never written by config_write; a file that cannot
// be used ends the reading with its reason and no passphrase.
TEST_F(ConfigTest, SnmpProfilesAreReadFromAPrivateFileAndNeverWritten) {
  const std::string profiles = dir_ + "/kelp.profiles";
  std::ofstream(profiles, std::ios::binary)
      << "core user=kelp level=authPriv auth=SHA-256 authpass=secret-one priv=AES-128 "
         "privpass=secret-two\n";
  ASSERT_EQ(chmod(profiles.c_str(), 0600), 0);
  std::string path = write("kelp.conf", "SNMP_Profiles kelp.profiles\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  // Unlike DB_Pass_File, this setting is stored as the resolved path: kelp.profiles becomes a path
  // in the directory of kelp.conf.
  EXPECT_EQ(cfg_.SNMP_Profiles, profiles);
  ASSERT_EQ(cfg_.snmp_profiles.size(), 1u);
  EXPECT_EQ(cfg_.snmp_profiles[0].name, "core");
  const std::string out = dir_ + "/written.conf";
  ASSERT_EQ(config_write(out.c_str(), &cfg_), 0);
  EXPECT_EQ(slurp(out).find("Profiles"), std::string::npos);
  // Both passphrases in the profile begin with this word, so one search covers them.
  EXPECT_EQ(slurp(out).find("secret"), std::string::npos);

  struct BadCase {
    mode_t mode;
    std::string content;
    std::string message;
  };
  const BadCase cases[] = {
      {0644, "core user=kelp level=noAuthNoPriv\n",
       R"(\*\*\* Cannot use SNMP_Profiles .*/kelp.profiles of .*/kelp.conf: its mode is 0644; )"
       R"(it must be 0600 or stricter \(chmod 0600\)\.)"},
      {0600, "core user=kelp level=authNoPriv auth=SHA-9 authpass=secret-one\n",
       R"(\*\*\* Cannot use SNMP_Profiles .*/kelp.profiles of .*/kelp.conf: line 1: unknown )"
       R"(auth "SHA-9".*\.)"},
  };
  for (const BadCase& c : cases) {
    std::ofstream(profiles, std::ios::binary | std::ios::trunc) << c.content;
    // Rewriting an existing file keeps its mode, so the mode of the case before would otherwise
    // still be in force.
    ASSERT_EQ(chmod(profiles.c_str(), c.mode), 0);
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message);
  }
}

TEST_F(ConfigTest, WrittenFileIsByteExactPrivateAndReadsBack) {
  std::string path = dir_ + "/kelp.conf";
  ASSERT_EQ(config_write(path.c_str(), &cfg_), 0);
  // The comparison covers the whole text, so a new, missing or reordered key makes it fail, as
  // does a changed number format such as 3.000000.
  EXPECT_EQ(slurp(path),
            "#\n# KELP v0.7.5 Master Config\n#\n"
            "Interval\t300\n"
            "HighSkewSlop\t3.000000\n"
            "LowSkewSlop\t0.500000\n"
            "OutOfRange\t93750000000\n"
            "SNMP_Ver\t2\n"
            "SNMP_Port\t161\n"
            "DB_Host\tlocalhost\n"
            "DB_Database\tkelp\n"
            "DB_User\tsnmp\n"
            "DB_Pass\tsnmp\n"
            "Threads\t5\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file holds the database password in plain text, so nobody but its owner may read or write
  // it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Config back;
  config_defaults(&back);
  // Interval and Threads are moved away from the defaults first; otherwise 300 and 5 would not
  // show that the file was read.
  back.Interval = 1;
  back.Threads = 9;
  ASSERT_EQ(config_read(path.c_str(), &back), 0);
  EXPECT_EQ(back.Interval, 300u);
  EXPECT_EQ(back.Threads, 5);
  EXPECT_EQ(back.OutOfRange, cfg_.OutOfRange);
}

TEST_F(ConfigTest, WriteToUnwritablePlaceFails) {
  FILE* saved = diag_stream;
  char* text = nullptr;
  size_t size = 0;
  diag_stream = open_memstream(&text, &size);
  std::string path = dir_ + "/missing/kelp.conf";
  EXPECT_EQ(config_write(path.c_str(), &cfg_), -1);
  fclose(diag_stream);
  diag_stream = saved;
  // At verbosity 0 nothing is printed before the error, so its text starts with the newline that
  // otherwise ends the announcement.
  EXPECT_EQ(std::string(text),
            "\nCould not open '" + path + "' for writing\nReason: No such file or directory.\n");
  free(text);
}

// At verbosity 1 the announcement of a default file ends its line, whether the
// file is written or not.
TEST_F(ConfigTest, VerboseWriteEndsItsLine) {
  struct WriteCase {
    std::string path;
    int result;
    std::string diag;
  };
  const std::string ok = dir_ + "/kelp.conf";
  const std::string bad = dir_ + "/missing/kelp.conf";
  // In the failing case just one newline stands between the announcement and the error, so the two
  // neither share a line nor have an empty one between them.
  const WriteCase cases[] = {
      {ok, 0, "Writing default config file [" + ok + "].\n"},
      {bad, -1,
       "Writing default config file [" + bad + "].\nCould not open '" + bad +
           "' for writing\nReason: No such file or directory.\n"},
  };
  for (const WriteCase& c : cases) {
    FILE* saved = diag_stream;
    char* text = nullptr;
    size_t size = 0;
    diag_stream = open_memstream(&text, &size);
    cfg_.verbosity = 1;
    EXPECT_EQ(config_write(c.path.c_str(), &cfg_), c.result) << c.path;
    fclose(diag_stream);
    diag_stream = saved;
    EXPECT_EQ(std::string(text, size), c.diag) << c.path;
    free(text);
  }
}

// config_load searches the current directory first; run it in the temp dir.
class ConfigLoadTest : public ConfigTest {
 protected:
  void SetUp() override {
    // The base class has to run first, because it creates the directory that is entered below.
    ConfigTest::SetUp();
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Going back comes before the removal; otherwise later tests would start in a directory that
    // no longer exists.
    ASSERT_EQ(chdir(old_cwd_), 0);
    ConfigTest::TearDown();
  }
  char old_cwd_[4096];
};

TEST_F(ConfigLoadTest, FindsTheFileInTheCurrentDirectory) {
  write("kelp.conf", "Interval 77\n");
  config_load(nullptr, &cfg_, stdout);
  EXPECT_EQ(cfg_.Interval, 77u);
}

TEST_F(ConfigLoadTest, WritesDefaultsWhenNoFileExists) {
  // Only meaningful when no system-wide file is installed.
  if (access("/usr/local/etc/kelp.conf", F_OK) == 0 || access("/etc/kelp.conf", F_OK) == 0) {
    GTEST_SKIP() << "a system-wide kelp.conf exists";
  }
  // A field set before the load must still hold its value after the default file was written.
  cfg_.zero_delta_inserts = 1;
  config_load(nullptr, &cfg_, stdout);
  std::string text = slurp(dir_ + "/kelp.conf");
  // Searching backwards from position 0 can only match at the start, so this tests how the file
  // begins.
  EXPECT_EQ(text.rfind("#\n# KELP v0.7.5 Master Config\n#\nInterval\t300\n", 0), 0u);
  EXPECT_EQ(cfg_.zero_delta_inserts, 1);
}

TEST_F(ConfigLoadTest, GivenPathThatCannotBeReadIsFatalWithoutSearch) {
  // This file would be found by a search, so the exit shows that a path given by the caller is not
  // replaced by one. The empty pattern accepts any message.
  write("kelp.conf", "Interval 77\n");
  EXPECT_EXIT(config_load("nowhere.conf", &cfg_, stdout), testing::ExitedWithCode(255),
              "");
}

TEST_F(ConfigLoadTest, UnwritableDirectoryIsFatalWithBothMessages) {
  if (access("/usr/local/etc/kelp.conf", F_OK) == 0 || access("/etc/kelp.conf", F_OK) == 0) {
    GTEST_SKIP() << "a system-wide kelp.conf exists";
  }
  // Point the first search prefix at a directory that does not exist.
  snprintf(config_dirs[0], kConfigPathSize, "%s/missing/", dir_.c_str());
  EXPECT_EXIT(config_load(nullptr, &cfg_, stdout), testing::ExitedWithCode(255),
              "Could not open '.*/missing/kelp.conf' for writing\nReason: No such file or "
              "directory.\nCouldn't write config file.\n");
}

// The search of the programs that never write a file, with every search
// prefix in the temp dir so that no installed file takes part.
class ConfigLoadExistingTest : public ConfigLoadTest {
 protected:
  void SetUp() override {
    ConfigLoadTest::SetUp();
    // Only the directories are made here. Each test decides which of them gets a kelp.conf, and
    // thereby where the search ends.
    for (const char* sub : {"local", "etc"}) ASSERT_EQ(mkdir((dir_ + "/" + sub).c_str(), 0700), 0);
    // The first prefix stays empty and means the current directory, which the base class has
    // already set to dir_.
    snprintf(config_dirs[1], kConfigPathSize, "%s/local/", dir_.c_str());
    snprintf(config_dirs[2], kConfigPathSize, "%s/etc/", dir_.c_str());
  }
  void TearDown() override {
    // The prefixes name a directory that is about to be removed, so they are restored before the
    // base class cleans up.
    config_defaults(&cfg_);  // the search prefixes back
    ConfigLoadTest::TearDown();
  }
  // Runs the search; returns its status, with the message in *message.
  int load(const char* path, std::string* message, std::string* used) {
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    // The program name opens each message and the hint closes the one for a search without result.
    // The path of the file that was read comes back in *used.
    const int rc =
        config_load_existing(path, &cfg_, err, "kelptest", "name one with -c FILE", used);
    fclose(err);
    *message = std::string(text, size);
    free(text);
    return rc;
  }
};

TEST_F(ConfigLoadExistingTest, ReadsTheFirstFileFoundAndWritesNone) {
  write("etc/kelp.conf", "Interval 60\n");
  std::string message, used;
  ASSERT_EQ(load(nullptr, &message, &used), 0) << message;
  EXPECT_EQ(cfg_.Interval, 60u);
  EXPECT_EQ(used, dir_ + "/etc/kelp.conf");
  // Now both files exist, and 70 shows that the earlier prefix wins over the one that was read
  // before.
  write("local/kelp.conf", "Interval 70\n");
  ASSERT_EQ(load(nullptr, &message, &used), 0) << message;
  EXPECT_EQ(cfg_.Interval, 70u) << "/usr/local/etc before /etc";
  EXPECT_EQ(message, "");
  EXPECT_NE(access((dir_ + "/kelp.conf").c_str(), F_OK), 0) << "no file in the current directory";
}

TEST_F(ConfigLoadExistingTest, FailuresNameTheFilesAndTheReason) {
  write("given.conf", "Interval 61\n");
  // A search without result lists all places in their order, with the empty prefix written out as
  // the current directory. A path given by the caller is named just as it was given. The readable
  // file comes last, so its 61 can be checked after the loop.
  const struct {
    const char* path;
    int rc;
    std::string message;
  } cases[] = {
      {nullptr, -1,
       "kelptest: no configuration file found (looked for " + dir_ + "/kelp.conf, " + dir_ +
           "/local/kelp.conf, " + dir_ + "/etc/kelp.conf); name one with -c FILE\n"},
      {"missing.conf", -1,
       "kelptest: cannot read the configuration file missing.conf: No such file or directory\n"},
      {"given.conf", 0, ""},
  };
  for (const auto& c : cases) {
    std::string message, used;
    EXPECT_EQ(load(c.path, &message, &used), c.rc) << (c.path ? c.path : "(search)");
    EXPECT_EQ(message, c.message);
    EXPECT_NE(access((dir_ + "/kelp.conf").c_str(), F_OK), 0) << "nothing written";
  }
  EXPECT_EQ(cfg_.Interval, 61u);
}

TEST_F(ConfigLoadExistingTest, AFileFoundButUnreadableIsNamedNotPassedOver) {
  // A link to itself cannot be opened, not even by root.
  const std::string path = dir_ + "/local/kelp.conf";
  ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
  // A valid file further down the search is what makes this case telling: had the search gone on,
  // the load would have succeeded with 60.
  write("etc/kelp.conf", "Interval 60\n");
  std::string message, used;
  // Only a file that does not exist lets the search continue; any other failure to open, as with
  // this link, ends it with the reason.
  EXPECT_EQ(load(nullptr, &message, &used), -1);
  EXPECT_EQ(message, "kelptest: cannot read the configuration file " + path +
                         ": Too many levels of symbolic links\n");
  EXPECT_NE(cfg_.Interval, 60u) << "the next file is not taken instead";
}

}  // namespace

namespace {

// The engine keys: the default engine without them, their values and ranges.
TEST_F(ConfigTest, EngineKeys) {
  EXPECT_EQ(cfg_.Engine, kEngineThreads);
  std::string path = write("kelp.conf",
                           "Engine async\nAsync_OIDs 64\nAsync_Inflight 500\n"
                           "Async_AgentInflight 2\nAsync_InsertRows 10000\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Engine, kEngineAsync);
  EXPECT_EQ(cfg_.Async_OIDs, 64);
  EXPECT_EQ(cfg_.Async_Inflight, 500);
  EXPECT_EQ(cfg_.Async_AgentInflight, 2);
  EXPECT_EQ(cfg_.Async_InsertRows, 10000);
  EXPECT_EQ(cfg_.Async_Sizing, kSizingFixed) << "fixed unless the key says otherwise";
  // cfg_ still has the async engine from the read before, so the change back shows that the key
  // works and that its value may be in any case.
  path = write("kelp.conf", "engine THREADS\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Engine, kEngineThreads);
  path = write("kelp.conf", "Async_Sizing adaptive\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Async_Sizing, kSizingAdaptive);
  // Adaptive was set just before, so fixed can only come from this line and not from the default.
  path = write("kelp.conf", "async_sizing FIXED\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Async_Sizing, kSizingFixed);

  struct Fatal {
    const char* text;
    const char* message;
  };
  // Numbers are tried beside their limits, such as 0 and 1001 for a range of 1 to 1000, while the
  // accepted file above uses 10000, the top of Async_InsertRows. A missing word for Engine is an
  // invalid value and leaves two blanks in the message.
  const Fatal cases[] = {
      {"Engine fast\n", R"(\*\*\* Invalid value for Engine: fast in .*/kelp.conf)"},
      {"Engine\n", R"(\*\*\* Invalid value for Engine:  in .*/kelp.conf)"},
      {"Async_Sizing auto\n", R"(\*\*\* Invalid value for Async_Sizing: auto in .*/kelp.conf)"},
      {"Async_OIDs 0\n", R"(\*\*\* Value out of range for Async_OIDs: 0 in .*/kelp.conf \(1 to 1000\)\.)"},
      {"Async_OIDs 1001\n",
       R"(\*\*\* Value out of range for Async_OIDs: 1001 in .*/kelp.conf \(1 to 1000\)\.)"},
      {"Async_Inflight -1\n",
       R"(\*\*\* Value out of range for Async_Inflight: -1 in .*/kelp.conf \(1 to 1000\)\.)"},
      {"Async_AgentInflight 70000\n",
       R"(\*\*\* Value out of range for Async_AgentInflight: 70000 in .*/kelp.conf \(1 to 1000\)\.)"},
      {"Async_InsertRows 10001\n",
       R"(\*\*\* Value out of range for Async_InsertRows: 10001 in .*/kelp.conf \(1 to 10000\)\.)"},
  };
  for (const Fatal& c : cases) {
    path = write("kelp.conf", c.text);
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255), c.message)
        << c.text;
  }
}

}  // namespace

namespace {

// Reset_Check: off without the key, yes and no in any case, any other word fatal,
// and never written into a default file.
TEST_F(ConfigTest, ResetCheckKey) {
  EXPECT_EQ(cfg_.Reset_Check, 0);
  std::string path = write("kelp.conf", "Reset_Check yes\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Reset_Check, 1);
  const std::string out = dir_ + "/written.conf";
  ASSERT_EQ(config_write(out.c_str(), &cfg_), 0);
  EXPECT_EQ(slurp(out).find("Reset"), std::string::npos) << slurp(out);
  // Follows a read that set the field to 1, so the 0 below comes from this line.
  path = write("kelp.conf", "reset_check NO\n");
  ASSERT_EQ(config_read(path.c_str(), &cfg_), 0);
  EXPECT_EQ(cfg_.Reset_Check, 0);
  // The digit 1 does not count as yes. The key without a value is fatal as well, whereas Interval
  // without one is only reported and ignored.
  for (const char* text : {"Reset_Check 1\n", "Reset_Check\n"}) {
    path = write("kelp.conf", text);
    EXPECT_EXIT(config_read(path.c_str(), &cfg_), testing::ExitedWithCode(255),
                R"(\*\*\* Invalid value for Reset_Check: .* in .*/kelp.conf)")
        << text;
  }
}

}  // namespace
