#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/ConstantFileWatcher.h"
#include "config/ConstantSet.h"

// The tuning constants of ai_data.xml: float and integer constants looked up
// by name (the two kinds are separate maps; a name may stand in both). The
// store comes into being at the first read, which loads the file from the
// working directory and starts a watcher thread that reloads it whenever the
// folder it lives in (searched upward from the executable's folder) changes.
// Every successful load queues a RefreshAIValuesMessage when the game and its
// message manager exist. Maps only grow: a constant removed from the file
// keeps its last value. The file format is read in config/ConstantFile.h,
// the watcher thread lives in config/ConstantFileWatcher.h.
//
// Reads take the store's mutex for the lookup only; a load holds it while it
// parses and queues its message (lock order: store, then message queue).
class GlobalConstantManager
{
public:
  enum WatcherState : int
  {
    WATCHER_NOT_STARTED = ConstantFileWatcher::NOT_STARTED,
    WATCHER_LOCATING = ConstantFileWatcher::LOCATING,
    WATCHER_WATCHING = ConstantFileWatcher::WATCHING,
    WATCHER_ENDED = ConstantFileWatcher::ENDED
  };

  // 0.0 / 0 with a warning in the log when the name is not loaded.
  static float getFloat(std::string name);
  static std::int32_t getInt(std::string name);

  // The one store, created (and loaded, and watched) on the first call.
  // Call it first on the main thread; it takes no lock itself.
  static GlobalConstantManager* getInstance();

  // Reads "ai_data.xml" from the working directory into the maps. A missing
  // or malformed file changes nothing, writes nothing and queues nothing.
  // Returns whether the file was loaded.
  bool loadConstants();

  // Sets the stop flag and joins the watcher thread if one runs (it notices
  // within about 100 ms). Called before the game is torn down so that no
  // reload touches a game being destroyed. Does not create the store.
  static void stopWatching();

  // What a world takes from the store: when the store exists and its values
  // changed since generation (a load or an install since; ~0u: never
  // taken), sets values to the table's values as the store holds them now,
  // generation to the store's, and returns true. The first take of each load
  // writes one warning per constant of the table the store lacks (the warning
  // a read of a missing name gives). Does not create the store.
  static bool takeValues(ConstantSet& values, unsigned int& generation);

  // Overrides (see setOverrides) written into a set of the table's values,
  // read as a load reads them; names outside the table change nothing.
  struct Override;
  static void applyOverrides(ConstantSet& values, const std::vector<Override>& overrides);
  // A constants file read into a set as the store would hold it after a load
  // with these overrides (0 for a constant the file lacks, one warning per
  // such name; without a readable file, the overrides alone). False when the
  // file could not be read.
  static bool loadValues(const char* path, const std::vector<Override>& overrides, ConstantSet& values);

  // Replays: sets the constants of the table (config/ConstantTable.h) as a
  // load would, without a file and without queueing a RefreshAIValuesMessage.
  // Creates the store without loading ai_data.xml (and without a watcher) if
  // there is none yet.
  static void installValues(const ConstantSet& values);

  // The five values the store holds now (0 for one it lacks), without
  // counting as a read; false (and values untouched) when there is no store.
  static bool getCurrentValues(ConstantSet& values);

  // The watcher's reloads take this lock while they change the constants; the
  // game holds it over the part of a frame that changes the world, so a reload
  // lands between two frames' world updates, never in the middle of one.
  static std::mutex& worldLock();

  static WatcherState getWatcherState();
  // How many reloads the watcher has finished (one per burst of changes);
  // lets tests and tools wait for a reload instead of sleeping.
  static unsigned int getWatcherReloadCount();

  // Tests and tools. Stops the watcher and throws the store away, so that the
  // next read creates a fresh one. watchFrom: the folder where the watcher's
  // upward search for ai_data.xml starts ("" = the executable's folder, as in
  // the program); watch = false: later stores start no watcher at all.
  static void resetForTesting(const std::string& watchFrom = std::string(), bool watch = true);
  // Tools: values that replace the file's after every load, given as the
  // text of an attribute of the floats or ints element and read exactly as
  // the file's text is (so they get the same bounds and clamping). Set them
  // before the first read; resetForTesting clears them.
  struct Override
  {
    std::string name;
    std::string text;
    bool isInt = false;
  };
  static void setOverrides(const std::vector<Override>& overrides);
  // Folders (relative to the working folder or not) whose changes the
  // watchers started from now on ignore: the program's own output, written
  // while it runs, must not reload the constants over and over.
  static void setIgnoredFolders(const std::vector<std::string>& folders);

  // Tests and tools: stops the watcher if it runs and starts a new one on the
  // existing store (creating the store if needed).
  static void restartWatching();

private:
  GlobalConstantManager();
  ~GlobalConstantManager() = default;
  GlobalConstantManager(const GlobalConstantManager&) = delete;
  GlobalConstantManager& operator=(const GlobalConstantManager&) = delete;

  void startWatcher();
  // Writes the overrides into the maps; the caller holds mMutex.
  void applyOverrides();
  // The lookup behind getFloat and getInt.
  template <typename T> static T lookUp(std::map<std::string, T> GlobalConstantManager::*table, const std::string& name);

  std::map<std::string, float> mFloats;
  std::map<std::string, std::int32_t> mInts;
  // The table's values as the maps hold them now (0 for a missing one). Caller
  // holds mMutex.
  ConstantSet currentSetLocked() const;

  std::mutex mMutex;
  // New with the store and at every load and install; takeValues hands out
  // each once.
  unsigned int mGeneration;
  // The generation whose missing names were warned about.
  unsigned int mWarnedGeneration = ~0u;
  ConstantFileWatcher mWatcher;

  static GlobalConstantManager* sInstance;
  static std::string sWatchFrom;
  static bool sWatch;
  static std::vector<Override> sOverrides;
  static std::vector<std::string> sIgnoredFolders;
};
