#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConstantFile.h"
#include "config/ConstantTable.h"
#include "config/GlobalConstantManager.h"
#include "record/Scene.h"
#include "record/SessionRecorder.h"
#include "sim/SceneTable.h"
#include "steering/DirectionSet.h"
#include "steering/SteadyChoice.h"
#include "support/TempDir.h"

// Every list of the constants walks config/ConstantTable.h: these tests carry
// sets of awkward values through each of them and back, with every constant
// given a value of its own so that two entries on one member, or a format
// that swaps two constants, cannot pass.
namespace
{
float bits(std::uint32_t pattern)
{
  float value = 0.0f;
  std::memcpy(&value, &pattern, sizeof(value));
  return value;
}

ConstantSet set(float danger, float interest, float obstacle, std::int32_t directions, std::int32_t units)
{
  ConstantSet c;
  c.dangerTolerance = danger;
  c.interestMaxDistance = interest;
  c.obstacleMaxDistance = obstacle;
  c.numberOfDirections = directions;
  c.unitsToSpawnOnClick = units;
  return c;
}

const float INF = std::numeric_limits<float>::infinity();
const float NAN_F = std::numeric_limits<float>::quiet_NaN();
const std::int32_t INT_LOW = std::numeric_limits<std::int32_t>::min();
const std::int32_t INT_HIGH = std::numeric_limits<std::int32_t>::max();

// Sets whose every value a scene's text gives back exactly (the default NaN
// of either sign; other NaN payloads read back as the default one).
const ConstantSet TEXT_SETS[] = {
    set(0.3f, 400.0f, 160.0f, 16, 5),
    set(NAN_F, INF, -INF, INT_LOW, INT_HIGH),
    set(-NAN_F, -FLT_MAX, FLT_MAX, INT_HIGH, INT_LOW),
    set(-0.0f, std::numeric_limits<float>::denorm_min(), -0.1f, -1, 0),
    set(0.1f, FLT_MIN, -7.5e-39f, 0, -2),
};

std::string scrutinise(const ConstantSet& c)
{
  std::ostringstream out;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
      out << entry.name << '=' << c.*entry.intMember << ' ';
    else
    {
      std::uint32_t pattern = 0;
      const float value = c.*entry.floatMember;
      std::memcpy(&pattern, &value, sizeof(pattern));
      out << entry.name << "=0x" << std::hex << pattern << std::dec << ' ';
    }
  }
  return out.str();
}

std::string sceneLine(const ConstantSet& c)
{
  Scene scene;
  scene.actions.push_back(SceneEntry{1, WorldCommand::takeConstants(c)});
  return formatScene(scene);
}

} // namespace

TEST(ConstantTable, EveryMemberOnceAndEveryNameOnce)
{
  // Changing one constant changes the set, and only that constant's value.
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    ConstantSet changed;
    if (entry.isInt())
      changed.*entry.intMember = 7;
    else
      changed.*entry.floatMember = 7.0f;
    EXPECT_FALSE(changed == ConstantSet()) << entry.name;
    int differing = 0;
    for (const ConstantEntry& other : CONSTANT_TABLE)
      differing += other.isInt() ? changed.*other.intMember != 0 : changed.*other.floatMember != 0.0f;
    EXPECT_EQ(differing, 1) << entry.name << " shares its member";
    EXPECT_EQ(findConstant(entry.name), &entry);
  }
  EXPECT_EQ(sizeof(ConstantSet), CONSTANT_COUNT * 4) << "a member of ConstantSet is missing from the table";
  EXPECT_EQ(findConstant("DANGER_TOLERANCE_"), nullptr);
  EXPECT_EQ(findConstant(std::string("DANGER_TOLERANCE\0x", 18)), nullptr) << "the whole name counts";
}

