/*
 * Keeps one process-wide store of named float and int constants, filled from a file or an
 * installed set, overlaid with overrides and stamped with a fresh generation number. Worlds poll
 * takeValues with the last number they took and copy the whole set only when it differs. Reloads
 * arrive on the watcher's thread, which takes the world lock before the store's mutex; code that
 * needs both must keep that order. The static settings are written without a lock, so they belong
 * before the first read.
 */
#include "config/GlobalConstantManager.h"

#include <atomic>
#include <new>

#include "app/Game.h"
#include "config/ConstantFile.h"
#include "config/ConstantTable.h"
#include "foundation/DebugLog.h"
#include "messaging/GameMessageManager.h"
#include "messaging/GameMessages.h"

GlobalConstantManager* GlobalConstantManager::sInstance = nullptr;
std::string GlobalConstantManager::sWatchFrom;
std::vector<std::string> GlobalConstantManager::sIgnoredFolders;
bool GlobalConstantManager::sWatch = true;
std::vector<GlobalConstantManager::Override> GlobalConstantManager::sOverrides;

namespace
{
const char* const CONSTANTS_FILE = "ai_data.xml";
} // namespace

namespace
{
// Generations are numbered across every store of the process, so that a
// store made anew (tests and tools reset it) never hands out a number a world
// took from an earlier one.
std::atomic<unsigned int> sLastGeneration{0};

// fetch_add returns the old value, so the first generation is 1. Relaxed order is enough for
// unique numbers.
unsigned int nextGeneration() { return sLastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }
} // namespace

GlobalConstantManager::GlobalConstantManager() : mGeneration(nextGeneration()) {}

GlobalConstantManager* GlobalConstantManager::getInstance()
{
  if (sInstance == nullptr)
  {
    GlobalConstantManager* instance = new (std::nothrow) GlobalConstantManager();
    if (instance == nullptr)
      return nullptr;
    // Published before the load, so that code running inside it finds the store.
    sInstance = instance;
    if (!instance->loadConstants() && !sOverrides.empty())
    {
      // Without a readable file the overrides are the only values.
      std::lock_guard<std::mutex> lock(instance->mMutex);
      // loadConstants has released mMutex on return, so taking it here does not lock it twice.
      instance->applyOverrides();
    }
    if (sWatch)
      instance->startWatcher();
  }
  return sInstance;
}

// The member pointer picks the map, so a name is sought in one kind only: getFloat on a name held
// only in mInts warns and gives 0. The value is copied out while the lock is held.
template <typename T>
T GlobalConstantManager::lookUp(std::map<std::string, T> GlobalConstantManager::*table, const std::string& name)
{
  if (GlobalConstantManager* instance = getInstance())
  {
    std::lock_guard<std::mutex> lock(instance->mMutex);
    const std::map<std::string, T>& values = instance->*table;
    auto it = values.find(name);
    if (it != values.end())
      return it->second;
  }
  logWarning("Warning: Could not find constant" + name + ", returning default value.");
  return T(0);
}

float GlobalConstantManager::getFloat(std::string name) { return lookUp(&GlobalConstantManager::mFloats, name); }

std::int32_t GlobalConstantManager::getInt(std::string name) { return lookUp(&GlobalConstantManager::mInts, name); }

bool GlobalConstantManager::loadConstants()
{
  std::lock_guard<std::mutex> lock(mMutex);
  if (!readConstantFile(CONSTANTS_FILE, mFloats, mInts))
    return false;
  applyOverrides();
  // Changed after the overrides and under the same lock, so takeValues never pairs the new number
  // with the file's raw values.
  mGeneration = nextGeneration();
  // Still under the store's lock: the queue's own lock comes second.
  if (gGame != nullptr && gGame->getMessageManager() != nullptr)
    gGame->getMessageManager()->addMessage(new RefreshAIValuesMessage(), 0);
  return true;
}

// Entries are written in order, so of two overrides with the same name and kind the last wins. A
// name the file lacks is added.
void GlobalConstantManager::applyOverrides()
{
  for (const Override& o : sOverrides)
  {
    if (o.isInt)
      mInts[o.name] = readConstantInt(o.text.c_str());
    else
      mFloats[o.name] = readConstantFloat(o.text.c_str());
  }
}

void GlobalConstantManager::setOverrides(const std::vector<Override>& overrides) { sOverrides = overrides; }

void GlobalConstantManager::setIgnoredFolders(const std::vector<std::string>& folders) { sIgnoredFolders = folders; }

void GlobalConstantManager::startWatcher()
{
  mWatcher.start(
      CONSTANTS_FILE, sWatchFrom,
      [this] {
        // A frame holding the world lock may read constants and so take mMutex; locking in the
        // reverse order here could deadlock with it.
        std::lock_guard<std::mutex> betweenFrames(worldLock());
        loadConstants();
      },
      sIgnoredFolders);
}

// The caller must not hold the world lock: the thread being joined may be waiting for it in the
// reload callback, and neither would go on.
void GlobalConstantManager::stopWatching()
{
  if (sInstance != nullptr)
    sInstance->mWatcher.stop();
}

GlobalConstantManager::WatcherState GlobalConstantManager::getWatcherState()
{
  if (sInstance == nullptr)
    return WATCHER_NOT_STARTED;
  return static_cast<WatcherState>(sInstance->mWatcher.getState());
}

