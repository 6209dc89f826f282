#include "config/GlobalConstantManager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <system_error>

#include <tinyxml2.h>

#include "foundation/DebugLog.h"
#include "config/FolderTreeWatcher.h"
#include "app/Game.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"
#include "platform/Platform.h"

GlobalConstantManager* GlobalConstantManager::sInstance = nullptr;
std::string GlobalConstantManager::sWatchFrom;
bool GlobalConstantManager::sWatch = true;

namespace
{
const char* const CONSTANTS_FILE = "ai_data.xml";
// How long the watcher sleeps in one wait before it tests its stop flag.
constexpr int WATCH_TIMEOUT_MS = 100;

void warnMissing(const std::string& name)
{
  logWarning("Warning: Could not find constant" + name + ", returning default value.");
}

// As "%f" reads it: white space skipped, the numeric prefix taken, 0.0 when
// the text does not begin with a number ("nan" and "inf" are numbers here).
float readFloat(const char* text)
{
  float value = 0.0f;
  if (text == nullptr || std::sscanf(text, "%f", &value) != 1)
    return 0.0f;
  return value;
}

// As "%d" reads it: an optionally signed decimal prefix, 0 without one (so
// "3.7" is 3 and "0x10" is 0). A prefix beyond the 32-bit range saturates
// instead of wrapping around.
std::int32_t readInt(const char* text)
{
  if (text == nullptr)
    return 0;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (end == text)
    return 0;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<std::int32_t>(value);
}
} // namespace

GlobalConstantManager::GlobalConstantManager()
    : mStopWatching(false), mWatcherState(WATCHER_NOT_STARTED), mWatcherReloads(0)
{
}

GlobalConstantManager* GlobalConstantManager::getInstance()
{
  if (sInstance == nullptr)
  {
    GlobalConstantManager* instance = new (std::nothrow) GlobalConstantManager();
    if (instance == nullptr)
      return nullptr;
    // Published before the load, so that code running inside it finds the store.
    sInstance = instance;
    instance->loadConstants();
    if (sWatch)
      instance->startWatcher();
  }
  return sInstance;
}

float GlobalConstantManager::getFloat(std::string name)
{
  GlobalConstantManager* instance = getInstance();
  if (instance == nullptr)
  {
    warnMissing(name);
    return 0.0f;
  }
  std::lock_guard<std::mutex> lock(instance->mMutex);
  auto it = instance->mFloats.find(name);
  if (it != instance->mFloats.end())
    return it->second;
  warnMissing(name);
  return 0.0f;
}

std::int32_t GlobalConstantManager::getInt(std::string name)
{
  GlobalConstantManager* instance = getInstance();
  if (instance == nullptr)
  {
    warnMissing(name);
    return 0;
  }
  std::lock_guard<std::mutex> lock(instance->mMutex);
  auto it = instance->mInts.find(name);
  if (it != instance->mInts.end())
    return it->second;
  warnMissing(name);
  return 0;
}

bool GlobalConstantManager::loadConstants()
{
  std::lock_guard<std::mutex> lock(mMutex);
  tinyxml2::XMLDocument document;
  if (document.LoadFile(CONSTANTS_FILE) != tinyxml2::XML_SUCCESS)
    return false;

  if (const tinyxml2::XMLElement* root = document.FirstChildElement())
  {
    if (const tinyxml2::XMLElement* floats = root->FirstChildElement("floats"))
      for (const tinyxml2::XMLAttribute* a = floats->FirstAttribute(); a != nullptr; a = a->Next())
        mFloats[a->Name()] = readFloat(a->Value());
    if (const tinyxml2::XMLElement* ints = root->FirstChildElement("ints"))
      for (const tinyxml2::XMLAttribute* a = ints->FirstAttribute(); a != nullptr; a = a->Next())
        mInts[a->Name()] = readInt(a->Value());
  }

  // Still under the store's lock: the queue's own lock comes second.
  if (gGame != nullptr && gGame->getMessageManager() != nullptr)
    gGame->getMessageManager()->addMessage(new RefreshAIValuesMessage(), 0);
  return true;
}

void GlobalConstantManager::startWatcher()
{
  mStopWatching = false;
  mWatcherState = WATCHER_LOCATING;
  mWatchFrom = sWatchFrom;
  try
  {
    mWatcherThread = std::thread(&GlobalConstantManager::watchConstantsFile, this);
  }
  catch (const std::system_error&)
  {
    mWatcherState = WATCHER_ENDED;
    logWarning("Warning: could not start the constant file watcher; constants will not be updated when the file "
               "changes.");
  }
}

void GlobalConstantManager::joinWatcher()
{
  mStopWatching = true;
  if (mWatcherThread.joinable())
    mWatcherThread.join();
}

void GlobalConstantManager::stopWatching()
{
  if (sInstance != nullptr)
    sInstance->joinWatcher();
}

GlobalConstantManager::WatcherState GlobalConstantManager::getWatcherState()
{
  if (sInstance == nullptr)
    return WATCHER_NOT_STARTED;
  return static_cast<WatcherState>(sInstance->mWatcherState.load());
}

unsigned int GlobalConstantManager::getWatcherReloadCount()
{
  return sInstance != nullptr ? sInstance->mWatcherReloads.load() : 0u;
}

void GlobalConstantManager::resetForTesting(const std::string& watchFrom, bool watch)
{
  stopWatching();
  delete sInstance;
  sInstance = nullptr;
  sWatchFrom = watchFrom;
  sWatch = watch;
}

void GlobalConstantManager::restartWatching()
{
  GlobalConstantManager* instance = getInstance();
  if (instance == nullptr)
    return;
  instance->joinWatcher();
  instance->startWatcher();
}

void GlobalConstantManager::watchConstantsFile()
{
  std::string folder =
      mWatchFrom.empty() ? platform::removeLastComponent(platform::getExecutablePath()) : mWatchFrom;

  // Upward search from the executable's folder. It ends at the root (whose
  // parent is itself), where it gives up: no live reload for this run.
  bool found = false;
  for (;;)
  {
    if (platform::canOpenForReading(platform::appendComponent(folder, CONSTANTS_FILE)))
    {
      found = true;
      break;
    }
    std::string parent = platform::removeLastComponent(folder);
    if (parent == folder || mStopWatching)
      break;
    folder = parent;
  }
  if (!found)
  {
    logWarning("Warning: ai_data.xml not found above the executable's folder; constants will not be updated when "
               "the file changes.");
    mWatcherState = WATCHER_ENDED;
    return;
  }
  if (folder.empty())
    folder = ".";

  FolderTreeWatcher watcher;
  if (!watcher.start(folder))
  {
    std::cout << "FindFirstChangeNotification failed. Constants will not be updated when file changes." << std::endl;
    mWatcherState = WATCHER_ENDED;
    return;
  }
  mWatcherState = WATCHER_WATCHING;
  while (!mStopWatching)
  {
    if (watcher.waitForChange(WATCH_TIMEOUT_MS))
    {
      loadConstants();
      ++mWatcherReloads;
    }
  }
  mWatcherState = WATCHER_ENDED;
}
