/*
 * Wraps the POSIX and Linux calls for time, sleeping, the console prompt and file paths. The path
 * functions work on the text alone and do not touch the disk, apart from getExecutablePath and
 * canOpenForReading. The sleep counter is kept per thread, so one thread's sleeps do not show in
 * another's count.
 */
#include "platform/Platform.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <limits.h>

namespace platform
{
std::int64_t getTicks()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::int64_t getTickFrequency() { return 1000000000LL; }

namespace
{
thread_local std::uint64_t tSleepCount = 0;
} // namespace

std::uint64_t getSleepCount() { return tSleepCount; }

void sleepTenMilliseconds()
{
  ++tSleepCount;
  timespec ts{0, 10 * 1000 * 1000};
  // An interrupted nanosleep puts the time left into ts, so the next turn sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0)
  {
  }
}

void waitForKey()
{
  std::cout << "Press Enter to continue . . ." << std::flush;
  if (!isatty(STDIN_FILENO))
  {
    std::cout << std::endl;
    return;
  }
  int c;
  do
  {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
}

std::string getExecutablePath()
{
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0)
    return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string removeLastComponent(const std::string& path)
{
  std::string result = path;
  // Trailing slashes do not count as a component: "/a/b/" becomes "/a/b" and then gives "/a",
  // while "a" gives "".
  while (result.size() > 1 && result.back() == '/')
    result.pop_back();
  std::size_t slash = result.find_last_of('/');
  if (slash == std::string::npos)
    return std::string();
  if (slash == 0)
    return "/";
  return result.substr(0, slash);
}

std::string appendComponent(const std::string& path, const std::string& component)
{
  if (path.empty())
    return component;
  if (path.back() == '/')
    return path + component;
  return path + "/" + component;
}

bool canOpenForReading(const std::string& path)
{
  // A directory can be opened read-only too, hence the file type test below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}
} // namespace platform
