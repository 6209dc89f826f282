#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "config/ConstantSet.h"
#include "world/WorldCommand.h"

// A scripted scene for the headless runner, the benchmarks and the tests, and
// what the program saves of a session: one action per line, each performed at
// the start of a given frame (before that frame's world update).
//
//   obstacle X Y          one obstacle with its top-left corner at (X, Y)
//   interest X Y          one point of interest
//   units X Y COUNT       COUNT units at (X, Y), facing 0
//   erase X Y MODE        erase at (X, Y); MODE is ALL, UNITS, ALL_CONCERNS,
//                         OBSTACLES or INTERESTS
//   reset                 remove every unit and concern
//   dt SECONDS            the time step of this frame's update and of every
//                         later one until the next "dt" (0 to 3600)
//   constants NAME=VALUE x5   the five tuning constants, as a load of
//                         ai_data.xml sets them, from here on (all five names,
//                         each once, any order)
//   refresh               push the constants into the steering, as a reload does
//   delete_units_randomly DRAWS   delete every unit in random order, DRAWS
//                         being how many random numbers the process had drawn
//                         for it before
//   at F ACTION ...       perform ACTION at the start of frame F (1-based);
//                         without "at" an action happens in frame 1
//   frames N              run N frames (no "at"); actions "at N+1" then run
//                         after the last update, without an update of their own
//
// "#" starts a comment; blank lines are ignored. Actions of one frame happen
// in file order. A "frames" line may come more than once; the last one counts.
//
// A session journal (what the program appends while a session goes) is a
// scene whose first line starts with JOURNAL_MARK. It is written a few lines
// at a time, so a crash or a kill can cut its last line in the middle: in a
// journal, a last line without its line end is that cut, and the scene ends
// before it (Scene::cutLine says where). Everywhere else, and in any other
// scene, a bad line is an error.
struct SceneAction
{
  enum Kind
  {
    OBSTACLE,
    INTEREST,
    UNITS,
    ERASE,
    RESET,
    DT,
    CONSTANTS,
    REFRESH,
    DELETE_UNITS_RANDOMLY
  };

  std::int64_t frame = 1;
  Kind kind = RESET;
  float x = 0.0f;         // DT: the seconds
  float y = 0.0f;
  std::int64_t count = 0; // UNITS; DELETE_UNITS_RANDOMLY: the draws before
  int mode = 0;           // ERASE: a DeleteMode value
  ConstantSet constants;  // CONSTANTS
};

constexpr const char JOURNAL_MARK[] = "# contextsteer session journal";

struct Scene
{
  std::vector<SceneAction> actions; // in file order
  std::int64_t frames = -1;         // from the last "frames" line; -1 = none given
  // A journal's last line, cut while it was being written and left out: its
  // line number; 0 = none.
  int cutLine = 0;
  // Whether a "constants" line makes the scene independent of ai_data.xml.
  bool hasConstants() const;
};

// The longest time step a scene may give, in seconds.
constexpr float MAX_SCENE_DT = 3600.0f;

// Parses a scene. On failure returns false and sets error to
// "NAME:LINE: what is wrong"; the scene is then left empty.
bool parseScene(std::istream& in, const std::string& name, Scene& scene, std::string& error);
bool loadSceneFile(const std::string& path, Scene& scene, std::string& error);
// What to tell the user about a journal whose last line was cut:
// "NAME:LINE: ...". Empty when the scene has no cut line.
std::string describeCutLine(const std::string& name, const Scene& scene);
// The scene as text that parseScene reads back to the same actions.
std::string formatScene(const Scene& scene);
// One action as its line, without the line end.
std::string formatSceneAction(const SceneAction& action);

// The world command a scene action performs. DT changes no world by itself:
// it gives the STEP the runner then applies once per frame.
WorldCommand commandFor(const SceneAction& action);
