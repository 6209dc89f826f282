#include "AllegroFixture.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsBufferManager.h"
#include "graphics/GraphicsSystem.h"
#include "foundation/MemoryTracker.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteAtlas.h"

namespace
{
// The pictures the game packs (every asset but the wallpaper).
const char* const SMALL_PICTURES[] = {"arrow.png", "enemy-arrow.png", "target.png", "context_interest.png",
                                      "context_obstacle.png"};

struct Pixels
{
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

Pixels readPixels(ALLEGRO_BITMAP* bitmap)
{
  Pixels p;
  p.width = al_get_bitmap_width(bitmap);
  p.height = al_get_bitmap_height(bitmap);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
    {
      unsigned char r, g, b, a;
      al_unmap_rgba(al_get_pixel(bitmap, x, y), &r, &g, &b, &a);
      p.rgba.insert(p.rgba.end(), {r, g, b, a});
    }
  return p;
}

int countDifferences(const Pixels& a, const Pixels& b)
{
  if (a.width != b.width || a.height != b.height)
    return -1;
  int differing = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
  {
    if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2] ||
        a.rgba[i + 3] != b.rgba[i + 3])
      ++differing;
  }
  return differing;
}

class AtlasTest : public AllegroFixture
{
protected:
  // Loads the small pictures into mManager; their ids go to mIDs.
  void loadSmallPictures()
  {
    for (const char* file : SMALL_PICTURES)
    {
      const int id = mManager.loadBuffer(mManager.getNextID(), assetPath(file));
      ASSERT_NE(mManager.getBuffer(id), nullptr) << file;
      mIDs.push_back(id);
    }
  }

  // Puts a solid w x h picture straight into the manager (no file).
  int addSolid(int w, int h, ALLEGRO_COLOR color)
  {
    const int id = mManager.getNextID();
    const std::string name = "solid-" + std::to_string(id) + ".png";
    // loadBuffer only takes files, so the picture goes through one.
    ALLEGRO_BITMAP* bitmap = makeSolid(w, h, color);
    const std::string path = std::string(::testing::TempDir()) + name;
    EXPECT_TRUE(al_save_bitmap(path.c_str(), bitmap));
    al_destroy_bitmap(bitmap);
    mManager.loadBuffer(id, path);
    std::remove(path.c_str());
    return id;
  }

  GraphicsBufferManager mManager;
  std::vector<int> mIDs;
};

TEST_F(AtlasTest, EveryBufferBecomesASubBitmapWithItsSizeAndPixels)
{
  loadSmallPictures();
  std::vector<Pixels> before;
  std::vector<GraphicsBuffer*> buffers;
  for (int id : mIDs)
  {
    buffers.push_back(mManager.getBuffer(id));
    before.push_back(readPixels(mManager.getBuffer(id)->getBitmap()));
  }

  ASSERT_TRUE(mManager.packIntoAtlas(mIDs));
  ASSERT_NE(mManager.getAtlas(), nullptr);
  EXPECT_EQ(mManager.getNumBuffers(), mIDs.size());
  for (std::size_t i = 0; i < mIDs.size(); ++i)
  {
    SCOPED_TRACE(SMALL_PICTURES[i]);
    GraphicsBuffer* buffer = mManager.getBuffer(mIDs[i]);
    // Same buffer object under the same id: sprites made before stay valid.
    ASSERT_EQ(buffer, buffers[i]);
    ALLEGRO_BITMAP* bitmap = buffer->getBitmap();
    EXPECT_TRUE(al_is_sub_bitmap(bitmap));
    EXPECT_EQ(al_get_parent_bitmap(bitmap), mManager.getAtlas());
    EXPECT_EQ(buffer->getWidth(), before[i].width);
    EXPECT_EQ(buffer->getHeight(), before[i].height);
    EXPECT_EQ(countDifferences(readPixels(bitmap), before[i]), 0);
  }
}

