/*
 * Draws a small white sprite onto a black bitmap with GraphicsSystem::draw and reads single pixels
 * back to see where it landed. The fixture makes a new target and source for each of its tests,
 * and lit and dark compare a target pixel with white and black. The probes sit close to the
 * expected edges, which pins down anchor, rotation and scale. The last test does without the
 * fixture and checks GraphicsSystem's state before and after cleanup.
 */
#include "AllegroFixture.h"

#include <cmath>

#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsSystem.h"
#include "graphics/Sprite.h"

namespace
{
// A black 300 x 300 target and a white 20 x 10 sprite, both memory bitmaps.
class SpriteDrawTest : public AllegroFixture
{
protected:
  void SetUp() override
  {
    AllegroFixture::SetUp();
    mTarget = new GraphicsBuffer(makeSolid(300, 300, al_map_rgb(0, 0, 0)));
    mSource = new GraphicsBuffer(makeSolid(20, 10, al_map_rgb(255, 255, 255)));
    mSprite = Sprite(mSource, 0, 0, 20, 10);
  }
  void TearDown() override
  {
    delete mTarget;
    delete mSource;
  }
  bool lit(int x, int y) const { return isColor(mTarget->getBitmap(), x, y, 255, 255, 255); }
  bool dark(int x, int y) const { return isColor(mTarget->getBitmap(), x, y, 0, 0, 0); }

  GraphicsBuffer* mTarget = nullptr;
  GraphicsBuffer* mSource = nullptr;
  Sprite mSprite;
};

TEST_F(SpriteDrawTest, AngleZeroAnchorsTheTopLeftCorner)
{
  GraphicsSystem::draw(mTarget, mSprite, 100.0f, 100.0f, 0.0f);
  // The sprite covers x 100 to 119 and y 100 to 109, so x 120 and y 110 are already dark.
  EXPECT_TRUE(lit(100, 100));
  EXPECT_TRUE(lit(119, 109));
  EXPECT_TRUE(dark(99, 100));
  EXPECT_TRUE(dark(100, 99));
  EXPECT_TRUE(dark(120, 105));
  EXPECT_TRUE(dark(110, 110));
}

TEST_F(SpriteDrawTest, NegativeZeroCountsAsZero)
{
  GraphicsSystem::draw(mTarget, mSprite, 100.0f, 100.0f, -0.0f);
  EXPECT_TRUE(lit(100, 100));
  // A centred sprite would start at about (90, 95) and light this pixel.
  EXPECT_TRUE(dark(95, 97));
}

TEST_F(SpriteDrawTest, AnyOtherAngleCentresTheSprite)
{
  // The angle is so small that turning hardly moves the edges; what shows is the change from
  // corner to centre.
  GraphicsSystem::draw(mTarget, mSprite, 100.0f, 100.0f, 0.001f);
  // Shifted by half the size: about (90, 95) to (110, 105).
  EXPECT_TRUE(lit(91, 96));
  EXPECT_TRUE(lit(108, 103));
  EXPECT_TRUE(dark(112, 100));
  EXPECT_TRUE(dark(100, 107));
}

TEST_F(SpriteDrawTest, QuarterTurnRotatesClockwiseAboutTheCentre)
{
  // 20 wide, 10 high turned by +pi/2 (clockwise with y down): 10 wide, 20 high.
  GraphicsSystem::draw(mTarget, mSprite, 100.0f, 100.0f, static_cast<float>(M_PI / 2.0));
  // The turned sprite spans about y 90 to 110, while an unturned one would end at 95 and 105,
  // short of both points.
  EXPECT_TRUE(lit(100, 92));
  EXPECT_TRUE(lit(100, 108));
  EXPECT_TRUE(dark(92, 100));
  EXPECT_TRUE(dark(108, 100));
}

TEST_F(SpriteDrawTest, ScaleEnlargesTheDestination)
{
  mSprite.mScale = 2.0f;
  GraphicsSystem::draw(mTarget, mSprite, 10.0f, 10.0f, 0.0f);
  // Doubled to 40 x 20 and starting at (10, 10), the sprite ends at pixel (49, 29).
  EXPECT_TRUE(lit(49, 29));
  EXPECT_TRUE(dark(50, 20));
  EXPECT_TRUE(dark(20, 30));
}

TEST_F(SpriteDrawTest, ColourTintsTheBitmap)
{
  mSprite.mColor = Color::fromPacked(0xFF0000FFu);
  GraphicsSystem::draw(mTarget, mSprite, 50.0f, 50.0f, 0.0f);
  EXPECT_TRUE(isColor(mTarget->getBitmap(), 55, 55, 255, 0, 0));
}

TEST_F(SpriteDrawTest, RestoresThePreviousTarget)
{
  ALLEGRO_BITMAP* other = makeSolid(8, 8, al_map_rgb(0, 0, 0));
  al_set_target_bitmap(other);
  GraphicsSystem::draw(mTarget, mSprite, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(al_get_target_bitmap(), other);
  // A nonzero angle takes the centred case, which has to restore the target as well.
  GraphicsSystem::draw(mTarget, mSprite, 50.0f, 50.0f, 1.0f);
  EXPECT_EQ(al_get_target_bitmap(), other);
  EXPECT_TRUE(isColor(other, 4, 4, 0, 0, 0));
  EXPECT_TRUE(lit(5, 5));
  al_set_target_bitmap(nullptr);
  al_destroy_bitmap(other);
}

TEST_F(SpriteDrawTest, SpriteWithoutBitmapDrawsNothing)
{
  GraphicsBuffer empty;
  const Sprite noBuffer(nullptr, 0, 0, 20, 10);
  const Sprite noBitmap(&empty, 0, 0, 20, 10);
  GraphicsSystem::draw(mTarget, noBuffer, 100.0f, 100.0f, 0.0f);
  GraphicsSystem::draw(mTarget, noBitmap, 100.0f, 100.0f, 0.5f);
  // Nothing can be read back from a null target, so this call passes by returning.
  GraphicsSystem::draw(nullptr, mSprite, 100.0f, 100.0f, 0.0f);
  EXPECT_TRUE(dark(100, 100));
  EXPECT_TRUE(dark(105, 103));
}

TEST(GraphicsSystemTest, StartsEmptyAndCleansUpTwice)
{
  GraphicsSystem graphics;
  EXPECT_EQ(graphics.getDisplay(), nullptr);
  EXPECT_EQ(graphics.getBackBuffer(), nullptr);
  EXPECT_EQ(graphics.getWidth(), 0);
  EXPECT_EQ(graphics.getHeight(), 0);
  graphics.cleanup();
  graphics.cleanup();
  EXPECT_EQ(graphics.getDisplay(), nullptr);
}
} // namespace
