#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// A scripted scene for the headless runner, the benchmarks and the tests:
// one action per line, each performed at the start of a given frame.
//
//   obstacle X Y          one obstacle with its top-left corner at (X, Y)
//   interest X Y          one point of interest
//   units X Y COUNT       COUNT units at (X, Y), facing 0
//   erase X Y MODE        erase at (X, Y); MODE is ALL, UNITS, ALL_CONCERNS,
//                         OBSTACLES or INTERESTS
//   reset                 remove every unit and concern
//   at F ACTION ...       perform ACTION at the start of frame F (1-based);
//                         without "at" an action happens in frame 1
//
// "#" starts a comment; blank lines are ignored. Actions of one frame happen
// in file order.
struct SceneAction
{
  enum Kind
  {
    OBSTACLE,
    INTEREST,
    UNITS,
    ERASE,
    RESET
  };

  std::int64_t frame = 1;
  Kind kind = RESET;
  float x = 0.0f;
  float y = 0.0f;
  std::int64_t count = 0; // UNITS
  int mode = 0;           // ERASE: a DeleteMode value
};

struct Scene
{
  std::vector<SceneAction> actions; // in file order
};

// Parses a scene. On failure returns false and sets error to
// "NAME:LINE: what is wrong"; the scene is then left empty.
bool parseScene(std::istream& in, const std::string& name, Scene& scene, std::string& error);
bool loadSceneFile(const std::string& path, Scene& scene, std::string& error);
// The scene as text that parseScene reads back to the same actions.
std::string formatScene(const Scene& scene);
