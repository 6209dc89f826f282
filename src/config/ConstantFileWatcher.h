#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The thread that keeps the constants live: it looks for the constant file
// upward from a start folder, watches the folder that holds it and every
// folder below, and calls the reload function once per burst of changes
// until stopped. A stopped watcher can be started again.
class ConstantFileWatcher
{
public:
  enum State : int
  {
    NOT_STARTED = 0,
    LOCATING = 1,
    WATCHING = 2,
    ENDED = 3
  };

  ConstantFileWatcher() = default;
  ~ConstantFileWatcher() { stop(); }
  ConstantFileWatcher(const ConstantFileWatcher&) = delete;
  ConstantFileWatcher& operator=(const ConstantFileWatcher&) = delete;

  // Starts the thread (after stopping one that runs). searchFrom: where the
  // search for fileName starts, "" = the executable's folder. reload runs on
  // the watcher's thread. When no thread can be started the state is ENDED
  // and one warning line is logged.
  // ignoredFolders: folders below the watched one whose changes do not count
  // (see FolderTreeWatcher::setIgnoredFolders).
  void start(const std::string& fileName, const std::string& searchFrom, std::function<void()> reload,
             std::vector<std::string> ignoredFolders = {});
  // Sets the stop flag and joins the thread if one runs; it notices within
  // about WAIT_MS.
  void stop();

  State getState() const { return static_cast<State>(mState.load()); }
  // How many reloads have finished (one per burst of changes).
  unsigned int getReloadCount() const { return mReloads.load(); }

  // How long the thread waits for changes before it tests its stop flag.
  static constexpr int WAIT_MS = 100;

private:
  void run();

  std::string mFileName;
  std::string mSearchFrom;
  std::vector<std::string> mIgnoredFolders;
  std::function<void()> mReload;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<int> mState{NOT_STARTED};
  std::atomic<unsigned int> mReloads{0};
};
