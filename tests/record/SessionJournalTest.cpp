#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "record/Scene.h"
#include "record/SessionJournal.h"
#include "record/SessionRecorder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace
{
std::string readFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The recorder's clock in these tests: moved by hand.
double gNow = 0.0;
double testClock() { return gNow; }

bool parseText(const std::string& text, Scene& scene, std::string& error)
{
  std::istringstream in(text);
  return parseScene(in, "journal.scene", scene, error);
}

// A short session of every kind of line, journalled into a folder.
std::string recordSession(const fs::path& folder)
{
  gNow = 0.0;
  SessionRecorder recorder(testClock);
  EXPECT_TRUE(recorder.openJournal(folder.string(), 0));
  ConstantSet constants;
  recorder.onCommand(WorldCommand::takeConstants(constants));
  recorder.onCommand(WorldCommand::placeObstacle(Vector2D(600.0f, 250.0f)));
  recorder.onCommand(WorldCommand::placeInterest(Vector2D(1000.0f, 200.0f)));
  recorder.onCommand(WorldCommand::placeUnits(Vector2D(150.5f, 300.25f), 7));
  for (int i = 0; i < 30; ++i)
  {
    recorder.onCommand(WorldCommand::step(0.016f + 0.0001f * static_cast<float>(i % 3)));
    gNow += 0.1;
  }
  recorder.onCommand(WorldCommand::erase(Vector2D(300.0f, 120.0f), 1));
  recorder.onCommand(WorldCommand::step(0.02f));
  recorder.onCommand(WorldCommand::deleteUnitsRandomly(12));
  recorder.onCommand(WorldCommand::reset());
  recorder.onCommand(WorldCommand::refresh());
  recorder.onCommand(WorldCommand::step(0.02f));
  recorder.flush();
  return readFile(recorder.getJournal().getPath());
}
} // namespace

// The lines reach the file at every action and, at a step, once half a
// second has passed (the bound the README promises for a crash; the clock
// moves by that promise, not by FLUSH_SECONDS, so a longer bound fails
// here), and nothing waits in memory after that; the file is a scene that
// reads back to the session.
TEST(SessionJournal, HandsTheLinesOverAtEveryActionAndAtTheClock)
{
  TempDir dir;
  gNow = 100.0;
  SessionRecorder recorder(testClock);
  ASSERT_TRUE(recorder.openJournal((dir.path() / "recordings").string(), 0));
  const fs::path path = recorder.getJournal().getPath();
  EXPECT_EQ(path.parent_path(), dir.path() / "recordings");
  EXPECT_TRUE(SessionJournal::isJournalName(path.filename().string())) << path;
  const std::string head = readFile(path);
  EXPECT_EQ(head.rfind(JOURNAL_MARK, 0), 0u) << head;

  recorder.onCommand(WorldCommand::step(0.016f));
  recorder.onCommand(WorldCommand::step(0.017f));
  EXPECT_EQ(readFile(path), head);
  EXPECT_GT(recorder.getPendingBytes(), 0u);

  gNow += 0.5;
  recorder.onCommand(WorldCommand::step(0.017f));
  EXPECT_EQ(readFile(path), head + "dt 0.0160000008\nat 2 dt 0.0170000009\nframes 3\n");
  EXPECT_EQ(recorder.getPendingBytes(), 0u);

  recorder.onCommand(WorldCommand::step(0.018f));
  recorder.onCommand(WorldCommand::placeObstacle(Vector2D(10.0f, 20.0f)));
  EXPECT_EQ(readFile(path), head + "dt 0.0160000008\nat 2 dt 0.0170000009\nframes 3\n"
                                   "at 4 dt 0.0179999992\nat 5 obstacle 10 20\nframes 4\n");
  EXPECT_EQ(recorder.getPendingBytes(), 0u);

  Scene fromFile;
  Scene fromRecorder;
  std::string error;
  ASSERT_TRUE(loadSceneFile(path.string(), fromFile, error)) << error;
  ASSERT_TRUE(recorder.toScene(fromRecorder, error)) << error;
  EXPECT_EQ(formatScene(fromFile), formatScene(fromRecorder));
  EXPECT_EQ(fromFile.frames, 4);
}

