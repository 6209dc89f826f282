/*
 * Checks how LineBatch turns queued debug lines into Allegro vertices and draws them in few calls.
 * Lines go in through addLine, buildVertices expands them into one vertex array and a list of
 * runs, each with a single primitive type, and draw puts them on the target bitmap and leaves the
 * batch empty. Vertex positions are compared with numbers worked out by hand, and one test
 * compares pixels with those of al_draw_line called once per line. The other tests cover storage
 * reuse and the limit on lines per frame.
 */
#include "AllegroFixture.h"

#include <vector>

#include "graphics/LineBatch.h"

namespace
{
// The colour defaults to opaque red, so tests about geometry can leave it out.
DebugLine makeLine(float x1, float y1, float x2, float y2, float thickness, float r = 1.0f, float g = 0.0f,
                   float b = 0.0f, float a = 1.0f)
{
  return DebugLine{Vector2D(x1, y1), Vector2D(x2, y2), r, g, b, a, thickness};
}

void expectVertex(const ALLEGRO_VERTEX& v, float x, float y)
{
  // The float comparison leaves room for rounding in the normal's length and division, while z has
  // to be exactly 0.
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_EQ(v.z, 0.0f);
}

TEST(LineBatchVertices, ThickLineIsAlDrawLinesQuadAsTwoTriangles)
{
  LineBatch batch;
  // Along +x, thickness 2: the normal (dy, -dx) / len pushes by (0, -1).
  batch.addLine(makeLine(0, 0, 10, 0, 2.0f, 0.25f, 0.5f, 0.75f, 0.3f));
  batch.buildVertices();
  const std::vector<ALLEGRO_VERTEX>& v = batch.getVertices();
  // Stops the test here on a wrong size, before the indexing below runs past the end.
  ASSERT_EQ(v.size(), 6u);
  // Fan q0 q1 q2 q3 = (0,-1) (0,1) (10,1) (10,-1), as (q0 q1 q2) (q0 q2 q3).
  expectVertex(v[0], 0, -1);
  expectVertex(v[1], 0, 1);
  expectVertex(v[2], 10, 1);
  // The second triangle starts again at q0. A triangle list shares no corners between triangles,
  // so q0 and q2 are stored twice and a quad takes 6 vertices.
  expectVertex(v[3], 0, -1);
  expectVertex(v[4], 10, 1);
  expectVertex(v[5], 10, -1);
  for (const ALLEGRO_VERTEX& vertex : v)
  {
    EXPECT_EQ(vertex.color.r, 0.25f);
    EXPECT_EQ(vertex.color.g, 0.5f);
    EXPECT_EQ(vertex.color.b, 0.75f);
    EXPECT_EQ(vertex.color.a, 0.3f);
  }
  ASSERT_EQ(batch.getRuns().size(), 1u);
  EXPECT_EQ(batch.getRuns()[0].primType, ALLEGRO_PRIM_TRIANGLE_LIST);
}

TEST(LineBatchVertices, DiagonalQuadHasTheThicknessAcross)
{
  LineBatch batch;
  batch.addLine(makeLine(5, 5, 8, 9, 5.0f)); // length 5
  batch.buildVertices();
  const std::vector<ALLEGRO_VERTEX>& v = batch.getVertices();
  ASSERT_EQ(v.size(), 6u);
  // tx = 2.5 * 4 / 5 = 2, ty = 2.5 * -3 / 5 = -1.5
  expectVertex(v[0], 7.0f, 3.5f);
  // q1 is the start (5, 5) minus the offset (2, -1.5); q2 and q3 are the end (8, 9) minus and plus
  // the same offset.
  expectVertex(v[1], 3.0f, 6.5f);
  expectVertex(v[2], 6.0f, 10.5f);
  expectVertex(v[5], 10.0f, 7.5f);
}

TEST(LineBatchVertices, ThinAndZeroLengthLines)
{
  struct Case
  {
    const char* name;
    DebugLine line;
    std::size_t vertices;
    // Not compared when vertices is 0, because the loop moves on before that check.
    int primType;
  };
  const Case cases[] = {
      {"thickness 0 is a line primitive", makeLine(1, 2, 3, 4, 0.0f), 2, ALLEGRO_PRIM_LINE_LIST},
      {"negative thickness is a line primitive", makeLine(1, 2, 3, 4, -3.0f), 2, ALLEGRO_PRIM_LINE_LIST},
      {"zero-length thin line is still drawn", makeLine(1, 2, 1, 2, 0.0f), 2, ALLEGRO_PRIM_LINE_LIST},
      {"zero-length thick line draws nothing", makeLine(1, 2, 1, 2, 4.0f), 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LineBatch batch;
    batch.addLine(c.line);
    batch.buildVertices();
    ASSERT_EQ(batch.getVertices().size(), c.vertices);
    // A line without vertices must not leave an empty run behind.
    if (c.vertices == 0)
    {
      EXPECT_TRUE(batch.getRuns().empty());
      continue;
    }
    // Thin lines keep their end points as given, with no offset to the sides.
    expectVertex(batch.getVertices()[0], c.line.from.x, c.line.from.y);
    expectVertex(batch.getVertices()[1], c.line.to.x, c.line.to.y);
    ASSERT_EQ(batch.getRuns().size(), 1u);
    EXPECT_EQ(batch.getRuns()[0].primType, c.primType);
  }
}

TEST(LineBatchVertices, ConsecutiveLinesOfOneKindShareACallAndOrderIsKept)
{
  LineBatch batch;
  batch.addLine(makeLine(0, 0, 10, 0, 1.0f));
  batch.addLine(makeLine(0, 0, 0, 10, 2.0f));
  batch.addLine(makeLine(0, 0, 5, 5, 0.0f));
  batch.addLine(makeLine(0, 0, 6, 6, 0.0f));
  batch.addLine(makeLine(0, 0, 10, 10, 3.0f));
  batch.buildVertices();
  const std::vector<LineBatch::Run>& runs = batch.getRuns();
  // The first two lines are thick and give 2 x 6 = 12 vertices, the next two are thin and give 2 x
  // 2 = 4, and the last starts a run of its own at 12 + 4 = 16. Joining it to the first run would
  // save a call but draw it beneath the thin lines.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].primType, ALLEGRO_PRIM_TRIANGLE_LIST);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[0].count, 12);
  EXPECT_EQ(runs[1].primType, ALLEGRO_PRIM_LINE_LIST);
  EXPECT_EQ(runs[1].first, 12);
  EXPECT_EQ(runs[1].count, 4);
  EXPECT_EQ(runs[2].primType, ALLEGRO_PRIM_TRIANGLE_LIST);
  EXPECT_EQ(runs[2].first, 16);
  EXPECT_EQ(runs[2].count, 6);
  EXPECT_EQ(batch.getVertices().size(), 22u);
  // The second line's quad follows the first's: (1,0) (-1,0) (-1,10) ...
  expectVertex(batch.getVertices()[6], 1.0f, 0.0f);
  expectVertex(batch.getVertices()[8], -1.0f, 10.0f);
  // Vertices 12 and 13 are the two ends of the third line, right behind the 12 of the quads.
  expectVertex(batch.getVertices()[13], 5.0f, 5.0f);
}

using LineBatchDraw = AllegroFixture;

TEST_F(LineBatchDraw, DrawsTheSamePixelsAsOneAlDrawLineEach)
{
  // Thick, thin, translucent and crossing lines are mixed, with one of zero length, so a wrong
  // order or blend can show up as differing pixels.
  const std::vector<DebugLine> lines = {
      makeLine(10, 10, 90, 30, 5.0f, 1, 0, 0, 1),        makeLine(50, 50, 20, 90, 1.0f, 1, 0, 0, 75.0f / 255.0f),
      makeLine(60, 20, 95, 95, 2.0f, 0, 1, 0, 1),        makeLine(5, 95, 95, 5, 0.0f, 0, 0, 1, 1),
      makeLine(30, 30, 31, 70, 2.5f, 1, 1, 0, 0.5f),     makeLine(40, 40, 40, 40, 3.0f, 1, 1, 1, 1),
  };
  ALLEGRO_BITMAP* expected = makeSolid(100, 100, al_map_rgb(20, 30, 40));
  ALLEGRO_BITMAP* actual = makeSolid(100, 100, al_map_rgb(20, 30, 40));

  // al_draw_line draws to the current target bitmap, so the target is switched between the
  // reference and the batch.
  al_set_target_bitmap(expected);
  for (const DebugLine& l : lines)
    al_draw_line(l.from.x, l.from.y, l.to.x, l.to.y, al_map_rgba_f(l.r, l.g, l.b, l.a), l.thickness);

  al_set_target_bitmap(actual);
  LineBatch batch;
  for (const DebugLine& l : lines)
    batch.addLine(l);
  batch.draw();
  // draw empties the batch itself, so the caller needs no clear before the next frame.
  EXPECT_EQ(batch.size(), 0u);

  // Counting gives one failure with a number in place of up to 100 x 100 separate ones.
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
    {
      unsigned char r1, g1, b1, r2, g2, b2;
      al_unmap_rgb(al_get_pixel(expected, x, y), &r1, &g1, &b1);
      al_unmap_rgb(al_get_pixel(actual, x, y), &r2, &g2, &b2);
      if (r1 != r2 || g1 != g2 || b1 != b2)
        ++differing;
    }
  EXPECT_EQ(differing, 0);
  // Something was drawn at all.
  EXPECT_FALSE(isColor(actual, 50, 20, 20, 30, 40));

  al_set_target_bitmap(nullptr);
  al_destroy_bitmap(expected);
  al_destroy_bitmap(actual);
}

TEST(LineBatchStorage, ClearEmptiesAndASteadyFrameReusesTheStorage)
{
  LineBatch batch;
  for (int frame = 0; frame < 3; ++frame)
  {
    for (int i = 0; i < 50; ++i)
      batch.addLine(makeLine(0, 0, 10.0f + i, 5, 1.0f));
    EXPECT_EQ(batch.size(), 50u);
    batch.buildVertices();
    // Noted before clear; filling the batch again with as many lines must end at the same address
    // and capacity.
    const ALLEGRO_VERTEX* data = batch.getVertices().data();
    const std::size_t capacity = batch.getVertices().capacity();
    batch.clear();
    EXPECT_EQ(batch.size(), 0u);
    if (frame > 0)
    {
      // Same number of lines as the frame before: nothing reallocated.
      for (int i = 0; i < 50; ++i)
        batch.addLine(makeLine(0, 0, 10.0f + i, 5, 1.0f));
      batch.buildVertices();
      EXPECT_EQ(batch.getVertices().data(), data);
      EXPECT_EQ(batch.getVertices().capacity(), capacity);
      batch.clear();
    }
  }
}
} // namespace

TEST(LineBatchCap, KeepsOnlyTheFirstLinesOfAFrame)
{
  LineBatch batch;
  for (std::size_t i = 0; i < MAX_VISUALIZATION_LINES + 10; ++i)
    batch.addLine(DebugLine{Vector2D(static_cast<float>(i), 0.0f), Vector2D(1.0f, 1.0f), 1, 0, 0, 1, 1.0f});
  ASSERT_EQ(batch.size(), MAX_VISUALIZATION_LINES);
  // from.x holds the index of the line, so this shows that the 10 extra lines were turned away and
  // did not push out older ones.
  EXPECT_EQ(batch.getLines().back().from.x, static_cast<float>(MAX_VISUALIZATION_LINES - 1));
  // A full batch has to take lines again once it is cleared.
  batch.clear();
  batch.addLine(DebugLine{Vector2D(0.0f, 0.0f), Vector2D(1.0f, 1.0f), 1, 0, 0, 1, 1.0f});
  EXPECT_EQ(batch.size(), 1u);
}
