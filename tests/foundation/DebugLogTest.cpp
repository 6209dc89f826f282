/*
 * Checks the log file written through logMessage, logWarning and logError. Each DebugLog case
 * prepares a temporary folder, lets runChildIn start this binary again inside it, and then
 * inspects what the child left there. LogChild.WriteThreeLines does the writing and skips itself
 * unless runChildIn has set its environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "support/TempDir.h"

namespace
{
// The log is opened before main, in the working directory the process starts
// in; so each case runs this very test binary again in a prepared folder and
// lets LogChild.WriteThreeLines do the writing.
int runChildIn(const std::filesystem::path& folder)
{
  pid_t pid = fork();
  if (pid == 0)
  {
    if (chdir(folder.c_str()) != 0)
      _exit(100);
    // Set after the fork, so only the child sees it; execl passes the environment on.
    setenv("CONTEXTSTEER_LOG_CHILD", "1", 1);
    // execl returns only on failure, so exit code 101 means the binary could not be started, as
    // 100 means the folder could not be entered.
    execl("/proc/self/exe", "child", "--gtest_filter=LogChild.WriteThreeLines", static_cast<char*>(nullptr));
    _exit(101);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::filesystem::path& path)
{
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}
} // namespace

TEST(LogChild, WriteThreeLines)
{
  if (std::getenv("CONTEXTSTEER_LOG_CHILD") == nullptr)
    GTEST_SKIP() << "runs only as the child of the log tests";
  logMessage("Starting Allegro...");
  logWarning("Warning: Could not find constantX, returning default value.");
  logError("Failed to intiailize Game object!");
}

TEST(DebugLog, TruncatesAndWritesOneUndecoratedLinePerCall)
{
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "logs");
  {
    // The inner scope closes the stream, so the old line is in the file before the child opens it.
    std::ofstream old(dir.path() / "logs" / "debug_output.txt");
    old << "a line from an earlier run\n";
  }
  ASSERT_EQ(runChildIn(dir.path()), 0);
  EXPECT_EQ(readFile(dir.path() / "logs" / "debug_output.txt"),
            "Starting Allegro...\n"
            "Warning: Could not find constantX, returning default value.\n"
            "Failed to intiailize Game object!\n");
}

TEST(DebugLog, WritesNothingAndCreatesNothingWithoutTheLogsFolder)
{
  TempDir dir;
  ASSERT_EQ(runChildIn(dir.path()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
