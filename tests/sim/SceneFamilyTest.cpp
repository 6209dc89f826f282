#include <gtest/gtest.h>

#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "app/Game.h"
#include "config/ConstantFile.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"

namespace
{
// What one family scene holds, counted from its actions and read from its
// ai_data.xml the way the game reads the file.
struct FamilyFacts
{
  int units = 0;
  int bursts = 0;     // units actions with a count above 1
  int singles = 0;    // units actions with a count of 1
  int obstacles = 0;
  int interests = 0;
  int largestBurst = 0;
  bool allInFrameOne = true;
  bool allInsideTheWorld = true;
  bool onlyPlacements = true;
  std::map<std::string, float> floats;
  std::map<std::string, std::int32_t> ints;
};

FamilyFacts factsOf(const SceneSpec& spec)
{
  FamilyFacts facts;
  for (const SceneEntry& entry : spec.scene.actions)
  {
    const WorldCommand& command = entry.command;
    facts.allInFrameOne = facts.allInFrameOne && entry.frame == 1;
    facts.allInsideTheWorld = facts.allInsideTheWorld && command.pos.x >= 0.0f && command.pos.x < DISPLAY_WIDTH &&
                              command.pos.y >= 0.0f && command.pos.y < DISPLAY_HEIGHT;
    switch (command.kind)
    {
    case WorldCommand::PLACE_OBSTACLE:
      ++facts.obstacles;
      break;
    case WorldCommand::PLACE_INTEREST:
      ++facts.interests;
      break;
    case WorldCommand::PLACE_UNITS:
      facts.units += static_cast<int>(command.count);
      ++(command.count > 1 ? facts.bursts : facts.singles);
      facts.largestBurst = std::max(facts.largestBurst, static_cast<int>(command.count));
      break;
    default:
      facts.onlyPlacements = false;
    }
  }
  TempDir dir;
  const std::string path = (dir.path() / "ai_data.xml").string();
  std::ofstream(path) << spec.aiData;
  readConstantFile(path.c_str(), facts.floats, facts.ints);
  return facts;
}

template <typename T> T median(std::vector<T> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
} // namespace

// Every scene of the family keeps to its ranges, and over many seeds the
// family reaches both ends of every range, with counts spread evenly on a
// log scale (the median obstacle count near the geometric middle of 10 and
// 500, about 71, not the arithmetic 255).
TEST(SceneFamily, ScenesKeepToTheirRangesAndTogetherCoverThem)
{
  struct Range
  {
    const char* what;
    double low;
    double high;
    double lowestSeen = 1e30;
    double highestSeen = -1e30;
  };
  Range units{"units", 1000, 5000};
  Range obstacles{"obstacles", 10, 500};
  Range interests{"interests", 5, 500};
  Range directions{"NUMBER_OF_DIRECTIONS", 8, 64};
  Range obstacleRange{"OBSTACLE_MAX_DISTANCE", 60, 400};
  Range interestRange{"INTEREST_MAX_DISTANCE", 100, 800};
  Range tolerance{"DANGER_TOLERANCE", 0.1, 0.9};
  std::vector<int> obstacleCounts;
  std::vector<int> unitCounts;
  for (std::uint32_t seed = 1; seed <= 300; ++seed)
  {
    const SceneSpec spec = makeFamilyScene(seed);
    SCOPED_TRACE(spec.name);
    ASSERT_EQ(spec.name, "family-" + std::to_string(seed));
    EXPECT_FALSE(spec.visualize);
    const FamilyFacts facts = factsOf(spec);
    EXPECT_TRUE(facts.allInFrameOne);
    EXPECT_TRUE(facts.allInsideTheWorld);
    EXPECT_TRUE(facts.onlyPlacements);
    // Partly in bursts, partly one by one; a burst is what a click places.
    EXPECT_GE(facts.bursts, 1);
    EXPECT_GE(facts.singles, 1);
    EXPECT_LE(facts.largestBurst, 200);
    const std::pair<Range*, double> values[] = {
        {&units, facts.units},
        {&obstacles, facts.obstacles},
        {&interests, facts.interests},
        {&directions, facts.ints.at("NUMBER_OF_DIRECTIONS")},
        {&obstacleRange, facts.floats.at("OBSTACLE_MAX_DISTANCE")},
        {&interestRange, facts.floats.at("INTEREST_MAX_DISTANCE")},
        {&tolerance, facts.floats.at("DANGER_TOLERANCE")},
    };
    for (const auto& [range, value] : values)
    {
      EXPECT_GE(value, range->low - 1e-6) << range->what;
      EXPECT_LE(value, range->high + 1e-6) << range->what;
      range->lowestSeen = std::min(range->lowestSeen, value);
      range->highestSeen = std::max(range->highestSeen, value);
    }
    obstacleCounts.push_back(facts.obstacles);
    unitCounts.push_back(facts.units);
  }
  // Both ends of each range are reached to within a twentieth of its width
  // (of its log width for the counts).
  for (const Range* range : {&units, &obstacles, &interests})
  {
    const double step = std::pow(range->high / range->low, 0.05);
    EXPECT_LE(range->lowestSeen, range->low * step) << range->what;
    EXPECT_GE(range->highestSeen, range->high / step) << range->what;
  }
  for (const Range* range : {&directions, &obstacleRange, &interestRange, &tolerance})
  {
    const double step = (range->high - range->low) * 0.05;
    EXPECT_LE(range->lowestSeen, range->low + step) << range->what;
    EXPECT_GE(range->highestSeen, range->high - step) << range->what;
  }
  EXPECT_GT(median(obstacleCounts), 45);
  EXPECT_LT(median(obstacleCounts), 110);
  EXPECT_GT(median(unitCounts), 1800); // geometric middle: 2236
  EXPECT_LT(median(unitCounts), 2800);
}

// A seed names one scene: the same on every call, another for the next seed.
TEST(SceneFamily, ASeedGivesOneSceneAndNeighbouringSeedsDiffer)
{
  const SceneSpec first = makeFamilyScene(7);
  const SceneSpec again = makeFamilyScene(7);
  EXPECT_EQ(formatScene(first.scene), formatScene(again.scene));
  EXPECT_EQ(first.aiData, again.aiData);
  for (std::uint32_t seed : {0u, 6u, 8u})
  {
    const SceneSpec other = makeFamilyScene(seed);
    EXPECT_NE(formatScene(other.scene), formatScene(first.scene)) << seed;
    EXPECT_NE(other.aiData, first.aiData) << seed;
  }
}

// The burst scenes are what benchmarks were measured on and recorded runs
// were made from: a seed's scene text and constants must never change. Each
// row is the 64-bit FNV-1a digest and the length of the scene's text, its
// ai_data.xml appended, as the generator first wrote them.
TEST(SceneFamily, BurstScenesKeepTheirBytes)
{
  struct Pinned
  {
    std::uint32_t seed;
    std::uint64_t digest;
    std::size_t length;
  };
  const Pinned pinned[] = {
      {0u, 0xce6569e6cfa9758eull, 18063},  {1u, 0x24cd86f33cff5d79ull, 26808},
      {5u, 0x40bc82afa3cb2582ull, 10813},  {9u, 0x4d02fda17f7ce989ull, 27270},
      {14u, 0xde20b23c5f80fc6eull, 35045}, {16u, 0x6e3ca9369695e5eaull, 22400},
      {300u, 0x99dc7cb122684b59ull, 17174}, {4294967295u, 0x6b5d914b8adba07full, 20234},
  };
  for (const Pinned& pin : pinned)
  {
    const SceneSpec spec = makeFamilyScene(pin.seed);
    const std::string text = formatScene(spec.scene) + spec.aiData;
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (unsigned char c : text)
      digest = (digest ^ c) * 0x100000001b3ull;
    EXPECT_EQ(digest, pin.digest) << "seed " << pin.seed << std::hex << ": 0x" << digest;
    EXPECT_EQ(text.size(), pin.length) << "seed " << pin.seed;
  }
}

// A seed's spread scene is its burst scene with the units placed otherwise:
// the same obstacles and points of interest in the same order, the same
// constants and the same number of units, but every unit alone, no two at
// one point. Over the benchmark's seeds and a few far ones.
TEST(SceneFamily, SpreadScenesDifferFromTheBurstScenesOnlyInTheUnits)
{
  std::vector<std::uint32_t> seeds{0u, 300u, 4294967295u};
  for (std::uint32_t seed = 1; seed <= FAMILY_SCENES; ++seed)
    seeds.push_back(seed);
  for (std::uint32_t seed : seeds)
  {
    const SceneSpec bursts = makeFamilyScene(seed);
    const SceneSpec spread = makeFamilyScene(seed, true);
    SCOPED_TRACE(spread.name);
    EXPECT_EQ(spread.name, "family-spread-" + std::to_string(seed));
    EXPECT_FALSE(spread.visualize);
    EXPECT_EQ(spread.aiData, bursts.aiData);
    auto concerns = [](const SceneSpec& spec) {
      std::string text;
      for (const SceneEntry& entry : spec.scene.actions)
        if (entry.command.kind != WorldCommand::PLACE_UNITS)
          text += formatSceneEntry(entry) + "\n";
      return text;
    };
    EXPECT_EQ(concerns(spread), concerns(bursts));

    const FamilyFacts facts = factsOf(spread);
    EXPECT_EQ(facts.units, factsOf(bursts).units);
    EXPECT_EQ(facts.bursts, 0);
    EXPECT_EQ(facts.singles, facts.units);
    EXPECT_TRUE(facts.allInFrameOne);
    EXPECT_TRUE(facts.allInsideTheWorld);
    EXPECT_TRUE(facts.onlyPlacements);
    std::set<std::pair<float, float>> points;
    for (const SceneEntry& entry : spread.scene.actions)
      if (entry.command.kind == WorldCommand::PLACE_UNITS)
        points.emplace(entry.command.pos.x, entry.command.pos.y);
    EXPECT_EQ(points.size(), static_cast<std::size_t>(facts.units)) << "units share a point";

    const SceneSpec again = makeFamilyScene(seed, true);
    EXPECT_EQ(formatScene(again.scene), formatScene(spread.scene));
    EXPECT_EQ(again.aiData, spread.aiData);
  }
}

// The game holds everything the biggest scenes place: the unit and concern
// pools are not overrun, so no placement is silently dropped (nor one of the
// spread scene's placements of one unit each).
TEST(SceneFamily, TheGameHoldsEveryUnitAndConcernOfTheBiggestScenes)
{
  std::uint32_t mostUnits = 1;
  std::uint32_t mostConcerns = 1;
  int unitsThere = 0;
  int concernsThere = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed)
  {
    const FamilyFacts facts = factsOf(makeFamilyScene(seed));
    if (facts.units > unitsThere)
    {
      unitsThere = facts.units;
      mostUnits = seed;
    }
    if (facts.obstacles + facts.interests > concernsThere)
    {
      concernsThere = facts.obstacles + facts.interests;
      mostConcerns = seed;
    }
  }
  for (const auto& [seed, spread] : {std::pair{mostUnits, false}, std::pair{mostConcerns, false},
                                     std::pair{mostUnits, true}})
  {
    const SceneSpec spec = makeFamilyScene(seed, spread);
    SCOPED_TRACE(spec.name);
    const FamilyFacts facts = factsOf(spec);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(prepareRunFolder(dir.path().string(), spec.aiData, std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets",
                                 error))
        << error;
    ScopedChdir inside(dir.path());
    RunOptions options;
    SceneRunner runner(spec.scene, options);
    ASSERT_TRUE(runner.start(error)) << error;
    runner.runFrame(1);
    EXPECT_EQ(runner.getWorld()->getUnitManager()->getUnitCount(), static_cast<unsigned int>(facts.units));
    EXPECT_EQ(runner.getWorld()->getConcernManager()->getObstacles().size(), static_cast<std::size_t>(facts.obstacles));
    EXPECT_EQ(runner.getWorld()->getConcernManager()->getInterests().size(), static_cast<std::size_t>(facts.interests));
  }
}
