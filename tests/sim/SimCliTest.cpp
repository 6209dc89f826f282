/*
 * Runs the contextsteer-sim program as a child process and judges it by its exit status, standard
 * output and standard error. The fixture gives each test a fresh folder with constants and assets;
 * a test enters that folder, writes its scenes there and calls runSim, which works in the current
 * folder. Many tests run the same scene in two ways and demand equal output, after cutting the one
 * CSV column that is a timing. The tests are built only when CONTEXTSTEER_SIM_PATH names the
 * program.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <string>
#include <algorithm>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "SimSupport.h"
#include "record/Scene.h"
#include "parallel/SimdLevel.h"

#ifdef CONTEXTSTEER_SIM_PATH
namespace
{
// What one run left behind: its exit status and everything it wrote to the two streams.
struct Result
{
  // Stays -1 when the pipe could not be opened, and is also -1 when the command did not exit
  // normally, so it matches neither 0 nor 2, the statuses the tests expect.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs contextsteer-sim with the arguments in the current folder.
Result runSim(const std::string& arguments)
{
  Result result;
  const std::string errFile = "stderr.txt";
  // popen hands back standard output alone, so standard error goes through a file in the current
  // folder, overwritten by each run. Input comes from /dev/null so that a run cannot wait for the
  // keyboard.
  const std::string command = std::string(CONTEXTSTEER_SIM_PATH) + " " + arguments + " 2>" + errFile + " </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  // Reads to the end of the stream before pclose. Closing early could stop a program that is still
  // writing.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The file is opened only after pclose has waited for the command, so its text is complete.
  std::ifstream err(errFile);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

// Each test gets its own object of this class from GoogleTest, and with it its own mDir, so files
// written by one test are not seen by another.
class SimCli : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs in a
    // half-prepared folder.
    ASSERT_TRUE(prepareRunFolder(mDir.path().string(), makeAiData(SceneConstants()),
                                 std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets", error))
        << error;
  }
  // The name is taken relative to mDir, not to the current folder, and an existing file is
  // replaced. The stream closes on return, so the text is on disk before the next run starts.
  void write(const std::string& name, const std::string& text)
  {
    std::ofstream out(mDir.path() / name);
    out << text;
  }
  TempDir mDir;
};

// A scene that gives every metric something to count: a wall between some
// units and a point of interest, units in the open, one spawned late.
const char* SWEEP_SCENE = "interest 600 330\n"
                          "obstacle 450 246\nobstacle 450 278\nobstacle 450 310\nobstacle 450 342\n"
                          "obstacle 450 374\nobstacle 450 406\n"
                          "units 300 350 4\nunits 500 150 3\nat 40 units 700 500 2\n";

// getline drops the line ends, and a final newline adds no empty entry, so the size is the number
// of printed lines.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    result.push_back(line);
  return result;
}

// The CSV's lines with the steps_per_s column (a timing) removed.
std::vector<std::string> withoutTiming(const std::string& csv)
{
  std::vector<std::string> result;
  // -1 means the header has not been split yet. The first line sets the column, and later lines
  // drop the field at that same position.
  int timing = -1;
  for (const std::string& line : lines(csv))
  {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
      const std::size_t comma = line.find(',', start);
      // Empty fields are kept, so positions still match the header: "400,,9" splits into "400", ""
      // and "9".
      fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    // Without such a column, find gives the end and the index equals the number of fields, so
    // nothing is removed from lines as wide as the header.
    if (timing < 0)
      timing = static_cast<int>(std::find(fields.begin(), fields.end(), "steps_per_s") - fields.begin());
    // Joins the remaining fields again: "400,9,5123,0" with the timing at index 2 becomes
    // "400,9,0".
    std::string kept;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (static_cast<int>(i) != timing)
        kept += (kept.empty() ? "" : ",") + fields[i];
    result.push_back(kept);
  }
  return result;
}
} // namespace

TEST_F(SimCli, MetricsPrintOneHeaderAndOneRowWithTheOverriddenConstantsFirst)
{
  ScopedChdir inside(mDir.path());
  write("s.scene", SWEEP_SCENE);
  Result plain = runSim("--metrics --frames 400 s.scene");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> rows = lines(plain.out);
  ASSERT_EQ(rows.size(), 2u) << plain.out;
  EXPECT_EQ(rows[0], "frames,units,steps_per_s,inside_unit_frames,units_inside,arrived,median_arrival_frame,stuck,"
                     "mean_speed,overlaps,jitter");
  // 9 units are the 4 and 3 placed at the start plus the 2 that come at frame 40, so late units
  // are counted too.
  EXPECT_EQ(rows[1].rfind("400,9,", 0), 0u) << rows[1];

  Result set = runSim("--metrics --frames 400 --set OBSTACLE_MAX_DISTANCE=300 --set DANGER_TOLERANCE=0.10 s.scene");
  ASSERT_EQ(set.status, 0) << set.err;
  const std::vector<std::string> setRows = lines(set.out);
  ASSERT_EQ(setRows.size(), 2u) << set.out;
  // The overridden constants lead the columns in the order of the --set options.
  EXPECT_EQ(setRows[0].rfind("OBSTACLE_MAX_DISTANCE,DANGER_TOLERANCE,frames,", 0), 0u) << setRows[0];
  // The value is printed as a number, not echoed: 0.10 was given and 0.1 appears.
  EXPECT_EQ(setRows[1].rfind("300,0.1,400,9,", 0), 0u) << setRows[1];
  // The plain row gets the same two leading values, so the rows can differ only in their metrics.
  // The timing is cut because it could make them differ by itself.
  EXPECT_NE(withoutTiming(set.out)[1], withoutTiming(plain.out)[1].insert(0, "300,0.1,"))
      << "the override should change the outcome of this scene";
}

TEST_F(SimCli, SweepRowsEqualSeparateRunsOfTheSameCombinations)
{
  ScopedChdir inside(mDir.path());
  write("s.scene", SWEEP_SCENE);
  Result sweep = runSim("--frames 400 --set NUMBER_OF_DIRECTIONS=12 --sweep DANGER_TOLERANCE=0.1,0.5 "
                        "--sweep OBSTACLE_MAX_DISTANCE=120,300 s.scene");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const std::vector<std::string> rows = withoutTiming(sweep.out);
  // One header and 2 x 2 combinations.
  ASSERT_EQ(rows.size(), 5u) << sweep.out;
  // The constant fixed by --set comes before the swept ones, which follow in the order of their
  // options.
  EXPECT_EQ(rows[0].rfind("NUMBER_OF_DIRECTIONS,DANGER_TOLERANCE,OBSTACLE_MAX_DISTANCE,frames,", 0), 0u);
  // The expected row order: the last --sweep option changes fastest.
  const char* combinations[][2] = {{"0.1", "120"}, {"0.1", "300"}, {"0.5", "120"}, {"0.5", "300"}};
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < 4; ++i)
  {
    Result single = runSim(std::string("--metrics --frames 400 --set NUMBER_OF_DIRECTIONS=12 --set DANGER_TOLERANCE=") +
                           combinations[i][0] + " --set OBSTACLE_MAX_DISTANCE=" + combinations[i][1] + " s.scene");
    ASSERT_EQ(single.status, 0) << single.err;
    const std::vector<std::string> singleRows = withoutTiming(single.out);
    ASSERT_EQ(singleRows.size(), 2u);
    EXPECT_EQ(singleRows[0], rows[0]);
    // Row 0 is the header, so combination i is in row i + 1.
    EXPECT_EQ(singleRows[1], rows[i + 1]) << "combination " << i;
    // Cuts the leading constants, which differ from row to row anyway, and keeps the text from the
    // frame count on. Only a difference in the metrics then makes a second entry in the set.
    distinct.insert(rows[i + 1].substr(rows[i + 1].find(",400,")));
  }
  EXPECT_GT(distinct.size(), 1u) << "the sweep's constants should change the outcome of this scene";
  // One run at a time gives the same rows.
  Result serial = runSim("--frames 400 --jobs 1 --set NUMBER_OF_DIRECTIONS=12 --sweep DANGER_TOLERANCE=0.1,0.5 "
                         "--sweep OBSTACLE_MAX_DISTANCE=120,300 s.scene");
  // Matching the whole list, order included, shows that rows do not appear in the order in which
  // parallel runs happen to finish.
  EXPECT_EQ(withoutTiming(serial.out), rows);
}

TEST_F(SimCli, TheShardsOfASweepTogetherAreTheWholeSweep)
{
  ScopedChdir inside(mDir.path());
  write("s.scene", SWEEP_SCENE);
  const std::string grid = "--frames 100 --sweep DANGER_TOLERANCE=0.1,0.3,0.5 --sweep OBSTACLE_MAX_DISTANCE=80,200 ";
  Result whole = runSim(grid + "s.scene");
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> wholeRows = withoutTiming(whole.out);
  // 3 x 2 combinations and the header.
  ASSERT_EQ(wholeRows.size(), 7u);
  const std::string header = wholeRows[0];
  // The header is checked for each shard separately, so only data rows are left for the
  // comparison.
  wholeRows.erase(wholeRows.begin());

  std::vector<std::string> union_;
  // The shards run out of order and as separate processes, so none can lean on what an earlier one
  // did.
  for (const char* shard : {"3/4", "1/4", "4/4", "2/4"})
  {
    Result part = runSim(grid + "--shard " + shard + " s.scene");
    ASSERT_EQ(part.status, 0) << part.err;
    std::vector<std::string> partRows = withoutTiming(part.out);
    ASSERT_FALSE(partRows.empty());
    EXPECT_EQ(partRows[0], header) << "every shard starts with the header";
    // Six runs over four shards are at most two each when spread evenly, and the header makes
    // three lines.
    EXPECT_LE(partRows.size(), 3u) << shard;
    union_.insert(union_.end(), partRows.begin() + 1, partRows.end());
  }
  // Sorting both sides leaves open which shard gets which run. A missing or repeated row would
  // still show, since duplicates are kept.
  std::sort(union_.begin(), union_.end());
  std::sort(wholeRows.begin(), wholeRows.end());
  EXPECT_EQ(union_, wholeRows);
}

TEST_F(SimCli, OverridesAreBoundedExactlyLikeTheFilesValues)
{
  ScopedChdir inside(mDir.path());
  write("s.scene", SWEEP_SCENE);
  struct Case
  {
    const char* name;
    const char* value;
  };
  // Out-of-range counts, NaN and values at the edges of the documented rules.
  const Case cases[] = {
      {"NUMBER_OF_DIRECTIONS", "5000"},  {"NUMBER_OF_DIRECTIONS", "-3"},     {"NUMBER_OF_DIRECTIONS", "99999999999"},
      {"DANGER_TOLERANCE", "nan"},       {"OBSTACLE_MAX_DISTANCE", "0"},     {"INTEREST_MAX_DISTANCE", "5"},
      {"INTEREST_MAX_DISTANCE", "-inf"},
  };
  for (const Case& c : cases)
  {
    Result set = runSim(std::string("--frames 60 --every 30 --set ") + c.name + "=" + c.value + " s.scene");
    // Values outside the usual range are not usage errors: the run goes ahead with whatever they
    // are bounded to.
    ASSERT_EQ(set.status, 0) << c.name << "=" << c.value << ": " << set.err;

    // The same value written into ai_data.xml instead.
    SceneConstants constants;
    std::string xml = makeAiData(constants);
    const std::string key = std::string(c.name) + "=\"";
    // The key is the name with =" after it, so this is the position of the value's first
    // character. The replacement below then runs up to the closing quote and leaves the rest of
    // the XML alone.
    const std::size_t at = xml.find(key) + key.size();
    xml.replace(at, xml.find('"', at) - at, c.value);
    write("ai_data.xml", xml);
    Result file = runSim("--frames 60 --every 30 s.scene");
    // The default file is put back before anything is checked, so the next case's --set run starts
    // from the defaults.
    write("ai_data.xml", makeAiData(constants));
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(set.out, file.out) << c.name << "=" << c.value;
  }

  // Without a file, the overrides are the only constants there are.
  std::string full;
  {
    // Taken while the file is still there, as the output to match once it is gone.
    Result withFile = runSim("--frames 60 --every 30 s.scene");
    full = withFile.out;
  }
  std::filesystem::remove(mDir.path() / "ai_data.xml");
  // Four constants are enough for a run without the file: UNITS_TO_SPAWN_ON_CLICK is not given,
  // and the output must still match.
  Result only = runSim("--frames 60 --every 30 --set DANGER_TOLERANCE=0.5 --set OBSTACLE_MAX_DISTANCE=120 "
                       "--set INTEREST_MAX_DISTANCE=400 --set NUMBER_OF_DIRECTIONS=16 s.scene");
  write("ai_data.xml", makeAiData(SceneConstants()));
  EXPECT_EQ(only.out, full);
}

TEST_F(SimCli, SweepProgressGoesToStandardErrorOnlyWhenItIsATerminal)
{
  ScopedChdir inside(mDir.path());
  write("s.scene", SWEEP_SCENE);
  const std::string arguments = "--frames 20 --sweep DANGER_TOLERANCE=0.1,0.3,0.5 s.scene";
  // runSim sends standard error to a file, which makes this the case without a terminal.
  Result redirected = runSim(arguments);
  ASSERT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(redirected.err.find(" runs, "), std::string::npos) << redirected.err;

  // Standard error on a pseudo-terminal, standard output to a file.
  int master = -1;
  // forkpty gives the child the new terminal as its input, output and error, and the parent the
  // master end to read from.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    const int out = open("tty-out.csv", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Only standard output is moved to the file. Standard error stays on the terminal, which is
    // the condition for progress to be shown.
    dup2(out, STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", (std::string(CONTEXTSTEER_SIM_PATH) + " " + arguments).c_str(), (char*)nullptr);
    // Reached only when the shell could not be started. _exit leaves at once, without running the
    // test program's own exit handlers in the forked copy; 127 then fails the status check below.
    _exit(127);
  }
  std::string terminal;
  char buffer[1024];
  for (;;)
  {
    const ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0)
      break; // EIO once the child side is closed
    terminal.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  // Waiting comes after the terminal has been read to its end. The other way round, a child
  // blocked on a full terminal buffer would never finish.
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
  // Three swept values are three runs, so the last count shown is 3/3.
  EXPECT_NE(terminal.find("3/3 runs, "), std::string::npos) << terminal;
  std::ifstream csv(mDir.path() / "tty-out.csv");
  const std::string out((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_EQ(withoutTiming(out), withoutTiming(redirected.out)) << "the progress stays off standard output";
}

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
  // One header, 2 rows for frame 2 and 3 rows for frame 4 make 6. Frames 1 and 3 print nothing
  // because of --every 2.
  ASSERT_EQ(rows.size(), 6u) << result.out;
  EXPECT_EQ(rows[0], "frame,id,x,y,facing,vx,vy");
  EXPECT_EQ(rows[1].rfind("2,", 0), 0u);
  EXPECT_EQ(rows[3].rfind("4,", 0), 0u);
  EXPECT_EQ(rows[5].rfind("4,", 0), 0u);
  // The reference step prints the same bytes.
  EXPECT_EQ(runSim("--frames 4 --every 2 --reference two.scene").out, result.out);
}

// A run that goes well says nothing on standard error, and its standard
// output carries only what it prints: the memory tracker's report belongs to
// the program's exit, not to the runner's.
TEST_F(SimCli, AGoodRunWritesNothingButItsOutput)
{
  ScopedChdir inside(mDir.path());
  write("two.scene", "interest 600 300\nunits 100 100 2\n");
  for (const char* arguments :
       {"--table vis --frames 2", "--table vis --frames 2 --bench", "--family 3 --frames 1 --digest",
        "--frames 3 --metrics two.scene", "--frames 3 --sweep DANGER_TOLERANCE=0.1,0.2 --jobs 2 two.scene"})
  {
    const Result result = runSim(arguments);
    ASSERT_EQ(result.status, 0) << arguments << ": " << result.err;
    // The sweep can be held to this as well, since its progress is left out when standard error is
    // a file.
    EXPECT_EQ(result.err, "") << arguments;
    for (const char* report : {"MemoryTracker", "memory allocations"})
      EXPECT_EQ(result.out.find(report), std::string::npos) << arguments << ": " << result.out.substr(0, 200);
  }
}

// --digest: the two steps leave every field of every unit's records the same
// after every frame (the CSV shows five of them), and the default step made
// every decision with its batched decider.
TEST_F(SimCli, DigestShowsTheSameRecordsAndWhoDecided)
{
  ScopedChdir inside(mDir.path());
  write("crowd.scene", "obstacle 300 200\ninterest 600 300\nunits 100 100 70\nat 5 units 900 600 10\n");
  // Reads the output as pairs of words split at white space, a name and then its value, so the
  // tests below do not depend on the order of the lines.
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
  // The four names are state-digest, line-digest, decisions and batched-decisions.
  ASSERT_EQ(a.size(), 4u) << batched.out;
  EXPECT_EQ(a["state-digest"], b["state-digest"]);
  EXPECT_EQ(a["line-digest"], b["line-digest"]);
  // 70 units in frames 1 to 10, 10 more in frames 5 to 10.
  EXPECT_EQ(a["decisions"], "760");
  EXPECT_EQ(b["decisions"], "760");
  EXPECT_EQ(a["batched-decisions"], "760");
  // The reference step makes as many decisions, but none of them with the batched decider.
  EXPECT_EQ(b["batched-decisions"], "0");
  // The two options are refused together, with the status of a usage error.
  EXPECT_EQ(runSim("--bench --digest crowd.scene").status, 2);
}

// --family SEED runs the family's scene of that seed with its own constants,
// whatever ./ai_data.xml says, and --spread its variant with every unit
// alone: the same records as the scene run in process.
TEST_F(SimCli, FamilyRunsTheSeedsSceneWithItsConstants)
{
  std::string previousDigest;
  for (const bool spread : {false, true})
  {
    const SceneSpec spec = makeFamilyScene(9, spread);
    SCOPED_TRACE(spec.name);
    RunOptions options;
    options.frames = 2;
    // Asks for the summary, whose digest and decision count are compared with the program's output
    // below.
    options.summarize = true;
    RunSummary expected;
    // The result must start with the CSV header, which shows that the run in this process worked
    // before its summary is used.
    ASSERT_EQ(runInFolder(spec, options, &expected).rfind("frame,", 0), 0u);
    ScopedChdir inside(mDir.path());
    const std::string family = std::string("--family 9") + (spread ? " --spread" : "");
    Result result = runSim(family + " --frames 2 --digest");
    ASSERT_EQ(result.status, 0) << result.err;
    char digest[32];
    // Sixteen hex digits with leading zeros, as the program prints them. Without the padding, a
    // digest with a small top digit would not be found.
    std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(expected.stateDigest));
    EXPECT_NE(result.out.find(std::string("state-digest ") + digest + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("decisions " + std::to_string(expected.decisions) + "\n"), std::string::npos)
        << result.out;
    // The two variants run different worlds.
    EXPECT_NE(digest, previousDigest);
    previousDigest = digest;
    Result bench = runSim(family + " --frames 2 --bench");
    ASSERT_EQ(bench.status, 0) << bench.err;
    EXPECT_EQ(bench.out.rfind("scene: " + spec.name + "\n", 0), 0u) << bench.out;
  }
}

// --simd runs at the level asked for when the processor has it, with the
// same records as every other level; a level it lacks is a usage error that
// names the levels it has.
TEST_F(SimCli, SimdRunsAnAvailableLevelAndRefusesAMissingOne)
{
  ScopedChdir inside(mDir.path());
  write("crowd.scene", "obstacle 300 200\nobstacle 340 260\ninterest 600 300\nunits 100 100 70\nunits 500 50 9\n");
  // No --simd here, so the program picks the level itself; its output is the one that every
  // available level must repeat.
  const Result widest = runSim("--frames 6 --digest crowd.scene");
  ASSERT_EQ(widest.status, 0) << widest.err;
  // Builds the list as the refusal prints it, names joined by ", ", so the message can be checked
  // on any processor.
  std::string available;
  for (SimdLevel level : availableSimdLevels())
    available += std::string(available.empty() ? "" : ", ") + simdLevelName(level);
  for (SimdLevel level : {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512})
  {
    const std::string name = simdLevelName(level);
    const bool runs = std::find(availableSimdLevels().begin(), availableSimdLevels().end(), level) !=
                      availableSimdLevels().end();
    // Both runs are started before it is known whether the level is available, because the digest
    // and the bench are each checked in either case.
    const Result digest = runSim("--simd " + name + " --frames 6 --digest crowd.scene");
    const Result bench = runSim("--simd " + name + " --frames 3 --bench crowd.scene");
    if (runs)
    {
      ASSERT_EQ(digest.status, 0) << name << ": " << digest.err;
      EXPECT_EQ(digest.out, widest.out) << name;
      EXPECT_NE(bench.out.find("step: optimised, "), std::string::npos) << bench.out;
      // The bench report names the level at the end of its line, which shows that the level asked
      // for was really used and not replaced by another.
      EXPECT_NE(bench.out.find("thread(s), " + name + "\n"), std::string::npos) << name << ": " << bench.out;
    }
    else
    {
      // A missing level must stop both kinds of run with status 2 and no output, rather than fall
      // back to a narrower level.
      for (const Result& result : {digest, bench})
      {
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find("this processor cannot run --simd " + name + " (it can run " + available + ")"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
      }
    }
  }
}

TEST_F(SimCli, BadInputGetsOneClearMessageAndStatusTwo)
{
  ScopedChdir inside(mDir.path());
  // The file is itself bad, in its second line. Cases that pair it with a wrong option still
  // expect the message about the option.
  write("bad.scene", "units 1 2 3\nunits 1 2 -3\n");
  struct Case
  {
    std::string arguments;
    // Searched for anywhere in standard error, so a case can give just the part that matters.
    std::string message;
  };
  // Some neighbours differ only in which rule comes first. "--spread" alone lacks a scene and gets
  // that message, while "--spread bad.scene" has one and is told that it needs --family.
  const Case cases[] = {
      {"bad.scene", "bad.scene:2: COUNT must not be negative"},
      {"missing.scene", "missing.scene: cannot open the scene file"},
      {"--frames 0 bad.scene", "--frames needs a whole number"},
      {"--frames ten bad.scene", "--frames needs a whole number"},
      {"--dt abc bad.scene", "--dt needs a number"},
      {"--threads 999 bad.scene", "--threads needs a whole number from 0 to 64"},
      {"--wobble bad.scene", "unknown option --wobble"},
      {"", "give one of a scene file, --table NAME and --family SEED"},
      {"--table crowd --family 3", "give one of a scene file, --table NAME and --family SEED"},
      {"--family 3 bad.scene", "give one of a scene file, --table NAME and --family SEED"},
      {"--family", "--family needs a seed from 0 to 4294967295"},
      {"--family -1", "--family needs a seed from 0 to 4294967295"},
      {"--family 4294967296", "--family needs a seed from 0 to 4294967295"},
      {"--family 3x", "--family needs a seed from 0 to 4294967295"},
      {"--spread bad.scene", "--spread needs --family SEED"},
      {"--table crowd --spread", "--spread needs --family SEED"},
      {"--spread", "give one of a scene file, --table NAME and --family SEED"},
      {"--simd avx3 bad.scene", "--simd needs sse2, avx2 or avx512"},
      {"--simd AVX2 bad.scene", "--simd needs sse2, avx2 or avx512"},
      {"--simd", "--simd needs sse2, avx2 or avx512"},
      {"--table nowhere", "no table scene named 'nowhere'"},
      {"--set WOBBLE=1 bad.scene", "unknown constant 'WOBBLE' (expected one of DANGER_TOLERANCE"},
      {"--set DANGER_TOLERANCE=high bad.scene", "DANGER_TOLERANCE needs a number, not 'high'"},
      {"--set NUMBER_OF_DIRECTIONS=8.5 bad.scene", "NUMBER_OF_DIRECTIONS needs a whole number, not '8.5'"},
      {"--set DANGER_TOLERANCE bad.scene", "--set needs NAME=VALUE"},
      {"--sweep DANGER_TOLERANCE=0.1,,0.3 bad.scene", "DANGER_TOLERANCE needs a number, not ''"},
      {"--sweep OBSTACLE_MAX_DISTANCE=80 --set OBSTACLE_MAX_DISTANCE=90 bad.scene",
       "OBSTACLE_MAX_DISTANCE is given more than once"},
      {"--sweep DANGER_TOLERANCE=0.1 --shard 3/2 bad.scene", "--shard needs K/N with 1 <= K <= N, not '3/2'"},
      {"--shard 1/2 bad.scene", "--shard needs --sweep"},
      {"--jobs 2 bad.scene", "--jobs needs --sweep"},
      {"--sweep DANGER_TOLERANCE=0.1 --jobs 0 bad.scene", "--jobs needs a whole number from 1 to 256"},
      {"--metrics --bench bad.scene", "--metrics and --bench do not go together"},
      {"--sweep DANGER_TOLERANCE=0.1 --digest bad.scene", "--sweep and --digest do not go together"},
      {"--sweep DANGER_TOLERANCE=0.1 --every 5 bad.scene", "--sweep prints one row per run; --every does not apply"},
  };
  for (const Case& c : cases)
  {
    Result result = runSim(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    // A refused command prints nothing, not even a CSV header, so a script cannot take its output
    // for an empty result.
    EXPECT_EQ(result.out, "") << c.arguments << ": nothing is half-run";
  }
}

// A journal cut in its last line (a crash while it was written) runs up to
// its last whole line, with a note on standard error and status 0: the rows
// are those of the same journal without the cut line. A bad whole line in a
// journal is still an error.
TEST_F(SimCli, ACutJournalRunsToItsLastWholeLine)
{
  ScopedChdir inside(mDir.path());
  const std::string whole =
      std::string(JOURNAL_MARK) + "\ninterest 600 330\nunits 300 350 4\ndt 0.02\nframes 30\nat 31 units 500 150 3\n";
  write("whole.scene", whole);
  // The added text would be a valid line; only the missing newline marks it as cut. If it were
  // obeyed, the scene would ask for 3 frames instead of 30 and the rows would not match.
  write("cut.scene", whole + "frames 3");
  write("bad.scene", whole + "at 31 units 500 150\nframes 3");
  const Result reference = runSim("whole.scene");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Result cut = runSim("cut.scene");
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, reference.out);
  EXPECT_NE(cut.err.find("contextsteer-sim: cut.scene:7: the journal ends in the middle of this line"),
            std::string::npos)
      << cut.err;
  const Result bad = runSim("bad.scene");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.scene:7: 'units' needs 3 fields"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
}

// --table and --family run in a scratch folder of their own, made under
// TMPDIR: every run removes it, a run that fails too.
// A built scene runs on its own constants: it neither reads the working
// folder's ai_data.xml nor writes anything (no scratch folder, no file), and
// without the unit picture it stops with the loader's message.
TEST_F(SimCli, BuiltScenesReadNoConstantsFileAndWriteNothing)
{
  namespace fs = std::filesystem;
  TempDir temporary;
  TempDir noAssets; // the runs started here cannot load the unit picture
  const char* previous = std::getenv("TMPDIR");
  // Copied into a string because the setenv below may make the pointer from getenv invalid.
  const std::string saved = previous != nullptr ? previous : "";
  // Child processes inherit this, so temporary files made under TMPDIR would land in a folder the
  // test can list.
  setenv("TMPDIR", temporary.path().c_str(), 1);
  // What is in a folder, besides the file runSim catches standard error in.
  auto listing = [](const fs::path& folder) {
    std::string names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "stderr.txt")
        names += entry.path().filename().string() + " ";
    return names;
  };
  {
    ScopedChdir inside(noAssets.path());
    for (const char* arguments : {"--table crowd", "--family 3 --bench", "--family 3 --metrics",
                                  "--table sparse --sweep DANGER_TOLERANCE=0.1,0.2 --jobs 2"})
    {
      Result result = runSim(arguments);
      EXPECT_EQ(result.status, 2) << arguments;
      EXPECT_NE(result.err.find("assets/enemy-arrow.png could not be loaded"), std::string::npos)
          << arguments << ": " << result.err;
      // Looked at after a failed run, so leftovers of a run that stopped early would show as well.
      EXPECT_EQ(listing(temporary.path()), "") << arguments;
      EXPECT_EQ(listing(noAssets.path()), "") << arguments;
    }
  }
  {
    ScopedChdir inside(mDir.path());
    // SetUp has already put ai_data.xml here, so rewriting it below does not change the list of
    // names.
    const std::string before = listing(mDir.path());
    Result plain = runSim("--family 3 --frames 2 --digest");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Constants in the working folder that would steer otherwise change
    // nothing, and no folder for temporary files is needed.
    write("ai_data.xml", makeAiData(ConstantSet()));
    // This folder does not exist, so a run that needed to create something under TMPDIR would fail
    // here.
    setenv("TMPDIR", (temporary.path() / "missing").c_str(), 1);
    Result again = runSim("--family 3 --frames 2 --digest");
    EXPECT_EQ(again.status, 0) << again.err;
    // The output holds the digests of the run, so constants taken from the working folder would
    // show as a difference.
    EXPECT_EQ(again.out, plain.out);
    EXPECT_EQ(listing(temporary.path()), "");
    EXPECT_EQ(listing(mDir.path()), before);
  }
  // The variable belongs to the whole test process, so later tests get it back as it was. One that
  // was not set is removed rather than left empty.
  if (previous != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(SimCli, RefusesToRunWithoutTheUnitPicture)
{
  // A folder of its own, because SetUp has already prepared mDir with the assets.
  TempDir empty;
  {
    // The block closes both streams before the first run, so their text has reached the files by
    // then.
    std::ofstream out(empty.path() / "ai_data.xml");
    out << makeAiData(SceneConstants());
    std::ofstream scene(empty.path() / "s.scene");
    scene << "units 1 1 1\n";
  }
  ScopedChdir inside(empty.path());
  // One case for each kind of output: the frame CSV, the metrics row and a sweep with several
  // runs. The sweep must fail before it prints its header.
  for (const char* arguments : {"s.scene", "--metrics s.scene", "--sweep DANGER_TOLERANCE=0.1,0.2,0.3 s.scene"})
  {
    Result result = runSim(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_NE(result.err.find("assets/enemy-arrow.png could not be loaded"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << arguments;
  }
}
#endif