TEST(ConstantTable, TheFormatsKeepTheirBytes)
{
  EXPECT_EQ(sceneLine(set(0.3f, 400.0f, -INF, INT_LOW, 5)),
            "constants DANGER_TOLERANCE=0.300000012 INTEREST_MAX_DISTANCE=400 OBSTACLE_MAX_DISTANCE=-inf "
            "NUMBER_OF_DIRECTIONS=-2147483648 UNITS_TO_SPAWN_ON_CLICK=5\n");
  EXPECT_EQ(makeAiData(SceneConstants()),
            "<?xml version=\"1.0\"?>\n<ai_data>\n"
            "  <floats DANGER_TOLERANCE=\"0.5\" OBSTACLE_MAX_DISTANCE=\"120\" INTEREST_MAX_DISTANCE=\"400\"/>\n"
            "  <ints NUMBER_OF_DIRECTIONS=\"16\" UNITS_TO_SPAWN_ON_CLICK=\"5\"/>\n"
            "</ai_data>\n");
  std::istringstream in("constants DANGER_TOLERANCE=1 INTEREST_MAX_DISTANCE=1 OBSTACLE_MAX_DISTANCE=1 "
                        "NUMBER_OF_DIRECTIONS=1 SPEED=1\n");
  Scene scene;
  std::string error;
  EXPECT_FALSE(parseScene(in, "t", scene, error));
  EXPECT_EQ(error, "t:1: expected NAME=VALUE with one of the five constants, not 'SPEED=1'");
}

TEST(ConstantTable, ASetReadsBackFromTheSceneText)
{
  for (const ConstantSet& c : TEXT_SETS)
  {
    const std::string text = sceneLine(c);
    std::istringstream in(text);
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseScene(in, "t", scene, error)) << error;
    ASSERT_EQ(scene.actions.size(), 1u) << text;
    EXPECT_EQ(scrutinise(scene.actions[0].command.constants), scrutinise(c)) << text;
    EXPECT_EQ(formatScene(scene), text);
  }
  // Any order of the names reads the same.
  std::istringstream in("constants UNITS_TO_SPAWN_ON_CLICK=-2147483648 OBSTACLE_MAX_DISTANCE=-inf "
                        "NUMBER_OF_DIRECTIONS=2147483647 INTEREST_MAX_DISTANCE=inf DANGER_TOLERANCE=nan\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(parseScene(in, "t", scene, error)) << error;
  EXPECT_EQ(scrutinise(scene.actions[0].command.constants), scrutinise(set(NAN_F, INF, -INF, INT_HIGH, INT_LOW)));
}

TEST(ConstantTable, ASetReadsBackFromTheRecordingBitForBit)
{
  SessionRecorder recorder;
  // The recording is scene text, which carries every value ai_data.xml can
  // give (its reader gives NaNs without a payload, of either sign).
  const std::vector<ConstantSet> sets(std::begin(TEXT_SETS), std::end(TEXT_SETS));
  for (const ConstantSet& c : sets)
    recorder.onCommand(WorldCommand::takeConstants(c));
  Scene scene;
  std::string error;
  ASSERT_TRUE(recorder.toScene(scene, error)) << error;
  ASSERT_EQ(scene.actions.size(), sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i)
  {
    EXPECT_EQ(scene.actions[i].command.kind, WorldCommand::CONSTANTS);
    EXPECT_EQ(scrutinise(scene.actions[i].command.constants), scrutinise(sets[i])) << i;
    EXPECT_TRUE(scene.actions[i].command.constants == sets[i]) << i;
  }
}

// The optional constants: a text names one only when it is not +0 (off), so
// that a text without them reads as before they existed; when it names one,
// the value reads back bit for bit, the int ones too.
TEST(ConstantTable, OptionalConstantsAreWrittenOnlyWhenOnAndReadBack)
{
  struct Case
  {
    const char* what;
    float separation;
    float memory;
    std::int32_t subslot;
    const char* tail; // what the scene line gives after the five
  };
  const Case cases[] = {
      {"all off", 0.0f, 0.0f, 0, ""},
      {"memory and sub-slot", 0.0f, 0.75f, 1, " MAP_MEMORY=0.75 SUBSLOT_STEERING=1"},
      {"a negative zero is not off", -0.0f, 0.0f, 0, " SEPARATION_DISTANCE=-0"},
      {"odd values", 20.0f, NAN_F, -3, " SEPARATION_DISTANCE=20 MAP_MEMORY=nan SUBSLOT_STEERING=-3"},
  };
  for (const Case& c : cases)
  {
    ConstantSet constants = set(0.3f, 400.0f, 160.0f, 16, 5);
    constants.separationDistance = c.separation;
    constants.mapMemory = c.memory;
    constants.subslotSteering = c.subslot;
    const std::string text = sceneLine(constants);
    EXPECT_EQ(text, std::string("constants DANGER_TOLERANCE=0.300000012 INTEREST_MAX_DISTANCE=400 "
                                "OBSTACLE_MAX_DISTANCE=160 NUMBER_OF_DIRECTIONS=16 UNITS_TO_SPAWN_ON_CLICK=5") +
                        c.tail + "\n")
        << c.what;
    std::istringstream in(text);
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseScene(in, "t", scene, error)) << c.what << ": " << error;
    EXPECT_EQ(scrutinise(scene.actions[0].command.constants), scrutinise(constants)) << c.what;

    // The scene table's ai_data.xml, read back by the file's reader.
    TempDir dir;
    const std::string path = (dir.path() / "ai_data.xml").string();
    {
      std::ofstream out(path);
      out << makeAiData(constants);
    }
    ConstantSet loaded;
    ASSERT_TRUE(GlobalConstantManager::loadValues(path.c_str(), {}, loaded)) << c.what;
    EXPECT_EQ(scrutinise(loaded), scrutinise(constants)) << c.what;
  }
}

