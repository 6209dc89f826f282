// The arguments that pick a tool's scene (a file, --table NAME, --family SEED
// with or without --spread), and what loading each kind gives the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/SceneSource.h"
#include "config/GlobalConstantManager.h"
#include "sim/SceneTable.h"
#include "support/TempDir.h"

namespace
{
// What a tool's loop makes of its arguments: the source, or the first
// problem; the arguments left to the tool's other options.
struct Parsed
{
  std::string source; // "file PATH", "table NAME", "family SEED" or "family SEED spread"
  std::string problem;
  std::vector<std::string> others;
};

Parsed parse(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  const int argc = static_cast<int>(argv.size());
  Parsed parsed;
  SceneSourceParser parser;
  for (int i = 1; i < argc; ++i)
  {
    switch (parser.take(argc, argv.data(), i, parsed.problem))
    {
    case SceneSourceParser::Take::BAD:
      return parsed;
    case SceneSourceParser::Take::NOT_MINE:
      parsed.others.push_back(argv[i]);
      break;
    case SceneSourceParser::Take::TAKEN:
      break;
    }
  }
  SceneSource source;
  if (!parser.finish(source, parsed.problem))
    return parsed;
  switch (source.kind)
  {
  case SceneSource::Kind::FILE:
    parsed.source = "file " + source.path;
    break;
  case SceneSource::Kind::TABLE:
    parsed.source = "table " + source.tableName;
    break;
  case SceneSource::Kind::FAMILY:
    parsed.source = "family " + std::to_string(source.seed) + (source.spread ? " spread" : "");
    break;
  }
  return parsed;
}

const char* const ONE_OF = "give one of a scene file, --table NAME and --family SEED";
const char* const SEED = "--family needs a seed from 0 to 4294967295";
} // namespace

TEST(SceneSourceParser, PicksOneSourceOrGivesTheToolsUsageError)
{
  struct Case
  {
    std::vector<std::string> arguments;
    std::string source;  // empty when the arguments are refused
    std::string problem; // the whole message
    std::vector<std::string> others = {};
  };
  const Case cases[] = {
      {{"walls.scene"}, "file walls.scene", ""},
      {{"--bench", "walls.scene", "--vis"}, "file walls.scene", "", {"--bench", "--vis"}},
      {{"--table", "crowd"}, "table crowd", ""},
      // A table name is not checked here: loading names the table's scenes.
      {{"--table", "nowhere"}, "table nowhere", ""},
      {{"--family", "7"}, "family 7", ""},
      {{"--spread", "--family", "7"}, "family 7 spread", ""},
      {{"--family", "0"}, "family 0", ""},
      {{"--family", "4294967295", "--spread"}, "family 4294967295 spread", ""},
      {{"--family", "3", "--family", "5"}, "family 5", ""},
      // Empty values name nothing.
      {{"--table", "", "walls.scene"}, "file walls.scene", ""},
      {{"", "walls.scene"}, "file walls.scene", ""},
      {{"-", "walls.scene"}, "file walls.scene", "", {"-"}},

      {{}, "", ONE_OF},
      {{"--bench"}, "", ONE_OF, {"--bench"}},
      {{"--table", "crowd", "--family", "3"}, "", ONE_OF},
      {{"--family", "3", "walls.scene"}, "", ONE_OF},
      {{"--table", ""}, "", ONE_OF},
      {{"--spread"}, "", ONE_OF},
      {{"--spread", "walls.scene"}, "", "--spread needs --family SEED"},
      {{"--table", "crowd", "--spread"}, "", "--spread needs --family SEED"},
      {{"--table"}, "", "--table needs a scene name"},
      {{"--family"}, "", SEED},
      {{"--family", "-1"}, "", SEED},
      {{"--family", "4294967296"}, "", SEED},
      {{"--family", "99999999999999999999"}, "", SEED},
      {{"--family", "3x"}, "", SEED},
      {{"--family", ""}, "", SEED},
      {{"a.scene", "b.scene"}, "", "only one scene file, please (got a.scene and b.scene)"},
      // The first bad argument is the one reported, before any rule on the
      // whole.
      {{"--family", "x", "a.scene", "b.scene"}, "", SEED},
      {{"--table", "crowd", "--family", "3", "--table"}, "", "--table needs a scene name"},
  };
  for (const Case& c : cases)
  {
    std::string shown;
    for (const std::string& argument : c.arguments)
      shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    const Parsed parsed = parse(c.arguments);
    EXPECT_EQ(parsed.source, c.source);
    EXPECT_EQ(parsed.problem, c.problem);
    EXPECT_EQ(parsed.others, c.others);
  }
}

