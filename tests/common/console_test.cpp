// Tests of the countdown sleep, the time-stamped line and the time tag.
#include "common/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/config.h"

namespace {

// Holds what record_sleep received, in call order. It sits at file scope because console_sleep_us
// is a plain function pointer, so its target cannot capture a fixture.
std::vector<uint64_t> sleeps;
void record_sleep(uint64_t us) { sleeps.push_back(us); }

class CountdownTest : public testing::Test {
 protected:
  void SetUp() override {
    sleeps.clear();
    saved_ = console_sleep_us;
    // From here countdown_sleep's pauses are recorded instead of waited out, which lets a test ask
    // for a whole day.
    console_sleep_us = record_sleep;
  }
  void TearDown() override {
    console_sleep_us = saved_;
    // config outlives the test, and QuietCountdownPrintsNothing relies on verbosity being 0 again.
    config.verbosity = 0;
  }
  void (*saved_)(uint64_t);
};

TEST_F(CountdownTest, ShortSleepsAreOnePieceAndSilent) {
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  // Exactly 10 seconds is the longest sleep still taken in one piece; 10.5 in the next test is
  // split.
  countdown_sleep(10.0f);
  countdown_sleep(2.5f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sleeps, (std::vector<uint64_t>{10000000, 2500000}));
}

TEST_F(CountdownTest, LongSleepCountsDownInTenSlices) {
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  countdown_sleep(10.5f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Next Poll: 10...9...8...7...6...5...4...3...2...1...\n");
  // 10.5 s over ten slices is 1.05 s each, or 1050000 microseconds.
  EXPECT_EQ(sleeps, std::vector<uint64_t>(10, 1050000));
}

TEST_F(CountdownTest, OddLengthsNeverOverflowTheSleepCount) {
  countdown_sleep(-1.0f);
  countdown_sleep(std::numeric_limits<float>::quiet_NaN());
  countdown_sleep(86400.0f);  // a day: each slice is beyond 32 bits
  // One sleep each for the negative and the NaN length, both 0, then ten slices for the day: 86400
  // s / 10 = 8640000000 microseconds.
  ASSERT_EQ(sleeps.size(), 12u);
  EXPECT_EQ(sleeps[0], 0u);
  EXPECT_EQ(sleeps[1], 0u);
  EXPECT_EQ(sleeps[2], 8640000000u);
}

TEST_F(CountdownTest, QuietCountdownPrintsNothing) {
  testing::internal::CaptureStdout();
  countdown_sleep(300.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sleeps, std::vector<uint64_t>(10, 30000000));
}

TEST(TimestampTest, LineAndTagFormats) {
  struct tm t = {};
  // tm_mon counts from 0, so 1 is printed as 02.
  t.tm_mon = 1;
  t.tm_mday = 28;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 5;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  write_timestamp_line(out, &t, "Poll round 3 complete.");
  // Closing the stream flushes it and settles text and size; the buffer then belongs to the
  // caller, hence the free.
  fclose(out);
  EXPECT_STREQ(text, "[02/28 09:07:05 Poll round 3 complete.]\n");
  free(text);

  char tag[kTimestampTagSize];
  t = {};
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  format_timestamp_tag(tag, sizeof tag, &t);
  EXPECT_STREQ(tag, "1231_23:59:59");
}

TEST(TimestampTest, TagBufferIsSharedAndOverwritten) {
  char* first = timestamp_tag();
  char* second = timestamp_tag();
  EXPECT_EQ(first, second);
  // Four digits of date, the underscore at index 4 and eight characters of time.
  EXPECT_EQ(strlen(first), 13u);
  EXPECT_EQ(first[4], '_');
}

}  // namespace