// A journal cut anywhere in one of its last lines reads as the lines before
// the cut: no error, the cut line named. Cut right after a line end, it is
// simply shorter.
TEST(SessionJournal, ACutLastLineIsTheEndAtEveryOffset)
{
  TempDir dir;
  const std::string full = recordSession(dir.path());
  ASSERT_EQ(full.back(), '\n');
  std::vector<std::size_t> lineStarts; // of each line, by number - 1
  for (std::size_t at = 0; at < full.size(); at = full.find('\n', at) + 1)
    lineStarts.push_back(at);
  ASSERT_GT(lineStarts.size(), 6u);

  // The last six lines: the last "frames", actions, and steps among them.
  for (std::size_t line = lineStarts.size() - 6; line < lineStarts.size(); ++line)
  {
    const std::size_t start = lineStarts[line];
    const std::size_t length = full.find('\n', start) - start;
    Scene before;
    std::string error;
    ASSERT_TRUE(parseText(full.substr(0, start), before, error)) << error;
    EXPECT_EQ(before.cutLine, 0);
    for (std::size_t keep = 1; keep <= length; ++keep)
    {
      Scene cut;
      ASSERT_TRUE(parseText(full.substr(0, start + keep), cut, error)) << error << " at " << line << "+" << keep;
      EXPECT_EQ(cut.cutLine, static_cast<int>(line) + 1);
      EXPECT_EQ(formatScene(cut), formatScene(before)) << "line " << line + 1 << ", " << keep << " bytes kept";
      EXPECT_NE(describeCutLine("j.scene", cut).find("j.scene:" + std::to_string(line + 1) + ": "),
                std::string::npos);
    }
  }
}

// Only the unfinished last line of a journal is forgiven: a bad whole line
// is an error, wherever it is, and a scene that is not a journal reads as it
// always did (its last line without a line end is a line like any other).
TEST(SessionJournal, EveryOtherBadLineIsStillAnError)
{
  const std::string mark = std::string(JOURNAL_MARK) + "\n";
  struct Case
  {
    const char* what;
    std::string text;
    bool parses;
    std::size_t actions;
  };
  const Case cases[] = {
      {"a bad line before the cut one", mark + "units 1 2 3\nunits 1 x 3\nfram", false, 0},
      {"a bad last line with its line end", mark + "units 1 2 3\nunits 1\n", false, 0},
      {"a whole last line without its line end", mark + "units 1 2 3\nunits 4 5 6", true, 1},
      {"not a journal: the last line counts", "units 1 2 3\nunits 4 5 6", true, 2},
      {"not a journal: a bad last line", "units 1 2 3\nunits 4", false, 0},
      {"the mark not on the first line", "units 1 2 3\n" + mark + "units 4", false, 0},
      {"the mark itself cut", std::string(JOURNAL_MARK).substr(0, 10), true, 0},
  };
  for (const Case& c : cases)
  {
    Scene scene;
    std::string error;
    EXPECT_EQ(parseText(c.text, scene, error), c.parses) << c.what << ": " << error;
    EXPECT_EQ(scene.actions.size(), c.actions) << c.what;
    if (!c.parses)
    {
      EXPECT_EQ(error.rfind("journal.scene:", 0), 0u) << c.what << ": " << error;
    }
  }
}

// Opening a journal keeps the newest KEEP of its own files (21 sessions
// leave 20) and deletes nothing else: not F5's saves, not files or folders
// with names close to a journal's.
TEST(SessionJournal, KeepsTheLastTwentyAndNothingElseGoes)
{
  TempDir dir;
  const fs::path folder = dir.path() / "recordings";
  fs::create_directories(folder / "session-2000-01-01_00-00-00.scene"); // a folder
  const std::vector<std::string> foreign = {
      "notes.txt",
      "2001-01-01_00-00-00.scene", // what F5 writes
      "2001-01-01_00-00-00.csv",
      "session-2001-01-01_00-00-00.scene.bak",
      "session-2001-01-01_00-00-00.csv",
      "session-latest.scene",
      "session-2001-01-01_00-00-00-0.scene",
      "session-2001-01-01_00-00-00-1.scene",
      "session-2001-1-01_00-00-00.scene",
      "session-2001-01-01_00-00.scene", // no seconds field
      "xsession-2001-01-01_00-00-00.scene",
  };
  for (const std::string& name : foreign)
    std::ofstream(folder / name) << "keep me\n";
  // An older journal of an earlier day, with a suffix: the first to go.
  std::ofstream(folder / "session-1999-12-31_23-59-59-2.scene") << "old\n";

  const std::time_t start = 1765800000; // a December day of 2025
  std::vector<std::string> opened;
  for (int session = 0; session < 21; ++session)
  {
    SessionJournal journal;
    ASSERT_TRUE(journal.open(folder.string(), start + 3600 * session));
    journal.append("frames 0\n");
    opened.push_back(fs::path(journal.getPath()).filename().string());
  }
  std::set<std::string> journals;
  std::set<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder))
  {
    const std::string name = entry.path().filename().string();
    (SessionJournal::isJournalName(name) && entry.is_regular_file() ? journals : others).insert(name);
  }
  EXPECT_EQ(journals, std::set<std::string>(opened.begin() + 1, opened.end()));
  std::set<std::string> expectedOthers(foreign.begin(), foreign.end());
  expectedOthers.insert("session-2000-01-01_00-00-00.scene");
  EXPECT_EQ(others, expectedOthers);
  for (const std::string& name : foreign)
    EXPECT_EQ(readFile(folder / name), "keep me\n") << name;
}

