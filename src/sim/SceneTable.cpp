#include "sim/SceneTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Game.h"
#include "config/ConstantTable.h"
#include "messaging/InteractionModes.h"

namespace
{
// xorshift32: the same numbers on every platform, unlike the standard
// distributions.
class Random
{
public:
  explicit Random(std::uint32_t seed) : mState(seed != 0 ? seed : 0x9E3779B9u) {}
  std::uint32_t next()
  {
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return mState;
  }
  // Whole pixels in [0, limit).
  float coordinate(int limit) { return static_cast<float>(next() % static_cast<std::uint32_t>(limit)); }
  int below(int limit) { return static_cast<int>(next() % static_cast<std::uint32_t>(limit)); }
  // Uniform in [low, high].
  int between(int low, int high) { return low + below(high - low + 1); }
  // In [low, high], log-uniform: each doubling of the value is about as
  // likely as any other. Computed as low * ((high + 1) / low)^(k / 65536)
  // with k uniform in [0, 65536), from square roots and products only,
  // which every IEEE machine rounds alike (std::pow and std::log need not).
  int logUniform(int low, int high)
  {
    const std::uint32_t k = next() >> 16;
    double root = static_cast<double>(high + 1) / static_cast<double>(low);
    double value = static_cast<double>(low);
    for (int bit = 15; bit >= 0; --bit)
    {
      root = std::sqrt(root); // ratio^(2^(bit - 16))
      if ((k >> bit) & 1u)
        value *= root;
    }
    return std::min(high, std::max(low, static_cast<int>(value)));
  }

private:
  std::uint32_t mState;
};

SceneEntry place(WorldCommand::Kind kind, float x, float y, std::int64_t frame = 1, std::int64_t count = 0)
{
  SceneEntry entry;
  entry.frame = frame;
  entry.command.kind = kind;
  entry.command.pos = Vector2D(x, y);
  entry.command.count = count;
  return entry;
}
} // namespace

std::string makeAiData(const ConstantSet& c)
{
  // The file's order: DANGER_TOLERANCE, OBSTACLE_MAX_DISTANCE and
  // INTEREST_MAX_DISTANCE first, then the others in table order.
  const std::vector<const ConstantEntry*> order = constantsInOrder(
      {&constantOf(&ConstantSet::dangerTolerance), &constantOf(&ConstantSet::obstacleMaxDistance)});
  auto attributes = [&](bool ints) {
    std::string text;
    char value[64];
    for (const ConstantEntry* entry : order)
    {
      if (entry->isInt() != ints || isLeftOut(*entry, c))
        continue;
      if (ints)
        std::snprintf(value, sizeof(value), "%d", static_cast<int>(c.*entry->intMember));
      else
        std::snprintf(value, sizeof(value), "%.9g", static_cast<double>(c.*entry->floatMember));
      text += std::string(" ") + entry->name + "=\"" + value + "\"";
    }
    return text;
  };
  return "<?xml version=\"1.0\"?>\n<ai_data>\n  <floats" + attributes(false) + "/>\n  <ints" + attributes(true) +
         "/>\n</ai_data>\n";
}

Scene makeUniformScene(std::uint32_t seed, int units, int obstacles, int interests)
{
  Random random(seed);
  Scene scene;
  for (int i = 0; i < obstacles; ++i)
    scene.actions.push_back(
        place(WorldCommand::PLACE_OBSTACLE, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));
  for (int i = 0; i < interests; ++i)
    scene.actions.push_back(
        place(WorldCommand::PLACE_INTEREST, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));
  for (int i = 0; i < units; ++i)
    scene.actions.push_back(
        place(WorldCommand::PLACE_UNITS, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT), 1, 1));
  return scene;
}

std::vector<SceneSpec> getSceneTable()
{
  const SceneConstants values;
  const std::string constants = makeAiData(values);
  std::vector<SceneSpec> table;
  table.push_back(SceneSpec{"crowd", makeUniformScene(1, 5000, 100, 50), constants, false, values});
  table.push_back(SceneSpec{"dense", makeUniformScene(2, 2000, 500, 500), constants, false, values});
  table.push_back(SceneSpec{"sparse", makeUniformScene(3, 5000, 10, 5), constants, false, values});
  // The first 1000 units of crowd, with the visualisation on.
  table.push_back(SceneSpec{"vis", makeUniformScene(1, 1000, 100, 50), constants, true, values});
  return table;
}

bool findScene(const std::string& name, SceneSpec& spec)
{
  for (SceneSpec& candidate : getSceneTable())
  {
    if (candidate.name == name)
    {
      spec = std::move(candidate);
      return true;
    }
  }
  return false;
}

SceneSpec makeRandomScene(std::uint32_t seed, std::int64_t frames)
{
  Random random(seed);
  SceneSpec spec;
  spec.name = "random-" + std::to_string(seed);
  SceneConstants constants;
  constants.numberOfDirections = 1 + random.below(32);
  constants.dangerTolerance = static_cast<float>(random.below(100)) / 100.0f;
  constants.obstacleMaxDistance = static_cast<float>(20 + random.below(300));
  constants.interestMaxDistance = static_cast<float>(random.below(2) ? 6 + random.below(600) : 400);
  spec.aiData = makeAiData(constants);
  spec.constants = constants;
  spec.visualize = random.below(2) == 1;

  const int actions = 10 + random.below(40);
  for (int i = 0; i < actions; ++i)
  {
    const std::int64_t frame = random.below(4) == 0 ? 1 : 1 + random.below(static_cast<int>(frames));
    const float x = random.coordinate(DISPLAY_WIDTH + 100) - 50.0f;
    const float y = random.coordinate(DISPLAY_HEIGHT + 100) - 50.0f;
    const int what = random.below(20);
    if (what < 6)
      spec.scene.actions.push_back(place(WorldCommand::PLACE_OBSTACLE, x, y, frame));
    else if (what < 10)
      spec.scene.actions.push_back(place(WorldCommand::PLACE_INTEREST, x, y, frame));
    else if (what < 16)
      spec.scene.actions.push_back(place(WorldCommand::PLACE_UNITS, x, y, frame, 1 + random.below(40)));
    else if (what < 19)
    {
      SceneEntry erase = place(WorldCommand::ERASE, x, y, frame);
      erase.command.mode = random.below(NUM_DELETE_MODES);
      spec.scene.actions.push_back(erase);
    }
    else
      spec.scene.actions.push_back(place(WorldCommand::RESET, 0.0f, 0.0f, frame));
  }
  return spec;
}

