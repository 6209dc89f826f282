#include "graphics/GraphicsBufferManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <allegro5/allegro.h>

#include "foundation/DebugLog.h"
#include "graphics/GraphicsBuffer.h"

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

namespace
{
struct AtlasSlot
{
  GraphicsBuffer* buffer;
  int x;
  int y;
  int width;
  int height;
};

// Copies source into the locked atlas at (x, y), row by row. Both locks are
// in one 4-byte format, so the pixels (premultiplied or not) come over
// unchanged.
bool copyInto(const ALLEGRO_LOCKED_REGION* atlas, ALLEGRO_BITMAP* source, int x, int y, int width, int height)
{
  ALLEGRO_LOCKED_REGION* from = al_lock_bitmap(source, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_READONLY);
  if (from == nullptr)
    return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
  for (int row = 0; row < height; ++row)
  {
    // Pitches can be negative (bottom-up video memory): step by pointer.
    const char* src = static_cast<const char*>(from->data) + static_cast<std::ptrdiff_t>(row) * from->pitch;
    char* dst = static_cast<char*>(atlas->data) + static_cast<std::ptrdiff_t>(y + row) * atlas->pitch +
                static_cast<std::ptrdiff_t>(x) * 4;
    std::memcpy(dst, src, rowBytes);
  }
  al_unlock_bitmap(source);
  return true;
}
} // namespace

bool GraphicsBufferManager::packIntoAtlas(const std::vector<int>& ids)
{
  if (mAtlas != nullptr)
  {
    logWarning("GraphicsBufferManager: the pictures are packed already.");
    return false;
  }

  std::vector<AtlasSlot> slots;
  int widest = 0;
  for (int id : ids)
  {
    GraphicsBuffer* buffer = getBuffer(id);
    if (buffer == nullptr || buffer->getBitmap() == nullptr || al_is_sub_bitmap(buffer->getBitmap()))
      continue;
    if (std::any_of(slots.begin(), slots.end(), [buffer](const AtlasSlot& s) { return s.buffer == buffer; }))
      continue;
    slots.push_back(AtlasSlot{buffer, 0, 0, buffer->getWidth(), buffer->getHeight()});
    widest = std::max(widest, buffer->getWidth());
  }
  if (slots.empty())
  {
    logWarning("GraphicsBufferManager: no pictures to pack into an atlas.");
    return false;
  }

  // Shelves, in the order given: left to right until a row is full, then the
  // next row below the tallest picture of this one.
  const int rowLimit = std::max(ATLAS_ROW_WIDTH, widest + 2 * ATLAS_PADDING);
  int x = ATLAS_PADDING;
  int y = ATLAS_PADDING;
  int rowHeight = 0;
  int atlasWidth = 0;
  for (AtlasSlot& slot : slots)
  {
    if (x + slot.width + ATLAS_PADDING > rowLimit)
    {
      x = ATLAS_PADDING;
      y += rowHeight + ATLAS_PADDING;
      rowHeight = 0;
    }
    slot.x = x;
    slot.y = y;
    x += slot.width + ATLAS_PADDING;
    rowHeight = std::max(rowHeight, slot.height);
    atlasWidth = std::max(atlasWidth, x);
  }
  const int atlasHeight = y + rowHeight + ATLAS_PADDING;

  ALLEGRO_BITMAP* first = slots.front().buffer->getBitmap();
  const int oldFlags = al_get_new_bitmap_flags();
  const int oldFormat = al_get_new_bitmap_format();
  al_set_new_bitmap_flags(al_get_bitmap_flags(first));
  al_set_new_bitmap_format(al_get_bitmap_format(first));
  ALLEGRO_BITMAP* atlas = al_create_bitmap(atlasWidth, atlasHeight);
  al_set_new_bitmap_flags(oldFlags);
  al_set_new_bitmap_format(oldFormat);
  if (atlas == nullptr)
  {
    logWarning("GraphicsBufferManager: could not create the sprite atlas.");
    return false;
  }

  bool copied = false;
  ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(atlas, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_WRITEONLY);
  if (region != nullptr)
  {
    // Write-only locks start undefined: the padding is cleared explicitly.
    for (int row = 0; row < atlasHeight; ++row)
      std::memset(static_cast<char*>(region->data) + static_cast<std::ptrdiff_t>(row) * region->pitch, 0,
                  static_cast<std::size_t>(atlasWidth) * 4u);
    copied = true;
    for (const AtlasSlot& slot : slots)
    {
      if (!copyInto(region, slot.buffer->getBitmap(), slot.x, slot.y, slot.width, slot.height))
      {
        copied = false;
        break;
      }
    }
    al_unlock_bitmap(atlas);
  }

  std::vector<ALLEGRO_BITMAP*> subs;
  for (const AtlasSlot& slot : slots)
  {
    if (!copied)
      break;
    ALLEGRO_BITMAP* sub = al_create_sub_bitmap(atlas, slot.x, slot.y, slot.width, slot.height);
    if (sub == nullptr)
      break;
    subs.push_back(sub);
  }
  if (!copied || subs.size() != slots.size())
  {
    for (ALLEGRO_BITMAP* sub : subs)
      al_destroy_bitmap(sub);
    al_destroy_bitmap(atlas);
    logWarning("GraphicsBufferManager: could not fill the sprite atlas.");
    return false;
  }

  for (std::size_t i = 0; i < slots.size(); ++i)
  {
    ALLEGRO_BITMAP* own = slots[i].buffer->getBitmap();
    slots[i].buffer->setBitmap(subs[i]);
    al_destroy_bitmap(own);
  }
  mAtlas = atlas;
  return true;
}
