/*
 * Checks the path from sweep options typed as text to a set of runs carried out on threads. Single
 * values and value lists are parsed into a Sweep, which refuses clashing names and then numbers
 * its combinations from 0. Shards divide those numbers between them, and runOnThreads takes a list
 * of such numbers and hands the results back in list order. The parsers and the runner return
 * false and fill an error string on failure, so the tests check both. No test depends on state
 * left by another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/Sweep.h"

TEST(Sweep, OverridesAreCheckedAndWrittenCanonically)
{
  struct Good
  {
    const char* text;
    const char* name;
    // The rewritten text, compared as a string and not as a number: 0.30 must become 0.3 and 1.2e2
    // must become 120, so equal settings read the same in the output rows.
    const char* value;
    bool isInt;
  };
  const Good good[] = {
      {"DANGER_TOLERANCE=0.30", "DANGER_TOLERANCE", "0.3", false},
      {"OBSTACLE_MAX_DISTANCE=1.2e2", "OBSTACLE_MAX_DISTANCE", "120", false},
      {"INTEREST_MAX_DISTANCE=-5", "INTEREST_MAX_DISTANCE", "-5", false},
      {"DANGER_TOLERANCE=nan", "DANGER_TOLERANCE", "nan", false},
      {"DANGER_TOLERANCE=0.1234567", "DANGER_TOLERANCE", "0.1234567", false},
      {"NUMBER_OF_DIRECTIONS=+16", "NUMBER_OF_DIRECTIONS", "16", true},
      // Beyond the 32-bit range: the store saturates it as it does the file's.
      {"NUMBER_OF_DIRECTIONS=99999999999", "NUMBER_OF_DIRECTIONS", "99999999999", true},
      {"UNITS_TO_SPAWN_ON_CLICK=-3", "UNITS_TO_SPAWN_ON_CLICK", "-3", true},
  };
  for (const Good& g : good)
  {
    GlobalConstantManager::Override o;
    std::string error;
    // Stops the test at the first refused text, since the comparisons below would otherwise read
    // an override that was never filled in.
    ASSERT_TRUE(parseOverride(g.text, o, error)) << g.text << ": " << error;
    EXPECT_EQ(o.name, g.name);
    EXPECT_EQ(o.text, g.value) << g.text;
    EXPECT_EQ(o.isInt, g.isInt) << g.text;
  }

  struct Bad
  {
    const char* text;
    const char* message;
  };
  // Near misses of the accepted forms: a lower-case name, a space before the number, a fraction
  // for an integer constant. The 21-digit integer is beyond 64 bits and is refused, while the
  // 11-digit one above passes.
  const Bad bad[] = {
      {"DANGER_TOLERANCE", "--set needs NAME=VALUE"},
      {"=0.3", "--set needs NAME=VALUE"},
      {"danger_tolerance=0.3", "unknown constant 'danger_tolerance' (expected one of DANGER_TOLERANCE,"},
      {"DANGER_TOLERANCE=", "DANGER_TOLERANCE needs a number, not ''"},
      {"DANGER_TOLERANCE=0.3x", "DANGER_TOLERANCE needs a number, not '0.3x'"},
      {"DANGER_TOLERANCE= 0.3", "DANGER_TOLERANCE needs a number"},
      {"NUMBER_OF_DIRECTIONS=3.7", "NUMBER_OF_DIRECTIONS needs a whole number, not '3.7'"},
      {"NUMBER_OF_DIRECTIONS=999999999999999999999", "NUMBER_OF_DIRECTIONS needs a whole number"},
  };
  for (const Bad& b : bad)
  {
    GlobalConstantManager::Override o;
    std::string error;
    EXPECT_FALSE(parseOverride(b.text, o, error)) << b.text;
    // Searches for a fragment, so a message may go on after it, as the list of expected names
    // does.
    EXPECT_NE(error.find(b.message), std::string::npos) << b.text << ": " << error;
  }

  SweepAxis axis;
  std::string error;
  ASSERT_TRUE(parseSweepAxis("OBSTACLE_MAX_DISTANCE=80,120.0,1.6e2", axis, error)) << error;
  // Values keep the order given and are each rewritten like a single override: 120.0 gives 120 and
  // 1.6e2 gives 160.
  EXPECT_EQ(axis.values, (std::vector<std::string>{"80", "120", "160"}));
  // An empty item between commas is an error and is not skipped.
  EXPECT_FALSE(parseSweepAxis("OBSTACLE_MAX_DISTANCE=80,,160", axis, error));
  EXPECT_NE(error.find("needs a number, not ''"), std::string::npos) << error;
  EXPECT_FALSE(parseSweepAxis("NUMBER_OF_DIRECTIONS=8,16,x", axis, error));
  EXPECT_NE(error.find("needs a whole number, not 'x'"), std::string::npos) << error;
}

TEST(Sweep, GridListsEveryCombinationOnceWithTheLastAxisFastest)
{
  Sweep sweep;
  GlobalConstantManager::Override fixed;
  std::string error;
  ASSERT_TRUE(parseOverride("NUMBER_OF_DIRECTIONS=8", fixed, error));
  sweep.fixed.push_back(fixed);
  SweepAxis a, b;
  ASSERT_TRUE(parseSweepAxis("DANGER_TOLERANCE=0.1,0.5", a, error));
  ASSERT_TRUE(parseSweepAxis("OBSTACLE_MAX_DISTANCE=80,120,160", b, error));
  sweep.axes = {a, b};
  ASSERT_TRUE(sweep.check(error)) << error;
  EXPECT_EQ(sweep.headerColumns(), "NUMBER_OF_DIRECTIONS,DANGER_TOLERANCE,OBSTACLE_MAX_DISTANCE");
  ASSERT_EQ(sweep.size(), 6u);
  std::vector<std::string> rows;
  // Fixed overrides come first in a row, then the axes in order. With 2 and 3 values, combination
  // 3 takes value 3 / 3 = 1 of the first axis and 3 % 3 = 0 of the second: 8,0.5,80.
  for (std::uint64_t i = 0; i < sweep.size(); ++i)
    rows.push_back(Sweep::valueColumns(sweep.combination(i)));
  EXPECT_EQ(rows, (std::vector<std::string>{"8,0.1,80", "8,0.1,120", "8,0.1,160", "8,0.5,80", "8,0.5,120",
                                            "8,0.5,160"}));
  EXPECT_TRUE(sweep.combination(0)[0].isInt);
  EXPECT_FALSE(sweep.combination(0)[1].isInt);

  // A constant named twice is refused, whichever options name it.
  Sweep twice = sweep;
  twice.axes.push_back(a);
  EXPECT_FALSE(twice.check(error));
  EXPECT_NE(error.find("DANGER_TOLERANCE is given more than once"), std::string::npos) << error;
  // Starts again from the valid sweep, so that the only clash left is between a fixed value and an
  // axis.
  twice = sweep;
  ASSERT_TRUE(parseOverride("OBSTACLE_MAX_DISTANCE=5", fixed, error));
  twice.fixed.push_back(fixed);
  EXPECT_FALSE(twice.check(error));

  // A grid too large to count is refused rather than wrapped around.
  Sweep huge;
  SweepAxis wide;
  wide.name = "DANGER_TOLERANCE";
  wide.values.assign(1 << 12, "0.5");
  huge.axes.assign(4, wide);
  EXPECT_EQ(huge.size(), 0u);
}

TEST(Sweep, ShardsSplitTheGridIntoDisjointParts)
{
  struct Case
  {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"1/1", true},  {"3/4", true},  {"4/4", true},  {"0/4", false}, {"5/4", false},
                        {"1/0", false}, {"1", false},   {"a/b", false}, {"-1/4", false}, {"1/4/2", false},
                        {"", false}};
  for (const Case& c : cases)
  {
    Shard shard;
    std::string error;
    EXPECT_EQ(parseShard(c.text, shard, error), c.ok) << c.text;
    if (!c.ok)
    {
      EXPECT_NE(error.find("--shard needs K/N with 1 <= K <= N"), std::string::npos) << error;
    }
  }

  // Each combination needs exactly one owner: with none its run would be lost, with two it would
  // be done twice. Since 23 is not a multiple of 2, 3, 4 or 5, uneven splits are covered too.
  for (std::uint64_t count = 1; count <= 5; ++count)
  {
    for (std::uint64_t combination = 0; combination < 23; ++combination)
    {
      int owners = 0;
      for (std::uint64_t index = 1; index <= count; ++index)
        owners += Shard{index, count}.contains(combination) ? 1 : 0;
      EXPECT_EQ(owners, 1) << combination << " in " << count << " shards";
    }
  }
}

TEST(Sweep, ThreadsDeliverResultsInOrderAndStopAtAFailure)
{
  // Unsorted, so that list order differs from numeric order. Values must stay below 12 because the
  // job sleeps (12 - item) * 2 ms: item 3 takes 18 ms and item 11 only 2 ms, so 11 can finish
  // first and has to be held back.
  const std::vector<std::uint64_t> items = {7, 3, 11, 5, 2, 9};
  std::vector<std::uint64_t> seen;
  std::vector<std::string> outputs;
  std::size_t lastDone = 0;
  std::string error;
  const std::thread::id caller = std::this_thread::get_id();
  // Atomic because jobs run at the same time on several threads. The plain variables above are
  // changed only in the two callbacks expected on the calling thread.
  std::atomic<int> onCaller{0};
  const bool ok = runOnThreads(
      items, 3,
      [&](std::uint64_t item, std::string& output) {
        // Early items finish last, so results come back out of order.
        usleep(static_cast<useconds_t>((12 - item) * 2000));
        if (std::this_thread::get_id() == caller)
          ++onCaller;
        output = std::to_string(item) + ":done";
        return true;
      },
      [&](std::uint64_t item, const std::string& output) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        seen.push_back(item);
        outputs.push_back(output);
      },
      [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // Progress must rise by exactly one per call, with no count skipped or repeated.
        EXPECT_EQ(done, lastDone + 1);
        EXPECT_EQ(total, items.size());
        lastDone = done;
      },
      error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(seen, items);
  EXPECT_EQ(outputs, (std::vector<std::string>{"7:done", "3:done", "11:done", "5:done", "2:done", "9:done"}));
  EXPECT_EQ(lastDone, items.size());
  EXPECT_EQ(onCaller.load(), 0) << "no job runs on the calling thread";

  // The vector is reused, so results of the first run must go before the failing run is compared.
  seen.clear();
  const bool failed = runOnThreads(
      {1, 2, 3, 4, 5}, 1,
      [](std::uint64_t item, std::string& output) {
        output = "ok";
        // Item 3 fails although it has set its output; that output must not be delivered, and the
        // caller gets the general message instead.
        return item != 3;
      },
      [&](std::uint64_t item, const std::string&) { seen.push_back(item); }, nullptr, error);
  EXPECT_FALSE(failed);
  EXPECT_EQ(error, "a run failed");
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2})) << "nothing after the failed run";

  // Nothing to run ends at once.
  EXPECT_TRUE(runOnThreads({}, 4, [](std::uint64_t, std::string&) { return true; },
                           [](std::uint64_t, const std::string&) {}, nullptr, error));
}
