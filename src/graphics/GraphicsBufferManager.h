#pragma once

#include <map>
#include <string>

#include "Trackable.h"

class GraphicsBuffer;

// Loads bitmap files into buffers kept under int ids. Ids come from one
// process-wide counter that is never reset, not even by a new manager.
class GraphicsBufferManager : public Trackable
{
public:
  static constexpr int INVALID_ID = -1;
  // Ids run from 0 to MAX_ID.
  static constexpr int MAX_ID = 9998;

  GraphicsBufferManager() = default;
  ~GraphicsBufferManager();
  GraphicsBufferManager(const GraphicsBufferManager&) = delete;
  GraphicsBufferManager& operator=(const GraphicsBufferManager&) = delete;

  // The next id not in use at or after the counter, or INVALID_ID when none
  // is left. Moves the counter past the id it returns.
  int getNextID();
  // Loads path under id and returns id. A path loaded before, or a file that
  // fails to load, stores nothing (the id is still returned).
  int loadBuffer(int id, const std::string& path);
  GraphicsBuffer* getBuffer(int id) const;

  std::size_t getNumBuffers() const { return mBuffers.size(); }

private:
  std::map<int, GraphicsBuffer*> mBuffers;
  std::map<std::string, int> mPathIDs;
};