TEST(ConstantTable, TheStoreGivesBackTheSetItWasGiven)
{
  std::vector<ConstantSet> sets(std::begin(TEXT_SETS), std::end(TEXT_SETS));
  sets.push_back(set(bits(0x7FC12345u), bits(0xFFA00001u), bits(0x00000001u), INT_LOW, INT_HIGH));
  for (const ConstantSet& c : sets)
  {
    GlobalConstantManager::resetForTesting(std::string(), false);
    GlobalConstantManager::installValues(c);
    // What a world takes from the store is the set given, once per install.
    ConstantSet taken;
    unsigned int generation = ~0u;
    ASSERT_TRUE(GlobalConstantManager::takeValues(taken, generation));
    EXPECT_EQ(scrutinise(taken), scrutinise(c));
    EXPECT_FALSE(GlobalConstantManager::takeValues(taken, generation));
    for (const ConstantEntry& entry : CONSTANT_TABLE)
    {
      if (entry.isInt())
        EXPECT_EQ(GlobalConstantManager::getInt(entry.name), c.*entry.intMember) << entry.name;
      else
      {
        const float read = GlobalConstantManager::getFloat(entry.name);
        EXPECT_EQ(std::memcmp(&read, &(c.*entry.floatMember), sizeof(float)), 0) << entry.name;
      }
    }
  }
  GlobalConstantManager::resetForTesting();
}

// The tuning panel draws its sliders from the table, so these are the ranges
// a user sees; a range changed by accident changes the panel.
TEST(ConstantTable, EverySliderKeepsItsRange)
{
  const struct
  {
    const char* name;
    float low;
    float high;
  } ranges[] = {
      {"DANGER_TOLERANCE", 0.0f, 1.0f},        {"INTEREST_MAX_DISTANCE", 0.0f, 1200.0f},
      {"OBSTACLE_MAX_DISTANCE", 0.0f, 600.0f}, {"NUMBER_OF_DIRECTIONS", 1.0f, 64.0f},
      {"UNITS_TO_SPAWN_ON_CLICK", 0.0f, 50.0f}, {"SEPARATION_DISTANCE", 0.0f, 100.0f},
      {"NEIGHBOUR_DISTANCE", 0.0f, 200.0f},    {"ALIGNMENT_WEIGHT", 0.0f, 1.0f},
      {"COHESION_WEIGHT", 0.0f, 1.0f},        {"MAP_MEMORY", 0.0f, 1.0f},
      {"SUBSLOT_STEERING", 0.0f, 1.0f},
  };
  for (const auto& range : ranges)
  {
    const ConstantEntry* entry = findConstant(range.name);
    ASSERT_NE(entry, nullptr) << range.name;
    EXPECT_EQ(entry->slider.low, range.low) << range.name;
    EXPECT_EQ(entry->slider.high, range.high) << range.name;
  }
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    EXPECT_TRUE(std::any_of(std::begin(ranges), std::end(ranges),
                            [&](const auto& range) { return std::string(range.name) == entry.name; }))
        << entry.name << " has a slider whose range no one chose here";
}