unsigned int GlobalConstantManager::getWatcherReloadCount()
{
  return sInstance != nullptr ? sInstance->mWatcher.getReloadCount() : 0u;
}

void GlobalConstantManager::resetForTesting(const std::string& watchFrom, bool watch)
{
  // The reload callback uses the store through a bare this, so its thread has to end before the
  // delete.
  stopWatching();
  delete sInstance;
  sInstance = nullptr;
  sWatchFrom = watchFrom;
  sWatch = watch;
  sOverrides.clear();
}

void GlobalConstantManager::restartWatching()
{
  if (GlobalConstantManager* instance = getInstance())
    instance->startWatcher();
}

std::mutex& GlobalConstantManager::worldLock()
{
  // A local static is built on first use, thread-safely, so it is ready whichever thread asks
  // first.
  static std::mutex sWorldLock;
  return sWorldLock;
}

ConstantSet GlobalConstantManager::currentSetLocked() const
{
  ConstantSet set;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
    {
      auto it = mInts.find(entry.name);
      set.*entry.intMember = it != mInts.end() ? it->second : std::int32_t(0);
    }
    else
    {
      auto it = mFloats.find(entry.name);
      set.*entry.floatMember = it != mFloats.end() ? it->second : 0.0f;
    }
  }
  return set;
}

namespace
{
void warnMissing(const std::string& name)
{
  logWarning("Warning: Could not find constant" + name + ", returning default value.");
}
} // namespace

// Compares for equality, not order. A world starting at ~0u meets a store at generation 2, copies
// the set and keeps 2; its next call returns false until a load or install changes the number. A
// second world still gets the values, but the warnings are not repeated.
bool GlobalConstantManager::takeValues(ConstantSet& values, unsigned int& generation)
{
  if (sInstance == nullptr)
    return false;
  std::lock_guard<std::mutex> lock(sInstance->mMutex);
  if (generation == sInstance->mGeneration)
    return false;
  generation = sInstance->mGeneration;
  values = sInstance->currentSetLocked();
  if (sInstance->mWarnedGeneration != sInstance->mGeneration)
  {
    sInstance->mWarnedGeneration = sInstance->mGeneration;
    for (const ConstantEntry& entry : CONSTANT_TABLE)
    {
      const bool present = entry.isInt() ? sInstance->mInts.count(entry.name) != 0
                                         : sInstance->mFloats.count(entry.name) != 0;
      if (!present && !entry.isOptional())
        warnMissing(entry.name);
    }
  }
  return true;
}

void GlobalConstantManager::applyOverrides(ConstantSet& values, const std::vector<Override>& overrides)
{
  for (const Override& o : overrides)
  {
    const ConstantEntry* entry = findConstant(o.name);
    // An override of the wrong kind is skipped, since the entry's other member pointer is null.
    if (entry == nullptr || entry->isInt() != o.isInt)
      continue;
    if (o.isInt)
      values.*entry->intMember = readConstantInt(o.text.c_str());
    else
      values.*entry->floatMember = readConstantFloat(o.text.c_str());
  }
}

// Works on local maps, so it needs neither the store nor its mutex.
bool GlobalConstantManager::loadValues(const char* path, const std::vector<Override>& overrides, ConstantSet& values)
{
  std::map<std::string, float> floats;
  std::map<std::string, std::int32_t> ints;
  const bool loaded = readConstantFile(path, floats, ints);
  for (const Override& o : overrides)
  {
    if (o.isInt)
      ints[o.name] = readConstantInt(o.text.c_str());
    else
      floats[o.name] = readConstantFloat(o.text.c_str());
  }
  // Starts afresh, so nothing the caller left in values shows through for a constant that neither
  // file nor overrides give.
  values = ConstantSet();
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
    {
      auto it = ints.find(entry.name);
      if (it != ints.end())
        values.*entry.intMember = it->second;
      else if (!entry.isOptional())
        warnMissing(entry.name);
    }
    else
    {
      auto it = floats.find(entry.name);
      if (it != floats.end())
        values.*entry.floatMember = it->second;
      else if (!entry.isOptional())
        warnMissing(entry.name);
    }
  }
  return loaded;
}

void GlobalConstantManager::installValues(const ConstantSet& values)
{
  if (sInstance == nullptr)
  {
    // Built directly because getInstance would load the file and start the watcher. With sInstance
    // set, later getInstance calls skip both.
    sInstance = new (std::nothrow) GlobalConstantManager();
    if (sInstance == nullptr)
      return;
  }
  std::lock_guard<std::mutex> lock(sInstance->mMutex);
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    if (entry.isInt())
      sInstance->mInts[entry.name] = values.*entry.intMember;
    else
      sInstance->mFloats[entry.name] = values.*entry.floatMember;
  }
  // A tool's overrides replace these as they replace a file's values.
  sInstance->applyOverrides();
  // Without a new number, worlds that already took the previous values would not pick these up.
  sInstance->mGeneration = nextGeneration();
}

bool GlobalConstantManager::getCurrentValues(ConstantSet& values)
{
  if (sInstance == nullptr)
    return false;
  std::lock_guard<std::mutex> lock(sInstance->mMutex);
  // mWarnedGeneration stays as it is, so a later takeValues still gives its warnings.
  values = sInstance->currentSetLocked();
  return true;
}
