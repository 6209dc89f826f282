#include "graphics/LineBatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/DebugLog.h"

namespace
{
ALLEGRO_VERTEX makeVertex(float x, float y, const ALLEGRO_COLOR& color)
{
  ALLEGRO_VERTEX v;
  v.x = x;
  v.y = y;
  v.z = 0.0f;
  v.u = 0.0f;
  v.v = 0.0f;
  v.color = color;
  return v;
}
} // namespace

void LineBatch::buildVertices() { buildVertices(0, getLines().size()); }

void LineBatch::buildVertices(std::size_t begin, std::size_t end)
{
  mVertices.clear();
  mRuns.clear();
  const std::vector<DebugLine>& lines = getLines();

  for (std::size_t index = begin; index < end; ++index)
  {
    const DebugLine& line = lines[index];
    // The colour is taken as given, exactly as al_map_rgba_f would store it.
    ALLEGRO_COLOR color;
    color.r = line.r;
    color.g = line.g;
    color.b = line.b;
    color.a = line.a;

    const float x1 = line.from.x;
    const float y1 = line.from.y;
    const float x2 = line.to.x;
    const float y2 = line.to.y;
    const int first = static_cast<int>(mVertices.size());
    int primType;

    if (line.thickness > 0.0f)
    {
      // al_draw_line's quad: the ends pushed sideways by half the thickness
      // along the normal (dy, -dx) / length. A zero-length thick line draws
      // nothing there, so it adds nothing here.
      const float len = hypotf(x2 - x1, y2 - y1);
      if (len == 0.0f)
        continue;
      const float tx = 0.5f * line.thickness * (y2 - y1) / len;
      const float ty = 0.5f * line.thickness * -(x2 - x1) / len;
      const ALLEGRO_VERTEX q0 = makeVertex(x1 + tx, y1 + ty, color);
      const ALLEGRO_VERTEX q1 = makeVertex(x1 - tx, y1 - ty, color);
      const ALLEGRO_VERTEX q2 = makeVertex(x2 - tx, y2 - ty, color);
      const ALLEGRO_VERTEX q3 = makeVertex(x2 + tx, y2 + ty, color);
      // The fan q0 q1 q2 q3 as a list: (q0 q1 q2) (q0 q2 q3).
      mVertices.push_back(q0);
      mVertices.push_back(q1);
      mVertices.push_back(q2);
      mVertices.push_back(q0);
      mVertices.push_back(q2);
      mVertices.push_back(q3);
      primType = ALLEGRO_PRIM_TRIANGLE_LIST;
    }
    else
    {
      mVertices.push_back(makeVertex(x1, y1, color));
      mVertices.push_back(makeVertex(x2, y2, color));
      primType = ALLEGRO_PRIM_LINE_LIST;
    }

    const int added = static_cast<int>(mVertices.size()) - first;
    if (!mRuns.empty() && mRuns.back().primType == primType)
      mRuns.back().count += added;
    else
      mRuns.push_back(Run{primType, first, added});
  }
}

void LineBatch::draw(bool clearAfter)
{
  // Vertices are built for a slice of lines at a time, so that their buffer
  // stays a few megabytes however many lines a frame has.
  constexpr std::size_t LINES_PER_SLICE = 65536;
  const std::size_t count = getLines().size();
  for (std::size_t begin = 0; begin < count; begin += LINES_PER_SLICE)
  {
    buildVertices(begin, std::min(count, begin + LINES_PER_SLICE));
    for (const Run& run : mRuns)
      al_draw_prim(mVertices.data(), nullptr, nullptr, run.first, run.first + run.count, run.primType);
  }
  if (getDropped() > 0 && !mWarnedAboutDropping)
  {
    mWarnedAboutDropping = true;
    logWarning("Warning: the AI visualisation shows only the first " + std::to_string(MAX_VISUALIZATION_LINES) +
               " lines of a frame.");
  }
  if (clearAfter)
    clear();
}
