#pragma once

#include <map>
#include <string>
#include <vector>

// Change notification for a folder and every folder below it, on Linux
// through inotify: file writes (IN_MODIFY, IN_CLOSE_WRITE), new files and
// files renamed into a folder (IN_CREATE, IN_MOVED_TO), which is how editors
// that write a temporary file and rename it over the original save, and
// changes of a file's attributes (IN_ATTRIB), among them new access and
// modification times with nothing written (utime(), `touch -c`). Folders
// created or moved in later are watched as well. Symbolic links are not
// followed, so a link cycle cannot make the walk endless.
class FolderTreeWatcher
{
public:
  FolderTreeWatcher() = default;
  ~FolderTreeWatcher();
  FolderTreeWatcher(const FolderTreeWatcher&) = delete;
  FolderTreeWatcher& operator=(const FolderTreeWatcher&) = delete;

  // Folders whose changes are not changes: neither what happens inside them
  // nor their own creation counts (the program's own output, which it writes
  // while it runs). Paths as given, relative to the working folder or not;
  // set before start.
  void setIgnoredFolders(const std::vector<std::string>& folders);

  // False when inotify is unavailable or the folder itself cannot be watched.
  // Sub-folders that cannot be watched (permissions, watch limit) are skipped.
  bool start(const std::string& folder);
  // Waits at most timeoutMs. True when changes arrived; every event that is
  // already waiting is consumed with them, so one burst is one signal.
  bool waitForChange(int timeoutMs);
  void stop();

  std::size_t getNumWatchedFolders() const { return mFolders.size(); }

private:
  void addTree(const std::string& folder);
  bool addFolder(const std::string& folder);
  bool isIgnored(const std::string& folder) const;

  int mFd = -1;
  std::map<int, std::string> mFolders; // watch descriptor -> folder path
  std::vector<std::string> mIgnored;   // absolute, normalised
};