// Two sessions started in the same second get two journals.
TEST(SessionJournal, ASecondJournalInTheSameSecondGetsANumber)
{
  TempDir dir;
  SessionJournal first;
  SessionJournal second;
  ASSERT_TRUE(first.open(dir.path().string(), 1765800000));
  ASSERT_TRUE(second.open(dir.path().string(), 1765800000));
  std::string order1;
  std::string order2;
  ASSERT_TRUE(SessionJournal::isJournalName(fs::path(first.getPath()).filename().string(), &order1));
  ASSERT_TRUE(SessionJournal::isJournalName(fs::path(second.getPath()).filename().string(), &order2));
  EXPECT_EQ(fs::path(second.getPath()).filename().string(), fs::path(first.getPath()).stem().string() + "-2.scene");
  EXPECT_LT(order1, order2);
}

// A folder that cannot be made leaves the session in memory, whole, and the
// trouble is told once.
TEST(SessionJournal, AnUnwritableFolderKeepsTheSessionInMemory)
{
  TempDir dir;
  const fs::path blocker = dir.path() / "recordings";
  std::ofstream(blocker) << "a file where the folder should be\n";
  gNow = 0.0;
  SessionRecorder recorder(testClock);
  recorder.onCommand(WorldCommand::placeObstacle(Vector2D(1.0f, 2.0f)));
  EXPECT_FALSE(recorder.openJournal(blocker.string(), 0));
  EXPECT_FALSE(recorder.getJournal().isWriting());
  const std::string trouble = recorder.getJournal().takeTrouble();
  EXPECT_NE(trouble.find("Session journal off"), std::string::npos) << trouble;
  EXPECT_EQ(recorder.getJournal().takeTrouble(), "");
  recorder.onCommand(WorldCommand::step(0.02f));
  recorder.onCommand(WorldCommand::placeInterest(Vector2D(3.0f, 4.0f)));
  Scene scene;
  std::string error;
  ASSERT_TRUE(recorder.toScene(scene, error)) << error;
  EXPECT_EQ(formatScene(scene), "obstacle 1 2\ndt 0.0199999996\nat 2 interest 3 4\nframes 1\n");
  EXPECT_EQ(readFile(blocker), "a file where the folder should be\n");
}

namespace
{
// The log is opened before main, in the folder the process starts in; so each
// case of the log test runs this very binary again in a folder of its own,
// where JournalLogChild.OpensTheJournal opens the journal.
int openJournalInChild(const fs::path& folder)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (chdir(folder.c_str()) != 0)
      _exit(100);
    setenv("CONTEXTSTEER_JOURNAL_LOG_CHILD", "1", 1);
    execl("/proc/self/exe", "child", "--gtest_filter=JournalLogChild.OpensTheJournal", static_cast<char*>(nullptr));
    _exit(101);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(JournalLogChild, OpensTheJournal)
{
  if (std::getenv("CONTEXTSTEER_JOURNAL_LOG_CHILD") == nullptr)
    GTEST_SKIP() << "runs only as the child of the journal's log test";
  SessionJournal journal;
  journal.open("recordings", 1765800000);
  journal.append("units 1 2 3\n");
}

// A journal that works is no news: the log holds nothing of it. Trouble is
// one line.
TEST(SessionJournal, LogsTroubleAndNothingElse)
{
  struct Case
  {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    bool writing;
    std::string log;
  };
  const Case cases[] = {
      {"a fresh folder", [](const fs::path&) {}, true, ""},
      {"a folder with journals of earlier sessions",
       [](const fs::path& dir) {
         fs::create_directory(dir / "recordings");
         for (int i = 0; i < 25; ++i)
           std::ofstream(dir / "recordings" / ("session-2020-01-01_00-00-" + std::to_string(10 + i) + ".scene"));
       },
       true, ""},
      {"a file where the folder should be",
       [](const fs::path& dir) { std::ofstream(dir / "recordings") << "not a folder\n"; }, false,
       "Session journal off: cannot create the folder recordings/; the session is kept in memory (F5 still saves "
       "it)\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory(dir.path() / "logs");
    c.prepare(dir.path());
    ASSERT_EQ(openJournalInChild(dir.path()), 0);
    EXPECT_EQ(readFile(dir.path() / "logs" / "debug_output.txt"), c.log);
    std::size_t journals = 0;
    if (fs::is_directory(dir.path() / "recordings"))
    {
      for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "recordings"))
      {
        const std::string name = entry.path().filename().string();
        if (SessionJournal::isJournalName(name) && readFile(entry.path()) == "units 1 2 3\n")
          ++journals;
      }
    }
    EXPECT_EQ(journals, c.writing ? 1u : 0u);
  }
}
