#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfigTestSupport.h"
#include "messaging/GameMessageManager.h"
#include "config/FolderTreeWatcher.h"
#include "config/GlobalConstantManager.h"
#include "support/TempDir.h"
#include "world/HeadlessWorld.h"

namespace
{
using testsupport::writeFile;
namespace fs = std::filesystem;

// Polls until the condition holds or about ten seconds have passed.
bool eventually(const std::function<bool()>& condition)
{
  for (int i = 0; i < 1000; ++i)
  {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

float tolerance() { return GlobalConstantManager::getFloat("DANGER_TOLERANCE"); }

class WatcherTest : public ::testing::Test
{
protected:
  WatcherTest() : mWorld(testsupport::constantsXml("0.5", "400", "120", "16", "5"), true) {}

  void SetUp() override
  {
    ASSERT_TRUE(mWorld.ready());
    ASSERT_EQ(tolerance(), 0.5f); // creates the store and starts the watcher
    ASSERT_TRUE(eventually([] { return GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_WATCHING; }));
    mWorld.processMessages(); // the refresh of the first load
  }
  void TearDown() override
  {
    GlobalConstantManager::stopWatching();
    EXPECT_EQ(GlobalConstantManager::getWatcherState(), GlobalConstantManager::WATCHER_ENDED);
  }

  std::size_t pending() { return mWorld.game().getMessageManager()->getNumPendingMessages(); }
  fs::path file() const { return mWorld.folder() / "ai_data.xml"; }

  HeadlessWorld mWorld;
};

TEST_F(WatcherTest, SavingInPlaceReloadsAndQueuesARefresh)
{
  writeFile(file(), testsupport::constantsXml("0.9", "400", "120", "16", "5"));
  EXPECT_TRUE(eventually([] { return tolerance() == 0.9f; }));
  EXPECT_TRUE(eventually([&] { return pending() >= 1; }));
  mWorld.processMessages();
  EXPECT_EQ(gNumDirections, 16u);
}

TEST_F(WatcherTest, SavingByRenamingATemporaryFileOverReloads)
{
  const fs::path temporary = mWorld.folder() / ".ai_data.xml.swp";
  // Read the count first: the watcher may finish its reload before the write
  // call returns.
  const unsigned int before = GlobalConstantManager::getWatcherReloadCount();
  writeFile(temporary, testsupport::constantsXml("0.5", "400", "120", "24", "5"));
  ASSERT_TRUE(eventually([&] { return GlobalConstantManager::getWatcherReloadCount() > before; }));
  mWorld.processMessages();
  ASSERT_EQ(GlobalConstantManager::getInt("NUMBER_OF_DIRECTIONS"), 16);

  fs::rename(temporary, file());
  EXPECT_TRUE(eventually([] { return GlobalConstantManager::getInt("NUMBER_OF_DIRECTIONS") == 24; }));
  EXPECT_TRUE(eventually([&] { return pending() >= 1; }));
  mWorld.processMessages();
  EXPECT_EQ(gNumDirections, 24u);
}

// New file times alone reload. Set together, as utime() and `touch -c` set
// them, they come as an attribute change, not as a write. The new content is
// written while no watcher runs, so only the times can make the running one
// read it.
TEST_F(WatcherTest, ChangingOnlyTheModificationTimeReloads)
{
  GlobalConstantManager::stopWatching();
  writeFile(file(), testsupport::constantsXml("0.9", "400", "120", "16", "5"));
  GlobalConstantManager::restartWatching();
  ASSERT_TRUE(eventually([] { return GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_WATCHING; }));
  ASSERT_EQ(tolerance(), 0.5f);

  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
  EXPECT_TRUE(eventually([] { return tolerance() == 0.9f; }));
  EXPECT_TRUE(eventually([&] { return pending() >= 1; }));
}

TEST_F(WatcherTest, MalformedSaveKeepsTheOldValuesUntilFixed)
{
  const unsigned int before = GlobalConstantManager::getWatcherReloadCount();
  writeFile(file(), "<ai_data><floats DANGER_TOLERANCE=\"0.9\"></ai_data>");
  // Every reload from now on reads a malformed (or half-written) file.
  ASSERT_TRUE(eventually([&] { return GlobalConstantManager::getWatcherReloadCount() > before; }));
  EXPECT_EQ(tolerance(), 0.5f);
  EXPECT_EQ(pending(), 0u);

  writeFile(file(), testsupport::constantsXml("0.7", "400", "120", "16", "5"));
  EXPECT_TRUE(eventually([] { return tolerance() == 0.7f; }));
  EXPECT_TRUE(eventually([&] { return pending() >= 1; }));
}

TEST_F(WatcherTest, AnyFileBelowTheFolderCountsIncludingNewFolders)
{
  unsigned int before = GlobalConstantManager::getWatcherReloadCount();
  fs::create_directories(mWorld.folder() / "logs" / "deeper");
  ASSERT_TRUE(eventually([&] { return GlobalConstantManager::getWatcherReloadCount() > before; }));
  // Let the creation's events settle, so the next count comes from the write.
  ASSERT_TRUE(eventually([&] { return fs::exists(mWorld.folder() / "logs" / "deeper"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  mWorld.processMessages();

  before = GlobalConstantManager::getWatcherReloadCount();
  writeFile(mWorld.folder() / "logs" / "deeper" / "debug_output.txt", "a line\n");
  EXPECT_TRUE(eventually([&] { return GlobalConstantManager::getWatcherReloadCount() > before; }));
  EXPECT_TRUE(eventually([&] { return pending() >= 1; }));
}

TEST_F(WatcherTest, StoppedWatcherNoLongerReloads)
{
  GlobalConstantManager::stopWatching();
  EXPECT_EQ(GlobalConstantManager::getWatcherState(), GlobalConstantManager::WATCHER_ENDED);
  writeFile(file(), testsupport::constantsXml("0.9", "400", "120", "16", "5"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tolerance(), 0.5f);
  EXPECT_EQ(pending(), 0u);

  GlobalConstantManager::restartWatching();
  ASSERT_TRUE(eventually([] { return GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_WATCHING; }));
  writeFile(file(), testsupport::constantsXml("0.8", "400", "120", "16", "5"));
  EXPECT_TRUE(eventually([] { return tolerance() == 0.8f; }));
}

TEST(WatcherSearch, FindsTheFileInAParentFolder)
{
  testsupport::ConstantsScratch scratch(testsupport::constantsXml("0.5", "400", "120", "16", "5"));
  const fs::path start = scratch.path() / "bin" / "debug";
  fs::create_directories(start);
  GlobalConstantManager::resetForTesting(start.string(), true);
  ASSERT_EQ(tolerance(), 0.5f);
  ASSERT_TRUE(eventually([] { return GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_WATCHING; }));
  writeFile(scratch.path() / "ai_data.xml", testsupport::constantsXml("0.6", "400", "120", "16", "5"));
  EXPECT_TRUE(eventually([] { return tolerance() == 0.6f; }));
  GlobalConstantManager::stopWatching();
}

// Without ai_data.xml anywhere above, the search used to spin at the root.
TEST(WatcherSearch, EndsAtTheRootWhenNoFolderHoldsTheFile)
{
  testsupport::ConstantsScratch scratch;
  for (fs::path p = scratch.path(); ; p = p.parent_path())
  {
    if (fs::exists(p / "ai_data.xml"))
      GTEST_SKIP() << "an ai_data.xml lies above the temp folder: " << p;
    if (p == p.parent_path())
      break;
  }
  const fs::path start = scratch.path() / "a" / "b";
  fs::create_directories(start);
  GlobalConstantManager::resetForTesting(start.string(), true);
  EXPECT_EQ(tolerance(), 0.0f);
  EXPECT_TRUE(eventually([] { return GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_ENDED; }));
  GlobalConstantManager::stopWatching();
}

// A folder the process may enter but not list cannot be watched. As root the
// permission is ignored, so the child gives up root first.
TEST(WatcherSearch, UnwatchableFolderPrintsTheFailureAndEnds)
{
  TempDir dir;
  const fs::path watched = dir.path() / "watched";
  fs::create_directory(watched);
  writeFile(watched / "ai_data.xml", testsupport::constantsXml("0.5", "400", "120", "16", "5"));
  const fs::path output = dir.path() / "stdout.txt";
  chmod(dir.path().c_str(), 0711);
  chmod((watched / "ai_data.xml").c_str(), 0644);
  chmod(watched.c_str(), 0311);

  pid_t pid = fork();
  if (pid == 0)
  {
    FILE* out = std::freopen(output.c_str(), "w", stdout);
    if (out == nullptr || chdir(watched.c_str()) != 0)
      _exit(10);
    if (geteuid() == 0 && setuid(65534) != 0)
      _exit(11);
    GlobalConstantManager::resetForTesting(watched.string(), true);
    if (GlobalConstantManager::getFloat("DANGER_TOLERANCE") != 0.5f)
      _exit(12);
    for (int i = 0; i < 1000 && GlobalConstantManager::getWatcherState() != GlobalConstantManager::WATCHER_ENDED; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    GlobalConstantManager::stopWatching();
    std::fflush(stdout);
    _exit(GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_ENDED ? 0 : 13);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(watched.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::readFile(output),
            "FindFirstChangeNotification failed. Constants will not be updated when file changes.\n");
}
} // namespace

// The program's own output folder: its creation and every write inside it
// are no change, while a write next to it still is. (Events are queued as
// the writes return, so a short wait tells no change apart.)
TEST(FolderTreeWatcher, AnIgnoredFolderIsNoChangeWhateverHappensInIt)
{
  TempDir dir;
  FolderTreeWatcher watcher;
  const fs::path outside = dir.path() / "elsewhere";
  fs::create_directories(outside);
  ScopedChdir inside(dir.path());
  watcher.setIgnoredFolders({"./recordings"}); // relative to the working folder, another spelling
  ASSERT_TRUE(watcher.start(dir.path().string()));
  const std::size_t watched = watcher.getNumWatchedFolders();

  fs::create_directories(dir.path() / "recordings");
  writeFile(dir.path() / "recordings" / "session.scene", "frames 1\n");
  fs::create_directories(dir.path() / "recordings" / "deeper");
  writeFile(dir.path() / "recordings" / "deeper" / "x.scene", "frames 2\n");
  EXPECT_FALSE(watcher.waitForChange(200));
  EXPECT_EQ(watcher.getNumWatchedFolders(), watched);

  writeFile(outside / "notes.txt", "a change\n");
  EXPECT_TRUE(watcher.waitForChange(2000));
}
