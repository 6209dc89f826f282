// Replays the constant-file fuzzer's seed corpus and every input it ever
// crashed on through the fuzzer's own checks (ConstantFileCase), in the
// normal build, so that a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ConstantFileCase.h"
#include "fuzz/FuzzCaseSupport.h"
#include "units/UnitManager.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;

const fs::path FUZZ_FOLDER = fs::path(CONTEXTSTEER_SOURCE_DIR) / "tests" / "fuzz";

std::string xml(const std::string& floats, const std::string& ints)
{
  return "<ai_data>\n  <floats " + floats + "/>\n  <ints " + ints + "/>\n</ai_data>\n";
}

class ConstantFileReplayTest : public ::testing::Test
{
protected:
  ConstantFileReplayTest() : mChdir(mDir.path()) {}

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(mCase.start(std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error)) << error;
  }

  void TearDown() override { mCase.finish(); }

  void replayFolder(const fs::path& folder)
  {
    for (const fs::path& file : corpusInputsIn(folder))
    {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(readWholeFile(file.string(), bytes)) << file;
      EXPECT_EQ("", mCase.run(bytes.data(), bytes.size())) << file;
    }
  }

  std::string run(const std::string& text, ConstantFileCase::Stats& stats)
  {
    return mCase.run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &stats);
  }

  TempDir mDir;
  ScopedChdir mChdir;
  ConstantFileCase mCase;
};

TEST_F(ConstantFileReplayTest, EverySeedPassesTheChecks)
{
  ASSERT_FALSE(corpusInputsIn(FUZZ_FOLDER / "corpus").empty());
  replayFolder(FUZZ_FOLDER / "corpus");
}

TEST_F(ConstantFileReplayTest, EveryFormerCrashPassesTheChecks) { replayFolder(FUZZ_FOLDER / "regressions"); }

// The checks only mean something if the inputs reach the steering: the click
// reads the spawn count from the file, the units steer and draw lines, and
// a huge count fills the pool before the harness trims it.
TEST_F(ConstantFileReplayTest, TheHarnessSteersWhatTheFileSays)
{
  struct Case
  {
    const char* name;
    std::string file;
    unsigned int unitsFromClick;
    bool steers; // lines drawn and units moving
  };
  const std::string tuned = "DANGER_TOLERANCE=\"0.3\" INTEREST_MAX_DISTANCE=\"400\" OBSTACLE_MAX_DISTANCE=\"160\"";
  const Case cases[] = {
      {"shipped values", xml(tuned, "NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\""), 5, true},
      {"spawn count beyond the pool", xml(tuned, "NUMBER_OF_DIRECTIONS=\"8\" UNITS_TO_SPAWN_ON_CLICK=\"99999999\""),
       MAX_UNITS, true},
      {"no directions", xml(tuned, "NUMBER_OF_DIRECTIONS=\"-5\" UNITS_TO_SPAWN_ON_CLICK=\"3\""), 3, false},
      {"not XML", "\x01\xff<<", 0, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ConstantFileCase::Stats stats;
    EXPECT_EQ("", run(c.file, stats));
    EXPECT_EQ(c.unitsFromClick, stats.unitsFromClick);
    EXPECT_EQ(std::min(c.unitsFromClick, ConstantFileCase::MAX_CLICK_UNITS) + ConstantFileCase::PLACED_UNITS,
              stats.unitsSteered);
    EXPECT_EQ(c.steers, stats.lines > 0);
    EXPECT_EQ(c.steers, stats.anyUnitMoved);
    // Every decision of the batched run was the batched step's own.
    EXPECT_EQ(stats.unitsSteered * ConstantFileCase::FRAMES, stats.batchedDecisions);
  }
}
} // namespace
