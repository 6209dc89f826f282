/*
 * Starts Allegro and its image and primitives add-ons before each test, and gives tests helpers to
 * find pictures, make filled bitmaps and check single pixels.
 */
#pragma once

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <gtest/gtest.h>

#include <string>

// Allegro without a display: bitmaps are memory bitmaps, drawn in software.
class AllegroFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_image_addon());
    ASSERT_TRUE(al_init_primitives_addon());
    // Allegro reads this setting when a bitmap is created, so it has to come before the first one.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }

  static std::string assetPath(const std::string& name)
  {
    return std::string(CONTEXTSTEER_SOURCE_DIR) + "/assets/" + name;
  }

  // A w x h bitmap filled with one colour.
  static ALLEGRO_BITMAP* makeSolid(int w, int h, ALLEGRO_COLOR color)
  {
    ALLEGRO_BITMAP* bitmap = al_create_bitmap(w, h);
    // The drawing target is shared state; it is put back so that the caller's drawing does not
    // land here.
    ALLEGRO_BITMAP* previous = al_get_target_bitmap();
    al_set_target_bitmap(bitmap);
    al_clear_to_color(color);
    al_set_target_bitmap(previous);
    return bitmap;
  }

  // Channels must match exactly, and alpha is not compared.
  static bool isColor(ALLEGRO_BITMAP* bitmap, int x, int y, unsigned char r, unsigned char g, unsigned char b)
  {
    unsigned char pr, pg, pb;
    al_unmap_rgb(al_get_pixel(bitmap, x, y), &pr, &pg, &pb);
    return pr == r && pg == g && pb == b;
  }
};