TEST(SceneSource, LoadsEachKindWithWhatItsRunNeeds)
{
  TempDir dir;
  ScopedChdir inside(dir.path());
  auto write = [](const char* name, const char* text) { std::ofstream(name) << text; };
  write("two.scene", "interest 600 300\nunits 100 100 2\nframes 30\n");
  write("bad.scene", "units 1 2 3\nunits 1 2 -3\n");
  write("cut.scene", "# contextsteer session journal\nunits 300 350 4\nframes 3\nat 4 units 1 1");

  auto file = [](const char* path) {
    SceneSource source;
    source.path = path;
    return source;
  };
  auto table = [](const char* name) {
    SceneSource source;
    source.kind = SceneSource::Kind::TABLE;
    source.tableName = name;
    return source;
  };
  auto family = [](std::uint32_t seed, bool spread) {
    SceneSource source;
    source.kind = SceneSource::Kind::FAMILY;
    source.seed = seed;
    source.spread = spread;
    return source;
  };
  SceneSpec crowd;
  SceneSpec vis;
  ASSERT_TRUE(findScene("crowd", crowd));
  ASSERT_TRUE(findScene("vis", vis));
  const SceneSpec family7 = makeFamilyScene(7, false);
  const SceneSpec spread7 = makeFamilyScene(7, true);
  Scene two;
  std::string error;
  ASSERT_TRUE(loadSceneFile("two.scene", two, error)) << error;

  struct Case
  {
    SceneSource source;
    SceneLoad load;
    std::string error;
    std::string name;
    const SceneSpec* built; // the table or family scene it is; null for a file
    std::string cutNote = "";
  };
  const Case cases[] = {
      {file("two.scene"), SceneLoad::LOADED, "", "two.scene", nullptr},
      {file("cut.scene"), SceneLoad::LOADED, "", "cut.scene", nullptr,
       "cut.scene:4: the journal ends in the middle of this line (cut while it was written); replayed up to the "
       "line before it"},
      {file("missing.scene"), SceneLoad::FAILED, "missing.scene: cannot open the scene file", "", nullptr},
      {file("bad.scene"), SceneLoad::FAILED, "bad.scene:2: COUNT must not be negative, not -3", "", nullptr},
      {table("crowd"), SceneLoad::LOADED, "", "crowd", &crowd},
      {table("vis"), SceneLoad::LOADED, "", "vis", &vis},
      {table("nowhere"), SceneLoad::NO_SUCH_TABLE_SCENE, "no table scene named 'nowhere' (crowd, dense, sparse, vis)",
       "", nullptr},
      {family(7, false), SceneLoad::LOADED, "", "family-7", &family7},
      {family(7, true), SceneLoad::LOADED, "", "family-spread-7", &spread7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + c.error);
    SourcedScene loaded;
    std::string loadError;
    ASSERT_EQ(loadSceneSource(c.source, loaded, loadError), c.load);
    EXPECT_EQ(loadError, c.error);
    if (c.load != SceneLoad::LOADED)
      continue;
    EXPECT_EQ(loaded.name, c.name);
    EXPECT_EQ(loaded.cutNote, c.cutNote);
    EXPECT_EQ(loaded.aiData, c.built != nullptr ? c.built->aiData : "");
    EXPECT_EQ(loaded.visualize, c.built != nullptr && c.built->visualize);
    if (c.built != nullptr)
    {
      EXPECT_EQ(formatScene(loaded.scene), formatScene(c.built->scene));
    }

    // A built scene brings its own constants, as its ai_data.xml gives them;
    // a file leaves the run to ./ai_data.xml or to its own lines.
    RunOptions options;
    applySceneConstants(loaded, options);
    EXPECT_EQ(options.haveConstants, c.built != nullptr);
    if (c.built != nullptr)
    {
      EXPECT_EQ(makeAiData(options.constants), c.built->aiData);
      // The set is, bit for bit, what the program reads from that file.
      TempDir dir;
      const std::string path = (dir.path() / "ai_data.xml").string();
      std::ofstream(path) << c.built->aiData;
      ConstantSet read;
      ASSERT_TRUE(GlobalConstantManager::loadValues(path.c_str(), {}, read));
      EXPECT_TRUE(read == options.constants);
    }
    else
    {
      EXPECT_TRUE(options.constants == ConstantSet());
    }
  }
  // A file gives the scene the runner's reader makes of it.
  SourcedScene loaded;
  ASSERT_EQ(loadSceneSource(file("two.scene"), loaded, error), SceneLoad::LOADED);
  EXPECT_EQ(formatScene(loaded.scene), formatScene(two));
}

TEST(SceneSource, TheFrameCountComesFromTheCommandLineThenTheScene)
{
  struct Case
  {
    std::int64_t sceneFrames; // -1: no "frames" line
    bool framesGiven;
    std::int64_t want;
  };
  // The options hold 600 (the default) or the count given.
  const Case cases[] = {{30, false, 30}, {0, false, 0}, {-1, false, 600}, {30, true, 600}, {-1, true, 600}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.sceneFrames) + (c.framesGiven ? " given" : ""));
    Scene scene;
    scene.frames = c.sceneFrames;
    RunOptions options;
    applySceneFrames(scene, options, c.framesGiven);
    EXPECT_EQ(options.frames, c.want);
  }
}

