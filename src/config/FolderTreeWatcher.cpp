#include "config/FolderTreeWatcher.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Platform.h"

namespace
{
// A new modification time set alone comes as IN_MODIFY, but set together with
// the access time (utime(), `touch -c`, a copy that keeps the times) only as
// IN_ATTRIB: attribute changes count too. Reading a file raises none of these
// (access-time updates do not notify), so a reload cannot set off another.
constexpr std::uint32_t CHANGE_MASK = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

bool isRealFolder(const std::string& path)
{
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path made absolute and normalised, through the links of the part that
// exists, so that two spellings of one folder compare equal.
std::string comparable(const std::string& path)
{
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : resolved.lexically_normal().string();
}
} // namespace

FolderTreeWatcher::~FolderTreeWatcher() { stop(); }

void FolderTreeWatcher::setIgnoredFolders(const std::vector<std::string>& folders)
{
  mIgnored.clear();
  for (const std::string& folder : folders)
    mIgnored.push_back(comparable(folder));
}

bool FolderTreeWatcher::isIgnored(const std::string& folder) const
{
  if (mIgnored.empty())
    return false;
  const std::string path = comparable(folder);
  for (const std::string& ignored : mIgnored)
    if (path == ignored)
      return true;
  return false;
}

bool FolderTreeWatcher::start(const std::string& folder)
{
  stop();
  mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (mFd < 0)
    return false;
  if (!addFolder(folder))
  {
    stop();
    return false;
  }
  addTree(folder);
  return true;
}

void FolderTreeWatcher::stop()
{
  if (mFd >= 0)
    close(mFd);
  mFd = -1;
  mFolders.clear();
}

bool FolderTreeWatcher::addFolder(const std::string& folder)
{
  int wd = inotify_add_watch(mFd, folder.c_str(), CHANGE_MASK | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (wd < 0)
    return false;
  mFolders[wd] = folder;
  return true;
}

void FolderTreeWatcher::addTree(const std::string& root)
{
  // Iterative walk: a deep tree cannot exhaust the stack. The root itself is
  // already watched by the caller.
  std::vector<std::string> pending{root};
  while (!pending.empty())
  {
    std::string folder = pending.back();
    pending.pop_back();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
      continue;
    while (dirent* entry = readdir(dir))
    {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        continue;
      if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
        continue;
      std::string child = platform::appendComponent(folder, entry->d_name);
      if (!isRealFolder(child) || isIgnored(child))
        continue;
      if (addFolder(child))
        pending.push_back(child);
    }
    closedir(dir);
  }
}

bool FolderTreeWatcher::waitForChange(int timeoutMs)
{
  if (mFd < 0)
    return false;
  pollfd fds{mFd, POLLIN, 0};
  int ready = poll(&fds, 1, timeoutMs);
  if (ready <= 0 || (fds.revents & POLLIN) == 0)
    return false;

  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;)
  {
    ssize_t length = read(mFd, buffer, sizeof(buffer));
    if (length <= 0)
      break; // EAGAIN: everything waiting has been read
    for (char* at = buffer; at < buffer + length;)
    {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_IGNORED)
      {
        mFolders.erase(event->wd);
        continue;
      }
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0)
      {
        auto it = mFolders.find(event->wd);
        if (it != mFolders.end())
        {
          std::string child = platform::appendComponent(it->second, event->name);
          if (isIgnored(child))
            continue;
          if (isRealFolder(child) && addFolder(child))
            addTree(child);
        }
      }
      changed = true;
    }
  }
  return changed;
}
