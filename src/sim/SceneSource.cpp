/*
 * Turns a tool's command-line arguments into a scene ready to run. The parser gathers choices one
 * argument at a time through take, and finish checks them together, since only then is it known
 * whether exactly one source was given. loadSceneSource then reads or builds the scene, and the
 * two apply functions copy its frame count and constants into the run's options.
 */
#include "sim/SceneSource.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/ConstantFile.h"
#include "config/ConstantTable.h"
#include "sim/SceneTable.h"

SceneSourceParser::Take SceneSourceParser::take(int argc, char** argv, int& i, std::string& problem)
{
  const std::string arg = argv[i];
  if (arg == "--table")
  {
    if (i + 1 >= argc)
    {
      problem = "--table needs a scene name";
      return Take::BAD;
    }
    // The next argument is taken whatever it looks like, and a repeated --table replaces the
    // earlier name.
    mTableName = argv[++i];
    return Take::TAKEN;
  }
  if (arg == "--family")
  {
    const char* text = i + 1 < argc ? argv[++i] : nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good seed.
    errno = 0;
    char* end = nullptr;
    const long long seed = text != nullptr ? std::strtoll(text, &end, 10) : 0;
    // The null test comes first because end is still null then. "12x" fails as end stops at the x;
    // "" needs its own test, since end then points at the terminator.
    if (text == nullptr || *text == '\0' || *end != '\0' || errno != 0 || seed < 0 || seed > 0xFFFFFFFFll)
    {
      problem = "--family needs a seed from 0 to 4294967295";
      return Take::BAD;
    }
    mSeed = static_cast<std::uint32_t>(seed);
    mFamilyGiven = true;
    return Take::TAKEN;
  }
  if (arg == "--spread")
  {
    mSpread = true;
    return Take::TAKEN;
  }
  if (!arg.empty() && arg[0] == '-')
    return Take::NOT_MINE;
  // An empty argument names no file: it leaves the place for one.
  if (mPath.empty())
  {
    mPath = arg;
    return Take::TAKEN;
  }
  problem = "only one scene file, please (got " + mPath + " and " + arg + ")";
  return Take::BAD;
}

bool SceneSourceParser::finish(SceneSource& source, std::string& problem) const
{
  // Seed 0 is valid, so the family counts by its flag, while an empty path or table name counts as
  // not given.
  if (int(!mPath.empty()) + int(!mTableName.empty()) + int(mFamilyGiven) != 1)
  {
    problem = "give one of a scene file, --table NAME and --family SEED";
    return false;
  }
  if (mSpread && !mFamilyGiven)
  {
    problem = "--spread needs --family SEED";
    return false;
  }
  source = SceneSource();
  if (mFamilyGiven)
  {
    source.kind = SceneSource::Kind::FAMILY;
    source.seed = mSeed;
    source.spread = mSpread;
  }
  else if (!mTableName.empty())
  {
    source.kind = SceneSource::Kind::TABLE;
    source.tableName = mTableName;
  }
  else
    source.path = mPath;
  return true;
}

SceneLoad loadSceneSource(const SceneSource& source, SourcedScene& loaded, std::string& error)
{
  loaded = SourcedScene();
  SceneSpec built;
  switch (source.kind)
  {
  case SceneSource::Kind::FILE:
    // Set before the load, so the name is there even when the load fails.
    loaded.name = source.path;
    if (!loadSceneFile(source.path, loaded.scene, error))
      return SceneLoad::FAILED;
    loaded.cutNote = describeCutLine(source.path, loaded.scene);
    return SceneLoad::LOADED;
  case SceneSource::Kind::TABLE:
    if (!findScene(source.tableName, built))
    {
      std::string names;
      for (const SceneSpec& candidate : getSceneTable())
        names += (names.empty() ? "" : ", ") + candidate.name;
      error = "no table scene named '" + source.tableName + "' (" + names + ")";
      return SceneLoad::NO_SUCH_TABLE_SCENE;
    }
    break;
  case SceneSource::Kind::FAMILY:
    built = makeFamilyScene(source.seed, source.spread);
    break;
  }
  loaded.scene = std::move(built.scene);
  loaded.name = built.name;
  loaded.aiData = built.aiData;
  loaded.haveConstants = true;
  loaded.constants = built.constants;
  loaded.visualize = built.visualize;
  return SceneLoad::LOADED;
}

void applySceneFrames(const Scene& scene, RunOptions& options, bool framesGiven)
{
  // A negative scene.frames means the scene gives no count; 0 is a count and is applied.
  if (!framesGiven && scene.frames >= 0)
    options.frames = scene.frames;
}

void applySceneConstants(const SourcedScene& loaded, RunOptions& options)
{
  if (!loaded.haveConstants)
    return;
  options.constants = loaded.constants;
  options.haveConstants = true;
}
