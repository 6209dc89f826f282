// Replays the scene fuzzer's seed corpus and every input it ever failed on
// through its own checks (SceneFileCase), in the normal build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzCaseSupport.h"
#include "fuzz/SceneFileCase.h"
#include "support/TempDir.h"

namespace
{
namespace fs = std::filesystem;

const fs::path FUZZ_FOLDER = fs::path(CONTEXTSTEER_SOURCE_DIR) / "tests" / "fuzz";

class SceneFileReplayTest : public ::testing::Test
{
protected:
  SceneFileReplayTest() : mChdir(mDir.path()) {}
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(mCase.start(std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error)) << error;
  }
  std::string run(const std::string& text, SceneFileCase::Stats& stats)
  {
    return mCase.run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &stats);
  }
  void replayFolder(const fs::path& folder)
  {
    for (const fs::path& file : corpusInputsIn(folder))
    {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(readWholeFile(file.string(), bytes)) << file;
      EXPECT_EQ("", mCase.run(bytes.data(), bytes.size())) << file;
    }
  }

  TempDir mDir;
  ScopedChdir mChdir;
  SceneFileCase mCase;
};

TEST_F(SceneFileReplayTest, EverySeedPassesTheChecks)
{
  ASSERT_FALSE(corpusInputsIn(FUZZ_FOLDER / "scene_corpus").empty());
  replayFolder(FUZZ_FOLDER / "scene_corpus");
}

TEST_F(SceneFileReplayTest, EveryFormerFailurePassesTheChecks) { replayFolder(FUZZ_FOLDER / "scene_regressions"); }

// The checks only mean something if accepted inputs reach the world and
// refused ones are told apart.
TEST_F(SceneFileReplayTest, TheHarnessRunsWhatItAccepts)
{
  struct Case
  {
    const char* name;
    std::string text;
    bool parsed;
    std::size_t rows; // unit rows over all frames of the batched run
  };
  const Case cases[] = {
      {"a burst, folded into the frames", "at 100 units 600 350 3\ninterest 900 300\nframes 6\n", true, 3 * 3},
      {"a huge burst, bounded", "units 600 350 99999\nframes 2\n", true, SceneFileCase::MAX_BURST * 2},
      {"a bad line", "units 600 350 3\nerase 1 2 NONE\n", false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SceneFileCase::Stats stats;
    EXPECT_EQ("", run(c.text, stats));
    EXPECT_EQ(c.parsed, stats.parsed);
    EXPECT_EQ(c.rows, stats.rows);
  }
}
} // namespace
