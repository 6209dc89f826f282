#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ConstantSet.h"
#include "record/Scene.h"

// The scenes shared by the tests, the benchmarks and the runner: each built
// from a fixed seed, with the constants it runs under.
struct SceneSpec
{
  std::string name;
  Scene scene;
  std::string aiData; // the ai_data.xml the scene runs with ...
  bool visualize = false;
  ConstantSet constants; // ... and the constants it gives
};

// The constants the table's scenes run under; a scene changes the ones it
// varies.
struct SceneConstants : ConstantSet
{
  SceneConstants()
  {
    dangerTolerance = 0.5f;
    interestMaxDistance = 400.0f;
    obstacleMaxDistance = 120.0f;
    numberOfDirections = 16;
    unitsToSpawnOnClick = 5;
  }
};

// The ai_data.xml that gives these constants.
std::string makeAiData(const ConstantSet& constants);

// units, obstacles and interests spread uniformly over the 1200 x 700 world,
// every action in frame 1, positions from the seed.
Scene makeUniformScene(std::uint32_t seed, int units, int obstacles, int interests);

// crowd, dense, sparse, vis (see the README's benchmark section).
std::vector<SceneSpec> getSceneTable();
// One scene of the table by name; false when there is none.
bool findScene(const std::string& name, SceneSpec& spec);

// A small random scene with actions spread over the frames (placements,
// bursts, erases in every mode, resets) and random but sane constants.
SceneSpec makeRandomScene(std::uint32_t seed, std::int64_t frames);

// One scene of a seeded family that covers the ranges the steering meets:
// 1000-5000 units (some in bursts, the rest one by one), 10-500 obstacles,
// 5-500 points of interest, 8-64 directions, OBSTACLE_MAX_DISTANCE 60-400,
// INTEREST_MAX_DISTANCE 100-800, DANGER_TOLERANCE 0.1-0.9. Every action in
// frame 1, no visualisation; named "family-<seed>". The same seed gives the
// same scene on every machine.
// With spread, the scene "family-spread-<seed>": the same unit total,
// obstacles, points of interest and constants as "family-<seed>", but every
// unit placed alone, each at a point no other unit starts at.
SceneSpec makeFamilyScene(std::uint32_t seed, bool spread = false);
// The families the benchmark times and the equivalence tests compare: seeds
// 1 to FAMILY_SCENES, with bursts and spread.
constexpr std::uint32_t FAMILY_SCENES = 16;

// Makes folder a place to run a scene in: writes ai_data.xml and links
// assets/ to assetsFolder. False with a message on failure.
bool prepareRunFolder(const std::string& folder, const std::string& aiData, const std::string& assetsFolder,
                      std::string& error);
