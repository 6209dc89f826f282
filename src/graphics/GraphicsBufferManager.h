#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/Trackable.h"

class GraphicsBuffer;
struct ALLEGRO_BITMAP;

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

  // Packs the pictures of the buffers under ids into one atlas (see
  // buildSpriteAtlas in graphics/SpriteAtlas.h): ids, sizes and pixels stay
  // the same; only the texture is shared, so held drawing can batch draws of
  // different pictures. Ids without a buffer, repeated ids and buffers that
  // already hold a sub-bitmap are skipped. Packs once per manager: false,
  // with one warning line, when there is nothing to pack, an atlas exists
  // already, or the atlas cannot be made; every buffer is then left as it was.
  bool packIntoAtlas(const std::vector<int>& ids);
  // The atlas, or null before packing. Owned here and destroyed after every
  // buffer, since its sub-bitmaps must go first.
  ALLEGRO_BITMAP* getAtlas() const { return mAtlas; }

private:
  std::map<int, GraphicsBuffer*> mBuffers;
  std::map<std::string, int> mPathIDs;
  ALLEGRO_BITMAP* mAtlas = nullptr;
};
