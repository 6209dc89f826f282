/*
 * Keeps loaded pictures as buffers under int ids, with a second map from path to id so that a path
 * is not loaded again while its buffer is kept. An id comes from getNextID, loadBuffer fills it,
 * and packIntoAtlas can then gather stored pictures into one shared bitmap. A failed load still
 * returns the id, so getBuffer is what tells whether a buffer is there.
 */
#include "graphics/GraphicsBufferManager.h"

#include <algorithm>
#include <iterator>

#include <allegro5/allegro.h>

#include "foundation/DebugLog.h"
#include "graphics/GraphicsBuffer.h"
#include "graphics/SpriteAtlas.h"

namespace
{
// Next id to try; process-wide and never reset.
int sNextBufferID = 0;
} // namespace

GraphicsBufferManager::~GraphicsBufferManager()
{
  // Buffers first: some hold sub-bitmaps of the atlas, which must be
  // destroyed before their parent.
  for (auto& entry : mBuffers)
    delete entry.second;
  mBuffers.clear();
  mPathIDs.clear();
  if (mAtlas != nullptr)
    al_destroy_bitmap(mAtlas);
  mAtlas = nullptr;
}

int GraphicsBufferManager::getNextID()
{
  if (sNextBufferID > MAX_ID)
    return INVALID_ID;
  // Passes over ids that loadBuffer was given directly: with the counter at 5 and buffers under 5
  // and 6, this returns 7 and leaves the counter at 8.
  for (int id = sNextBufferID; id <= MAX_ID; ++id)
  {
    if (mBuffers.find(id) == mBuffers.end())
    {
      sNextBufferID = id + 1;
      return id;
    }
  }
  return INVALID_ID;
}

int GraphicsBufferManager::loadBuffer(int id, const std::string& path)
{
  if (mPathIDs.find(path) != mPathIDs.end())
    return id;

  ALLEGRO_BITMAP* bitmap = al_load_bitmap(path.c_str());
  if (bitmap == nullptr)
    return id;
  GraphicsBuffer* buffer = new GraphicsBuffer(bitmap);
  if (buffer == nullptr)
  {
    al_destroy_bitmap(bitmap);
    return id;
  }

  // Storing under an id that is taken would leak the old buffer; the old one
  // is replaced and destroyed instead.
  auto existing = mBuffers.find(id);
  if (existing != mBuffers.end())
  {
    // Forgets the paths of the old buffer; if they stayed, loading them again would be skipped
    // although their picture is gone.
    for (auto it = mPathIDs.begin(); it != mPathIDs.end();)
      it = (it->second == id) ? mPathIDs.erase(it) : std::next(it);
    delete existing->second;
    existing->second = buffer;
  }
  else
  {
    mBuffers[id] = buffer;
  }
  mPathIDs[path] = id;
  return id;
}

GraphicsBuffer* GraphicsBufferManager::getBuffer(int id) const
{
  auto it = mBuffers.find(id);
  return it != mBuffers.end() ? it->second : nullptr;
}

bool GraphicsBufferManager::packIntoAtlas(const std::vector<int>& ids)
{
  if (mAtlas != nullptr)
  {
    logWarning("GraphicsBufferManager: the pictures are packed already.");
    return false;
  }

  std::vector<GraphicsBuffer*> buffers;
  for (int id : ids)
  {
    GraphicsBuffer* buffer = getBuffer(id);
    if (buffer == nullptr || buffer->getBitmap() == nullptr || al_is_sub_bitmap(buffer->getBitmap()))
      continue;
    if (std::find(buffers.begin(), buffers.end(), buffer) != buffers.end())
      continue;
    buffers.push_back(buffer);
  }
  if (buffers.empty())
  {
    logWarning("GraphicsBufferManager: no pictures to pack into an atlas.");
    return false;
  }
  // On failure mAtlas stays null, so a later call may try again.
  mAtlas = buildSpriteAtlas(buffers);
  return mAtlas != nullptr;
}
