/*
 * Runs the search for the constant file and the wait for changes on a background thread. start()
 * hands over the settings and launches run(), which moves the state from LOCATING to WATCHING and
 * to ENDED on any normal exit. The stop flag, state and reload count are atomics because both
 * threads use them.
 */
#include "config/ConstantFileWatcher.h"

#include <iostream>
#include <system_error>
#include <utility>

#include "config/FolderSearch.h"
#include "config/FolderTreeWatcher.h"
#include "foundation/DebugLog.h"
#include "platform/Platform.h"

void ConstantFileWatcher::start(const std::string& fileName, const std::string& searchFrom,
                                std::function<void()> reload, std::vector<std::string> ignoredFolders)
{
  // Joining first matters: the old thread reads the plain members assigned below.
  stop();
  mIgnoredFolders = std::move(ignoredFolders);
  mFileName = fileName;
  mSearchFrom = searchFrom;
  mReload = std::move(reload);
  // stop() leaves the flag set, and a new thread would see it and quit.
  mStop = false;
  // Set before the thread exists, so it cannot overwrite a state set by run().
  mState = LOCATING;
  try
  {
    mThread = std::thread(&ConstantFileWatcher::run, this);
  }
  catch (const std::system_error&)
  {
    mState = ENDED;
    logWarning("Warning: could not start the constant file watcher; constants will not be updated when the file "
               "changes.");
  }
}

void ConstantFileWatcher::stop()
{
  mStop = true;
  if (mThread.joinable())
    mThread.join();
}

void ConstantFileWatcher::run()
{
  const std::string start =
      mSearchFrom.empty() ? platform::removeLastComponent(platform::getExecutablePath()) : mSearchFrom;
  std::string folder;
  if (!findFolderAbove(start, mFileName, mStop, folder))
  {
    logWarning("Warning: " + mFileName +
               " not found above the executable's folder; constants will not be updated when the file changes.");
    mState = ENDED;
    return;
  }

  FolderTreeWatcher watcher;
  watcher.setIgnoredFolders(mIgnoredFolders);
  if (!watcher.start(folder))
  {
    std::cout << "FindFirstChangeNotification failed. Constants will not be updated when file changes." << std::endl;
    mState = ENDED;
    return;
  }
  mState = WATCHING;
  while (!mStop)
  {
    // The timeout lets the loop test mStop even when nothing changes.
    if (watcher.waitForChange(WAIT_MS))
    {
      mReload();
      // Counted after mReload returns, so the count covers finished reloads only.
      ++mReloads;
    }
  }
  mState = ENDED;
}