// The table's static_assert is only as good as the check it runs: each of
// these entries would give a slider the panel cannot draw, or one that writes
// values the program then cuts.
TEST(ConstantTable, TheSanityCheckRefusesBrokenEntries)
{
  const float NAN_RANGE = std::numeric_limits<float>::quiet_NaN();
  ConstantEntry floatWithLimits{"F", &ConstantSet::dangerTolerance, {0.0f, 1.0f}};
  floatWithLimits.limits = IntLimits{0, 1};
  const struct
  {
    const char* what;
    ConstantEntry entry;
    bool sane;
  } cases[] = {
      {"a float slider", {"F", &ConstantSet::dangerTolerance, {0.0f, 1.0f}}, true},
      {"an int slider", {"I", &ConstantSet::unitsToSpawnOnClick, {0.0f, 50.0f}}, true},
      {"an int slider within its limits", {"I", &ConstantSet::numberOfDirections, {1.0f, 64.0f}, {0, 1024}}, true},
      {"an int slider as wide as its limits", {"I", &ConstantSet::numberOfDirections, {0.0f, 1024.0f}, {0, 1024}},
       true},
      {"an empty slider", {"F", &ConstantSet::dangerTolerance, {1.0f, 1.0f}}, false},
      {"a reversed slider", {"F", &ConstantSet::dangerTolerance, {600.0f, 0.0f}}, false},
      {"a NaN end", {"F", &ConstantSet::dangerTolerance, {NAN_RANGE, 1.0f}}, false},
      {"a NaN end", {"F", &ConstantSet::dangerTolerance, {0.0f, NAN_RANGE}}, false},
      {"an infinite end", {"F", &ConstantSet::dangerTolerance, {0.0f, std::numeric_limits<float>::infinity()}}, false},
      {"an infinite end", {"F", &ConstantSet::dangerTolerance, {-std::numeric_limits<float>::infinity(), 0.0f}}, false},
      {"limits on a float", floatWithLimits, false},
      {"a fractional int slider", {"I", &ConstantSet::unitsToSpawnOnClick, {0.5f, 50.0f}}, false},
      {"a fractional int slider", {"I", &ConstantSet::unitsToSpawnOnClick, {0.0f, 49.5f}}, false},
      {"an int slider below its limits", {"I", &ConstantSet::numberOfDirections, {-1.0f, 64.0f}, {0, 1024}}, false},
      {"an int slider above its limits", {"I", &ConstantSet::numberOfDirections, {1.0f, 1025.0f}, {0, 1024}}, false},
      {"an int slider past 32 bits", {"I", &ConstantSet::unitsToSpawnOnClick, {0.0f, 2147483648.0f}}, false},
      {"empty limits", {"I", &ConstantSet::numberOfDirections, {1.0f, 2.0f}, {5, 5}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isSaneConstant(c.entry), c.sane) << c.what;
}

namespace
{
// The value the program goes on with after it read an int constant: the
// direction count is cut where the direction set is built; the others are
// used as the file's reader gives them.
std::int64_t directionsBuilt(std::int32_t value)
{
  buildDirectionsFromConstant(value);
  const std::int64_t built = gNumDirections;
  buildDirections(0);
  return built;
}
std::int64_t asRead(std::int32_t value) { return value; }
// Sub-slot steering is on for a value above 0, as for 1.
std::int64_t subslotUsed(std::int32_t value)
{
  ConstantSet constants;
  constants.subslotSteering = value;
  return SteadyChoice::of(constants).subslot ? 1 : 0;
}

const struct
{
  std::int32_t ConstantSet::*member;
  std::int64_t (*use)(std::int32_t);
} INT_USES[] = {
    {&ConstantSet::numberOfDirections, directionsBuilt},
    {&ConstantSet::unitsToSpawnOnClick, asRead},
    {&ConstantSet::subslotSteering, subslotUsed},
};
} // namespace

// An int constant's value, as the file gives it, is used cut to the table's
// limits: limits the program does not keep (or keeps other than the table
// says) fail here, as does a constant whose use is not listed above.
TEST(ConstantTable, IntValuesAreUsedWithinTheTableLimits)
{
  EXPECT_EQ(constantOf(&ConstantSet::numberOfDirections).limits.high, static_cast<std::int32_t>(MAX_DIRECTIONS));
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (!entry.isInt())
      continue;
    const auto* use = std::find_if(std::begin(INT_USES), std::end(INT_USES),
                                   [&](const auto& u) { return u.member == entry.intMember; });
    ASSERT_NE(use, std::end(INT_USES)) << entry.name << ": how does the program use it?";
    const std::int64_t low = entry.limits.low;
    const std::int64_t high = entry.limits.high;
    for (std::int64_t value : {std::int64_t(-99999999999), std::int64_t(INT32_MIN), low - 1, low, low + 1, high - 1,
                               high, high + 1, std::int64_t(INT32_MAX), std::int64_t(99999999999)})
    {
      const std::string text = std::to_string(value);
      EXPECT_EQ(use->use(readConstantInt(text.c_str())), std::clamp(value, low, high)) << entry.name << "=" << text;
    }
  }
}
