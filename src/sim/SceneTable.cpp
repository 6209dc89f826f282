#include "sim/SceneTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Game.h"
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

private:
  std::uint32_t mState;
};

SceneAction place(SceneAction::Kind kind, float x, float y, std::int64_t frame = 1, std::int64_t count = 0)
{
  SceneAction action;
  action.kind = kind;
  action.x = x;
  action.y = y;
  action.frame = frame;
  action.count = count;
  return action;
}
} // namespace

std::string makeAiData(const SceneConstants& c)
{
  char text[512];
  std::snprintf(text, sizeof(text),
                "<?xml version=\"1.0\"?>\n<ai_data>\n"
                "  <floats DANGER_TOLERANCE=\"%.9g\" OBSTACLE_MAX_DISTANCE=\"%.9g\" INTEREST_MAX_DISTANCE=\"%.9g\"/>\n"
                "  <ints NUMBER_OF_DIRECTIONS=\"%d\" UNITS_TO_SPAWN_ON_CLICK=\"%d\"/>\n"
                "</ai_data>\n",
                static_cast<double>(c.dangerTolerance), static_cast<double>(c.obstacleMaxDistance),
                static_cast<double>(c.interestMaxDistance), c.directions, c.unitsPerClick);
  return text;
}

Scene makeUniformScene(std::uint32_t seed, int units, int obstacles, int interests)
{
  Random random(seed);
  Scene scene;
  for (int i = 0; i < obstacles; ++i)
    scene.actions.push_back(place(SceneAction::OBSTACLE, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));
  for (int i = 0; i < interests; ++i)
    scene.actions.push_back(place(SceneAction::INTEREST, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT)));
  for (int i = 0; i < units; ++i)
    scene.actions.push_back(
        place(SceneAction::UNITS, random.coordinate(DISPLAY_WIDTH), random.coordinate(DISPLAY_HEIGHT), 1, 1));
  return scene;
}

std::vector<SceneSpec> getSceneTable()
{
  const std::string constants = makeAiData(SceneConstants());
  std::vector<SceneSpec> table;
  table.push_back(SceneSpec{"crowd", makeUniformScene(1, 5000, 100, 50), constants, false});
  table.push_back(SceneSpec{"dense", makeUniformScene(2, 2000, 500, 500), constants, false});
  table.push_back(SceneSpec{"sparse", makeUniformScene(3, 5000, 10, 5), constants, false});
  // The first 1000 units of crowd, with the visualisation on.
  table.push_back(SceneSpec{"vis", makeUniformScene(1, 1000, 100, 50), constants, true});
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
  constants.directions = 1 + random.below(32);
  constants.dangerTolerance = static_cast<float>(random.below(100)) / 100.0f;
  constants.obstacleMaxDistance = static_cast<float>(20 + random.below(300));
  constants.interestMaxDistance = static_cast<float>(random.below(2) ? 6 + random.below(600) : 400);
  spec.aiData = makeAiData(constants);
  spec.visualize = random.below(2) == 1;

  const int actions = 10 + random.below(40);
  for (int i = 0; i < actions; ++i)
  {
    const std::int64_t frame = random.below(4) == 0 ? 1 : 1 + random.below(static_cast<int>(frames));
    const float x = random.coordinate(DISPLAY_WIDTH + 100) - 50.0f;
    const float y = random.coordinate(DISPLAY_HEIGHT + 100) - 50.0f;
    const int what = random.below(20);
    if (what < 6)
      spec.scene.actions.push_back(place(SceneAction::OBSTACLE, x, y, frame));
    else if (what < 10)
      spec.scene.actions.push_back(place(SceneAction::INTEREST, x, y, frame));
    else if (what < 16)
      spec.scene.actions.push_back(place(SceneAction::UNITS, x, y, frame, 1 + random.below(40)));
    else if (what < 19)
    {
      SceneAction erase = place(SceneAction::ERASE, x, y, frame);
      erase.mode = random.below(NUM_DELETE_MODES);
      spec.scene.actions.push_back(erase);
    }
    else
      spec.scene.actions.push_back(place(SceneAction::RESET, 0.0f, 0.0f, frame));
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
