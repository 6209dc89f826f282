#pragma once

#include <cstdint>
#include <string>

#include "record/Scene.h"
#include "sim/SceneRunner.h"

// Where a tool's scene comes from: a scene file, a scene of the built-in
// table (--table NAME) or one of the seeded family (--family SEED, with
// --spread its variant where every unit starts alone).
struct SceneSource
{
  enum class Kind
  {
    FILE,
    TABLE,
    FAMILY
  };
  Kind kind = Kind::FILE;
  std::string path;       // FILE
  std::string tableName;  // TABLE
  std::uint32_t seed = 0; // FAMILY
  bool spread = false;    // FAMILY
};

// Reads the arguments that pick the scene, in command-line order, among a
// tool's other options: "--table NAME", "--family SEED", "--spread" and the
// scene file (an argument that does not start with '-'). The problems are
// the tools' usage errors, word for word.
class SceneSourceParser
{
public:
  enum class Take
  {
    NOT_MINE, // another option of the tool: argv[i] is left to it
    TAKEN,    // argv[i] (and, for --table and --family, argv[i + 1]) read
    BAD       // a missing or bad value, or a second scene file: see problem
  };
  // Looks at argv[i]; moves i onto the value it takes.
  Take take(int argc, char** argv, int& i, std::string& problem);
  // Once every argument is read: the one source given. False with the
  // problem when none or more than one was given, or --spread without
  // --family.
  bool finish(SceneSource& source, std::string& problem) const;

private:
  std::string mPath;
  std::string mTableName;
  bool mFamilyGiven = false;
  std::uint32_t mSeed = 0;
  bool mSpread = false;
};

// A source's scene, ready to run.
struct SourcedScene
{
  Scene scene;
  // The file's path as given, or the built scene's name ("crowd",
  // "family-7", "family-spread-7").
  std::string name;
  // A table or family scene's own constants, and the ai_data.xml that gives
  // them; none for a file (its run reads ./ai_data.xml unless the scene gives
  // its constants).
  bool haveConstants = false;
  ConstantSet constants;
  std::string aiData;
  bool visualize = false; // the table's scene that runs with the visualisation
  // A journal cut in its last line: what to tell the user (file and line);
  // empty otherwise.
  std::string cutNote;
};

enum class SceneLoad
{
  LOADED,
  NO_SUCH_TABLE_SCENE, // a usage error: error names the table's scenes
  FAILED               // the file cannot be read or is not a scene: error says where
};

// Reads the scene file, or builds the table or family scene.
SceneLoad loadSceneSource(const SceneSource& source, SourcedScene& loaded, std::string& error);

// A run's frame count from the scene's "frames" line, unless the command
// line gave one (framesGiven) or the scene has none.
void applySceneFrames(const Scene& scene, RunOptions& options, bool framesGiven);
// A table or family scene's own constants as the run's, so that it reads no
// ai_data.xml; a file's scene leaves options alone.
void applySceneConstants(const SourcedScene& loaded, RunOptions& options);