TEST_F(AtlasTest, PicturesDoNotOverlapAndKeepTheirPadding)
{
  // Wide pictures force the shelves to wrap into several rows.
  const struct
  {
    int w, h;
  } sizes[] = {{600, 10}, {500, 30}, {300, 20}, {1100, 5}, {32, 32}, {700, 40}, {20, 50}};
  for (const auto& size : sizes)
    mIDs.push_back(addSolid(size.w, size.h, al_map_rgb(200, 100, 50)));
  ASSERT_TRUE(mManager.packIntoAtlas(mIDs));

  const int pad = ATLAS_PADDING;
  const int atlasW = al_get_bitmap_width(mManager.getAtlas());
  const int atlasH = al_get_bitmap_height(mManager.getAtlas());
  struct Box
  {
    int x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < mIDs.size(); ++i)
  {
    ALLEGRO_BITMAP* sub = mManager.getBuffer(mIDs[i])->getBitmap();
    ASSERT_EQ(al_get_bitmap_width(sub), sizes[i].w);
    ASSERT_EQ(al_get_bitmap_height(sub), sizes[i].h);
    // The picture with its padding lies inside the atlas.
    Box box{al_get_bitmap_x(sub) - pad, al_get_bitmap_y(sub) - pad, al_get_bitmap_x(sub) + sizes[i].w + pad,
            al_get_bitmap_y(sub) + sizes[i].h + pad};
    EXPECT_GE(box.x0, 0) << i;
    EXPECT_GE(box.y0, 0) << i;
    EXPECT_LE(box.x1, atlasW) << i;
    EXPECT_LE(box.y1, atlasH) << i;
    boxes.push_back(box);
  }
  // Pictures never share a pixel, and at least the padding lies between two.
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
    {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      const bool apart = a.x1 - pad <= b.x0 || b.x1 - pad <= a.x0 || a.y1 - pad <= b.y0 || b.y1 - pad <= a.y0;
      EXPECT_TRUE(apart) << "pictures " << i << " and " << j << " are too close";
    }
  // The padding is transparent.
  unsigned char r, g, b, a;
  ALLEGRO_BITMAP* first = mManager.getBuffer(mIDs[0])->getBitmap();
  al_unmap_rgba(al_get_pixel(mManager.getAtlas(), al_get_bitmap_x(first) - 1, al_get_bitmap_y(first)), &r, &g, &b,
                &a);
  EXPECT_EQ(a, 0);
}

TEST_F(AtlasTest, DrawingFromTheAtlasGivesTheSamePixels)
{
  loadSmallPictures();
  struct Case
  {
    const char* name;
    float angle;
    float scale;
    std::uint32_t tint;
    int maxDiffering;
  };
  // At an exact quarter turn texel centres fall on pixel edges, and the
  // software rasteriser rounds them differently for a picture at (0, 0) of
  // its own bitmap and one inside the atlas: at most one line of pixels
  // along an edge of each of the ten draws may differ. A wrong offset or
  // size would change far more.
  const Case cases[] = {
      {"top-left anchored", 0.0f, 1.0f, 0xFFFFFFFFu, 0},
      {"rotated about its centre", 0.7f, 1.0f, 0xFFFFFFFFu, 0},
      {"tinted and scaled", 0.0f, 2.0f, 0xFF8040C0u, 0},
      {"a quarter turn", 1.5707964f, 1.0f, 0xFFFFFFFFu, 10 * 32},
  };
  // Each picture drawn twice, at whole and fractional positions.
  auto drawAll = [&](const Case& c, ALLEGRO_BITMAP* targetBitmap) {
    GraphicsBuffer target(targetBitmap);
    for (std::size_t i = 0; i < mIDs.size(); ++i)
    {
      Sprite sprite(mManager.getBuffer(mIDs[i]), 0, 0, static_cast<float>(mManager.getBuffer(mIDs[i])->getWidth()),
                    static_cast<float>(mManager.getBuffer(mIDs[i])->getHeight()));
      sprite.mColor = Color::fromPacked(c.tint);
      sprite.mScale = c.scale;
      const float x = 40.0f + 50.0f * static_cast<float>(i);
      GraphicsSystem::draw(&target, sprite, x, 40.0f, c.angle);
      GraphicsSystem::draw(&target, sprite, x + 10.5f, 45.25f, c.angle);
    }
    target.setBitmap(nullptr);
  };
  std::vector<ALLEGRO_BITMAP*> expected;
  for (const Case& c : cases)
  {
    ALLEGRO_BITMAP* bitmap = makeSolid(320, 120, al_map_rgb(20, 90, 160));
    drawAll(c, bitmap);
    expected.push_back(bitmap);
  }

  ASSERT_TRUE(mManager.packIntoAtlas(mIDs));

  for (std::size_t k = 0; k < std::size(cases); ++k)
  {
    SCOPED_TRACE(cases[k].name);
    ALLEGRO_BITMAP* actual = makeSolid(320, 120, al_map_rgb(20, 90, 160));
    drawAll(cases[k], actual);
    // Both ways drew the pictures (an equal pair of untouched backgrounds
    // would prove nothing) ...
    ALLEGRO_BITMAP* background = makeSolid(320, 120, al_map_rgb(20, 90, 160));
    EXPECT_GT(countDifferences(readPixels(expected[k]), readPixels(background)), 0);
    al_destroy_bitmap(background);
    // ... and drew them alike.
    const int differing = countDifferences(readPixels(actual), readPixels(expected[k]));
    EXPECT_LE(differing, cases[k].maxDiffering);
    al_destroy_bitmap(actual);
    al_destroy_bitmap(expected[k]);
  }
}

