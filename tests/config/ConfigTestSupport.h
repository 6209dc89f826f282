#pragma once

// Helpers shared by the world, steering and configuration tests: scratch
// working folders with an ai_data.xml, a fresh constant store per test, and
// running one test of this binary again in a folder with a logs/ folder (the
// debug log is opened before main, in the folder the process starts in).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/GlobalConstantManager.h"
#include "support/TempDir.h"

namespace testsupport
{
inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::filesystem::path& path)
{
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::vector<std::string> readLines(const std::filesystem::path& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// An ai_data.xml with the five constants.
inline std::string constantsXml(const std::string& tolerance, const std::string& interestDistance,
                                const std::string& obstacleDistance, const std::string& directions,
                                const std::string& spawn)
{
  return "<?xml version=\"1.0\"?>\n<ai_data>\n  <floats DANGER_TOLERANCE=\"" + tolerance +
         "\" INTEREST_MAX_DISTANCE=\"" + interestDistance + "\" OBSTACLE_MAX_DISTANCE=\"" + obstacleDistance +
         "\"/>\n  <ints NUMBER_OF_DIRECTIONS=\"" + directions + "\" UNITS_TO_SPAWN_ON_CLICK=\"" + spawn +
         "\"/>\n</ai_data>\n";
}

// Runs the test `filter` (normally a DISABLED_ one) of this binary in a child
// process whose working directory is folder; the child sees
// CONTEXTSTEER_TEST_CHILD=1. Returns the child's exit code.
inline int runChildTestIn(const std::filesystem::path& folder, const std::string& filter)
{
  pid_t pid = fork();
  if (pid == 0)
  {
    if (chdir(folder.c_str()) != 0)
      _exit(100);
    setenv("CONTEXTSTEER_TEST_CHILD", "1", 1);
    std::string filterArg = "--gtest_filter=" + filter;
    execl("/proc/self/exe", "child", filterArg.c_str(), "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(101);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool isTestChild() { return std::getenv("CONTEXTSTEER_TEST_CHILD") != nullptr; }

// A scratch working folder holding ai_data.xml (when content is given), made
// the working directory, and a constant store that will load from it with no
// watcher thread. Everything is undone at the end.
class ConstantsScratch
{
public:
  explicit ConstantsScratch(const std::string& xml = std::string(), bool watch = false)
      : mChdir(mDir.path())
  {
    if (!xml.empty())
      writeFile(mDir.path() / "ai_data.xml", xml);
    GlobalConstantManager::resetForTesting(mDir.path().string(), watch);
  }
  ~ConstantsScratch() { GlobalConstantManager::resetForTesting(std::string(), false); }
  ConstantsScratch(const ConstantsScratch&) = delete;
  ConstantsScratch& operator=(const ConstantsScratch&) = delete;

  const std::filesystem::path& path() const { return mDir.path(); }

private:
  TempDir mDir;
  ScopedChdir mChdir;
};
} // namespace testsupport
