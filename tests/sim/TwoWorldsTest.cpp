#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimSupport.h"
#include "config/ConfigTestSupport.h"
#include "sim/SceneRunner.h"
#include "sim/SceneTable.h"
#include "support/TempDir.h"

namespace
{
// What a run leaves after each frame: every unit's records and every line
// drawn so far, as the runner's digests.
struct Trace
{
  std::vector<std::uint64_t> states;
  std::vector<std::uint64_t> lines;
  std::string error;
};

void run(const SceneSpec& spec, const RunOptions& options, std::int64_t frames, Trace& trace)
{
  SceneRunner runner(spec.scene, options);
  if (!runner.start(trace.error))
    return;
  for (std::int64_t f = 1; f <= frames; ++f)
  {
    runner.runFrame(f);
    const RunSummary summary = runner.getSummary();
    trace.states.push_back(summary.stateDigest);
    trace.lines.push_back(summary.lineDigest);
  }
  runner.finish();
}

RunOptions optionsFor(const SceneSpec& spec, SteeringPath path, unsigned int threads, bool lines)
{
  RunOptions options;
  options.path = path;
  options.threads = threads;
  options.minimumSplitWork = 1;
  options.summarize = true;
  options.visualize = lines;
  options.haveConstants = true;
  options.constants = spec.constants;
  return options;
}

// One world of a random scene, alone in a fresh process (so that nothing an
// earlier run left behind in the process can hide a shared input): the case
// comes in CONTEXTSTEER_TWO_WORLDS as "SEED PATH THREADS LINES", the trace
// goes to ./trace.txt.
TEST(TwoWorldsChild, DISABLED_RunsOneAlone)
{
  const char* text = std::getenv("CONTEXTSTEER_TWO_WORLDS");
  ASSERT_NE(text, nullptr);
  std::istringstream in(text);
  std::uint32_t seed = 0;
  int path = 0;
  unsigned int threads = 0;
  int lines = 0;
  std::int64_t frames = 0;
  ASSERT_TRUE(in >> seed >> path >> threads >> lines >> frames);
  const SceneSpec spec = makeRandomScene(seed, frames);
  Trace trace;
  run(spec, optionsFor(spec, static_cast<SteeringPath>(path), threads, lines != 0), frames, trace);
  ASSERT_EQ(trace.error, "");
  std::ofstream out("trace.txt");
  for (std::size_t f = 0; f < trace.states.size(); ++f)
    out << trace.states[f] << ' ' << trace.lines[f] << '\n';
}

// The trace of a world of a random scene run alone in a child process.
Trace aloneInAChild(const std::filesystem::path& folder, std::uint32_t seed, SteeringPath path, unsigned int threads,
                    bool lines, std::int64_t frames)
{
  const std::string which = std::to_string(seed) + " " + std::to_string(static_cast<int>(path)) + " " +
                            std::to_string(threads) + " " + std::to_string(lines ? 1 : 0) + " " +
                            std::to_string(frames);
  setenv("CONTEXTSTEER_TWO_WORLDS", which.c_str(), 1);
  std::filesystem::remove(folder / "trace.txt");
  Trace trace;
  if (testsupport::runChildTestIn(folder, "TwoWorldsChild.DISABLED_RunsOneAlone") != 0)
    trace.error = "the lone run of " + which + " failed";
  unsetenv("CONTEXTSTEER_TWO_WORLDS");
  std::ifstream in(folder / "trace.txt");
  std::uint64_t state = 0, line = 0;
  while (in >> state >> line)
  {
    trace.states.push_back(state);
    trace.lines.push_back(line);
  }
  return trace;
}

// Two worlds of different scenes stepped at the same time on two threads,
// one on the reference path with its lines drawn, one batched on two worker
// threads: each gives, frame by frame, what it gives alone. Nothing a step
// reads or writes may be shared between worlds (constants, directions,
// behaviours, id counters, the random sequence, the line sink).
TEST(TwoWorlds, EachStepsAsItWouldAlone)
{
  TempDir dir;
  std::string error;
  // Only the pictures: both scenes carry their constants.
  ASSERT_TRUE(prepareRunFolder(dir.path().string(), "", std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
      << error;
  ScopedChdir inside(dir.path());

  struct Pair
  {
    std::uint32_t firstSeed;
    std::uint32_t secondSeed;
  };
  // Random scenes: bursts, erases in every mode, random erases, resets, and
  // constants that differ between the two worlds (directions among them).
  const Pair pairs[] = {{3, 8}, {11, 5}};
  constexpr std::int64_t FRAMES = 60;
  for (const Pair& pair : pairs)
  {
    SCOPED_TRACE("seeds " + std::to_string(pair.firstSeed) + " and " + std::to_string(pair.secondSeed));
    const SceneSpec first = makeRandomScene(pair.firstSeed, FRAMES);
    const SceneSpec second = makeRandomScene(pair.secondSeed, FRAMES);
    ASSERT_FALSE(first.constants == second.constants);
    const RunOptions reference = optionsFor(first, SteeringPath::REFERENCE, 1, true);
    const RunOptions batched = optionsFor(second, SteeringPath::OPTIMIZED, 2, false);

    const Trace firstAlone = aloneInAChild(dir.path(), pair.firstSeed, SteeringPath::REFERENCE, 1, true, FRAMES);
    const Trace secondAlone = aloneInAChild(dir.path(), pair.secondSeed, SteeringPath::OPTIMIZED, 2, false, FRAMES);
    ASSERT_EQ(firstAlone.error, "");
    ASSERT_EQ(secondAlone.error, "");
    ASSERT_EQ(firstAlone.states.size(), static_cast<std::size_t>(FRAMES));
    ASSERT_EQ(secondAlone.states.size(), static_cast<std::size_t>(FRAMES));

    Trace firstTogether, secondTogether;
    std::thread one([&] { run(first, reference, FRAMES, firstTogether); });
    std::thread two([&] { run(second, batched, FRAMES, secondTogether); });
    one.join();
    two.join();
    ASSERT_EQ(firstTogether.error, "");
    ASSERT_EQ(secondTogether.error, "");
    EXPECT_EQ(firstTogether.states, firstAlone.states);
    EXPECT_EQ(firstTogether.lines, firstAlone.lines);
    EXPECT_EQ(secondTogether.states, secondAlone.states);
    EXPECT_EQ(secondTogether.lines, secondAlone.lines);
    // The lines were drawn where they were asked for, and only there.
    EXPECT_NE(firstAlone.lines.back(), Fnv1aDigest().value());
    EXPECT_EQ(secondAlone.lines.back(), Fnv1aDigest().value());
  }
}
} // namespace
