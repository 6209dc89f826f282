#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "config/ConstantSet.h"
#include "world/WorldCommand.h"

// A scripted scene for the headless runner, the benchmarks and the tests, and
// what the program saves of a session: one world command per line, each
// performed at the start of a given frame (before that frame's world update).
//
//   obstacle X Y          PLACE_OBSTACLE with its top-left corner at (X, Y)
//   interest X Y          PLACE_INTEREST
//   units X Y COUNT       PLACE_UNITS: COUNT units at (X, Y), facing 0
//   erase X Y MODE        ERASE at (X, Y); MODE is ALL, UNITS, ALL_CONCERNS,
//                         OBSTACLES or INTERESTS
//   reset                 RESET: remove every unit and concern
//   dt SECONDS            STEP: the time step of this frame's update and of
//                         every later one until the next "dt" (0 to 3600);
//                         the runner keeps it and steps once per frame, the
//                         line itself updates nothing
//   constants NAME=VALUE x5   CONSTANTS: the five tuning constants, as a load
//                         of ai_data.xml sets them, from here on (all five
//                         names, each once, any order)
//   refresh               REFRESH: push the constants into the steering, as a
//                         reload does
//   delete_units_randomly DRAWS   DELETE_UNITS_RANDOMLY: delete every unit in
//                         random order, DRAWS being how many random numbers
//                         the process had drawn for it before
//   at F COMMAND ...      perform COMMAND at the start of frame F (1-based);
//                         without "at" a command happens in frame 1
//   frames N              run N frames (no "at"); commands "at N+1" then run
//                         after the last update, without an update of their own
//
// "#" starts a comment; blank lines are ignored. Commands of one frame happen
// in file order. A "frames" line may come more than once; the last one counts.
// The text gives no negative COUNT or DRAWS, so a scene read from it never
// holds SPAWN_COUNT_FROM_CONSTANT or DRAWS_AS_THEY_STAND.
//
// A session journal (what the program appends while a session goes) is a
// scene whose first line starts with JOURNAL_MARK. It is written a few lines
// at a time, so a crash or a kill can cut its last line in the middle: in a
// journal, a last line without its line end is that cut, and the scene ends
// before it (Scene::cutLine says where). Everywhere else, and in any other
// scene, a bad line is an error.
struct SceneEntry
{
  std::int64_t frame = 1; // performed at the start of this frame (1-based)
  WorldCommand command;
};

constexpr const char JOURNAL_MARK[] = "# contextsteer session journal";

struct Scene
{
  std::vector<SceneEntry> actions; // in file order
  std::int64_t frames = -1;        // from the last "frames" line; -1 = none given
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
// The scene as text that parseScene reads back to the same commands.
std::string formatScene(const Scene& scene);
// One entry as its line, without the line end: "at F " unless F is 1, then
// the command. The session's recorder writes its commands with it too.
std::string formatSceneEntry(const SceneEntry& entry);