TEST_F(AtlasTest, PackingSkipsWhatItCannotPackAndChangesNothingWhenThereIsNothing)
{
  loadSmallPictures();
  const int wallpaper = mManager.loadBuffer(mManager.getNextID(), assetPath("wallpaper.bmp"));
  ALLEGRO_BITMAP* wallpaperBitmap = mManager.getBuffer(wallpaper)->getBitmap();

  // Only missing ids: nothing to pack, nothing changes.
  EXPECT_FALSE(mManager.packIntoAtlas({9000, 9001}));
  EXPECT_FALSE(mManager.packIntoAtlas({}));
  EXPECT_EQ(mManager.getAtlas(), nullptr);
  EXPECT_FALSE(al_is_sub_bitmap(mManager.getBuffer(mIDs[0])->getBitmap()));

  // A missing and a repeated id among real ones are skipped; ids left out
  // (the wallpaper) keep their own bitmap.
  std::vector<int> ids = mIDs;
  ids.push_back(mIDs[0]);
  ids.push_back(9000);
  ASSERT_TRUE(mManager.packIntoAtlas(ids));
  for (int id : mIDs)
    EXPECT_EQ(al_get_parent_bitmap(mManager.getBuffer(id)->getBitmap()), mManager.getAtlas());
  EXPECT_EQ(mManager.getBuffer(wallpaper)->getBitmap(), wallpaperBitmap);
  EXPECT_FALSE(al_is_sub_bitmap(wallpaperBitmap));

  // One atlas per manager.
  ALLEGRO_BITMAP* atlas = mManager.getAtlas();
  EXPECT_FALSE(mManager.packIntoAtlas({wallpaper}));
  EXPECT_EQ(mManager.getAtlas(), atlas);
  EXPECT_EQ(mManager.getBuffer(wallpaper)->getBitmap(), wallpaperBitmap);
}

TEST(AtlasLifetime, ManagerWithAnAtlasReleasesEverything)
{
  ASSERT_TRUE(al_init());
  ASSERT_TRUE(al_init_image_addon());
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  const std::size_t liveBefore = gMemoryTracker.getNumLiveAllocations();
  {
    GraphicsBufferManager* manager = new GraphicsBufferManager();
    std::vector<int> ids;
    for (const char* file : SMALL_PICTURES)
      ids.push_back(
          manager->loadBuffer(manager->getNextID(), std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets/" + file));
    ASSERT_TRUE(manager->packIntoAtlas(ids));
    // Deleting destroys the sub-bitmaps, then the atlas (a parent destroyed
    // first would leave the sub-bitmaps dangling; a sanitizer build sees it).
    delete manager;
  }
  EXPECT_EQ(gMemoryTracker.getNumLiveAllocations(), liveBefore);
}
} // namespace