namespace
{
// Neighbouring seeds give xorshift states that differ in a few low bits, and
// their first numbers are then small and alike; a bijective mix of the seed
// (MurmurHash3's finaliser) spreads them over the whole range.
std::uint32_t mixSeed(std::uint32_t seed)
{
  std::uint32_t h = seed + 0x7F4A7C15u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}
} // namespace

SceneSpec makeFamilyScene(std::uint32_t seed, bool spread)
{
  // Both variants of a seed draw the same numbers up to the units, so that
  // they differ only in how the units are placed.
  Random random(mixSeed(seed));
  SceneSpec spec;
  spec.name = (spread ? "family-spread-" : "family-") + std::to_string(seed);
  spec.visualize = false;

  // The counts are drawn log-uniformly, so that a scene with 10 obstacles is
  // as likely as one with 500 and sparse and dense scenes both come up; the
  // constants uniformly over their ranges.
  const int units = random.logUniform(1000, 5000);
  const int obstacles = random.logUniform(10, 500);
  const int interests = random.logUniform(5, 500);
  SceneConstants constants;
  constants.numberOfDirections = random.between(8, 64);
  constants.obstacleMaxDistance = static_cast<float>(random.between(60, 400));
  constants.interestMaxDistance = static_cast<float>(random.between(100, 800));
  constants.dangerTolerance = static_cast<float>(random.between(10, 90)) / 100.0f;
  spec.aiData = makeAiData(constants);
  spec.constants = constants;

  for (int i = 0; i < obstacles; ++i)
    spec.scene.actions.push_back(
        place(WorldCommand::PLACE_OBSTACLE, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));
  for (int i = 0; i < interests; ++i)
    spec.scene.actions.push_back(
        place(WorldCommand::PLACE_INTEREST, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));

  if (spread)
  {
    // Every unit alone at a whole-pixel point of its own: a point already
    // taken is drawn again (at most 5000 of the world's 840,000 points are
    // taken, so a redraw is rare and the loop ends).
    std::vector<bool> taken(static_cast<std::size_t>(DISPLAY_WIDTH) * DISPLAY_HEIGHT, false);
    for (int i = 0; i < units; ++i)
    {
      int x = 0;
      int y = 0;
      do
      {
        x = random.below(DISPLAY_WIDTH);
        y = random.below(DISPLAY_HEIGHT);
      } while (taken[static_cast<std::size_t>(y) * DISPLAY_WIDTH + static_cast<std::size_t>(x)]);
      taken[static_cast<std::size_t>(y) * DISPLAY_WIDTH + static_cast<std::size_t>(x)] = true;
      spec.scene.actions.push_back(
          place(WorldCommand::PLACE_UNITS, static_cast<float>(x), static_cast<float>(y), 1, 1));
    }
    return spec;
  }

  // A fifth to four fifths of the units come in bursts of 2 to 200, as a
  // click in unit mode places them: every unit of a burst at the same point
  // (they part only where the steering parts them, which for equal units at
  // one point is never). The rest come one by one, each at a place of its
  // own. Bursts and single units are interleaved in random order.
  std::vector<int> bursts;
  int burstUnits = units * random.between(20, 80) / 100;
  while (burstUnits > 0)
  {
    int size = std::min(burstUnits, random.between(2, 200));
    if (burstUnits - size == 1) // no burst of one
      size += size < 200 ? 1 : -1;
    bursts.push_back(size);
    burstUnits -= size;
  }
  std::size_t burstsLeft = bursts.size();
  std::size_t singlesLeft = static_cast<std::size_t>(units);
  for (int size : bursts)
    singlesLeft -= static_cast<std::size_t>(size);
  while (burstsLeft + singlesLeft > 0)
  {
    const bool burst =
        static_cast<std::size_t>(random.below(static_cast<int>(burstsLeft + singlesLeft))) < burstsLeft;
    const std::int64_t count = burst ? bursts[bursts.size() - burstsLeft] : 1;
    (burst ? burstsLeft : singlesLeft) -= 1;
    spec.scene.actions.push_back(place(WorldCommand::PLACE_UNITS, random.coordinate(DISPLAY_WIDTH),
                                       random.coordinate(DISPLAY_HEIGHT), 1, count));
  }
  return spec;
}

bool prepareRunFolder(const std::string& folder, const std::string& aiData, const std::string& assetsFolder,
                      std::string& error)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
  {
    error = folder + ": " + ec.message();
    return false;
  }
  {
    std::ofstream out(fs::path(folder) / "ai_data.xml", std::ios::trunc);
    out << aiData;
    if (!out)
    {
      error = folder + "/ai_data.xml: cannot write";
      return false;
    }
  }
  const fs::path link = fs::path(folder) / "assets";
  if (!fs::exists(link))
  {
    fs::create_directory_symlink(fs::absolute(assetsFolder), link, ec);
    if (ec)
    {
      error = link.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}
