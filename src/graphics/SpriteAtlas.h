#pragma once

#include <vector>

class GraphicsBuffer;
struct ALLEGRO_BITMAP;

// Packing several pictures into one texture. Held drawing batches only
// consecutive draws from one texture, so pictures that share an atlas can be
// drawn in one batch whatever their order.

// Transparent pixels kept around every picture in the atlas, so filtered,
// rotated or multisampled draws that sample just past a picture's edge read
// nothing of its neighbour.
constexpr int ATLAS_PADDING = 2;
// Rows of the atlas are at most this wide (or as wide as the widest picture);
// far below the texture limit of any OpenGL driver.
constexpr int ATLAS_ROW_WIDTH = 1024;

// Copies the pictures of buffers (each one once, none a sub-bitmap already)
// into one new atlas bitmap and gives each buffer a sub-bitmap of it in place
// of its own bitmap, which is destroyed. Sizes and pixels stay the same. The
// atlas takes the flags and format of the first picture (a video bitmap when
// the pictures are). Returns the atlas, which the caller owns and must
// destroy after the buffers' sub-bitmaps; or null, with one warning line,
// when it cannot be made or filled, and every buffer is left as it was.
ALLEGRO_BITMAP* buildSpriteAtlas(const std::vector<GraphicsBuffer*>& buffers);
