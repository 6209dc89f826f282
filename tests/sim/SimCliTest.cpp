#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <string>
#include <sys/wait.h>

#include "sim/SceneTable.h"
#include "support/TempDir.h"

#ifdef CONTEXTSTEER_SIM_PATH
namespace
{
struct Result
{
  int status = -1;
  std::string out;
  std::string err;
};

// Runs contextsteer-sim with the arguments in the current folder.
Result runSim(const std::string& arguments)
{
  Result result;
  const std::string errFile = "stderr.txt";
  const std::string command = std::string(CONTEXTSTEER_SIM_PATH) + " " + arguments + " 2>" + errFile + " </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

class SimCli : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(prepareRunFolder(mDir.path().string(), makeAiData(SceneConstants()),
                                 std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
        << error;
  }
  void write(const std::string& name, const std::string& text)
  {
    std::ofstream out(mDir.path() / name);
    out << text;
  }
  TempDir mDir;
};
} // namespace

TEST_F(SimCli, PrintsOnlyTheCsvOnStandardOutput)
{
  ScopedChdir inside(mDir.path());
  write("two.scene", "interest 600 300\nunits 100 100 2\nat 3 units 200 200 1\n");
  Result result = runSim("--frames 4 --every 2 two.scene");
  ASSERT_EQ(result.status, 0) << result.err;
  // Header, 2 units after frame 2, 3 units after frame 4.
  std::istringstream lines(result.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line))
    rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u) << result.out;
  EXPECT_EQ(rows[0], "frame,id,x,y,facing,vx,vy");
  EXPECT_EQ(rows[1].rfind("2,", 0), 0u);
  EXPECT_EQ(rows[3].rfind("4,", 0), 0u);
  EXPECT_EQ(rows[5].rfind("4,", 0), 0u);
  // The reference step prints the same bytes.
  EXPECT_EQ(runSim("--frames 4 --every 2 --reference two.scene").out, result.out);
}

// --digest: the two steps leave every field of every unit's records the same
// after every frame (the CSV shows five of them), and the default step made
// every decision with its batched decider.
TEST_F(SimCli, DigestShowsTheSameRecordsAndWhoDecided)
{
  ScopedChdir inside(mDir.path());
  write("crowd.scene", "obstacle 300 200\ninterest 600 300\nunits 100 100 70\nat 5 units 900 600 10\n");
  auto fields = [](const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string key;
    std::string value;
    while (in >> key >> value)
      values[key] = value;
    return values;
  };
  Result batched = runSim("--frames 10 --digest --vis crowd.scene");
  Result reference = runSim("--frames 10 --digest --vis --reference crowd.scene");
  ASSERT_EQ(batched.status, 0) << batched.err;
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::map<std::string, std::string> a = fields(batched.out);
  std::map<std::string, std::string> b = fields(reference.out);
  ASSERT_EQ(a.size(), 4u) << batched.out;
  EXPECT_EQ(a["state-digest"], b["state-digest"]);
  EXPECT_EQ(a["line-digest"], b["line-digest"]);
  // 70 units in frames 1 to 10, 10 more in frames 5 to 10.
  EXPECT_EQ(a["decisions"], "760");
  EXPECT_EQ(b["decisions"], "760");
  EXPECT_EQ(a["batched-decisions"], "760");
  EXPECT_EQ(b["batched-decisions"], "0");
  EXPECT_EQ(runSim("--bench --digest crowd.scene").status, 2);
}

TEST_F(SimCli, BadInputGetsOneClearMessageAndStatusTwo)
{
  ScopedChdir inside(mDir.path());
  write("bad.scene", "units 1 2 3\nunits 1 2 -3\n");
  struct Case
  {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"bad.scene", "bad.scene:2: COUNT must not be negative"},
      {"missing.scene", "missing.scene: cannot open the scene file"},
      {"--frames 0 bad.scene", "--frames needs a whole number"},
      {"--frames ten bad.scene", "--frames needs a whole number"},
      {"--dt abc bad.scene", "--dt needs a number"},
      {"--threads 999 bad.scene", "--threads needs a whole number from 0 to 64"},
      {"--wobble bad.scene", "unknown option --wobble"},
      {"", "give either a scene file or --table NAME"},
      {"--table nowhere", "no table scene named 'nowhere'"},
  };
  for (const Case& c : cases)
  {
    Result result = runSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.arguments << ": nothing is half-run";
  }
}

TEST_F(SimCli, RefusesToRunWithoutTheUnitPicture)
{
  TempDir empty;
  {
    std::ofstream out(empty.path() / "ai_data.xml");
    out << makeAiData(SceneConstants());
    std::ofstream scene(empty.path() / "s.scene");
    scene << "units 1 1 1\n";
  }
  ScopedChdir inside(empty.path());
  Result result = runSim("s.scene");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("assets/enemy-arrow.png could not be loaded"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}
#endif
