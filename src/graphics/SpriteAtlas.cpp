#include "graphics/SpriteAtlas.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <allegro5/allegro.h>

#include "foundation/DebugLog.h"
#include "graphics/GraphicsBuffer.h"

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

// Shelves, in the order given: left to right until a row is full, then the
// next row below the tallest picture of this one. Sets every slot's corner
// and returns the atlas's size.
void placeOnShelves(std::vector<AtlasSlot>& slots, int& atlasWidth, int& atlasHeight)
{
  int widest = 0;
  for (const AtlasSlot& slot : slots)
    widest = std::max(widest, slot.width);
  const int rowLimit = std::max(ATLAS_ROW_WIDTH, widest + 2 * ATLAS_PADDING);
  int x = ATLAS_PADDING;
  int y = ATLAS_PADDING;
  int rowHeight = 0;
  atlasWidth = 0;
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
  atlasHeight = y + rowHeight + ATLAS_PADDING;
}

// A new bitmap with the flags and format of like.
ALLEGRO_BITMAP* createBitmapLike(ALLEGRO_BITMAP* like, int width, int height)
{
  const int oldFlags = al_get_new_bitmap_flags();
  const int oldFormat = al_get_new_bitmap_format();
  al_set_new_bitmap_flags(al_get_bitmap_flags(like));
  al_set_new_bitmap_format(al_get_bitmap_format(like));
  ALLEGRO_BITMAP* bitmap = al_create_bitmap(width, height);
  al_set_new_bitmap_flags(oldFlags);
  al_set_new_bitmap_format(oldFormat);
  return bitmap;
}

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

// Clears the whole atlas and copies every slot's picture into it.
bool fillAtlas(ALLEGRO_BITMAP* atlas, const std::vector<AtlasSlot>& slots, int atlasWidth, int atlasHeight)
{
  ALLEGRO_LOCKED_REGION* region = al_lock_bitmap(atlas, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_WRITEONLY);
  if (region == nullptr)
    return false;
  // Write-only locks start undefined: the padding is cleared explicitly.
  for (int row = 0; row < atlasHeight; ++row)
    std::memset(static_cast<char*>(region->data) + static_cast<std::ptrdiff_t>(row) * region->pitch, 0,
                static_cast<std::size_t>(atlasWidth) * 4u);
  bool copied = true;
  for (const AtlasSlot& slot : slots)
  {
    if (!copyInto(region, slot.buffer->getBitmap(), slot.x, slot.y, slot.width, slot.height))
    {
      copied = false;
      break;
    }
  }
  al_unlock_bitmap(atlas);
  return copied;
}
} // namespace

ALLEGRO_BITMAP* buildSpriteAtlas(const std::vector<GraphicsBuffer*>& buffers)
{
  std::vector<AtlasSlot> slots;
  for (GraphicsBuffer* buffer : buffers)
    slots.push_back(AtlasSlot{buffer, 0, 0, buffer->getWidth(), buffer->getHeight()});
  if (slots.empty())
    return nullptr;
  int atlasWidth = 0;
  int atlasHeight = 0;
  placeOnShelves(slots, atlasWidth, atlasHeight);

  ALLEGRO_BITMAP* atlas = createBitmapLike(slots.front().buffer->getBitmap(), atlasWidth, atlasHeight);
  if (atlas == nullptr)
  {
    logWarning("GraphicsBufferManager: could not create the sprite atlas.");
    return nullptr;
  }

  // Every sub-bitmap is made before any buffer changes, so a failure leaves
  // every buffer as it was.
  const bool copied = fillAtlas(atlas, slots, atlasWidth, atlasHeight);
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
    return nullptr;
  }

  for (std::size_t i = 0; i < slots.size(); ++i)
  {
    ALLEGRO_BITMAP* own = slots[i].buffer->getBitmap();
    slots[i].buffer->setBitmap(subs[i]);
    al_destroy_bitmap(own);
  }
  return atlas;
}
