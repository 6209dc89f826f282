#pragma once

#include <cstddef>
#include <vector>

#include "units/Vector2D.h"

// One visualisation line: ends in display pixels, colour as the four float
// fractions Allegro takes, thickness in pixels.
struct DebugLine
{
  Vector2D from;
  Vector2D to;
  float r, g, b, a;
  float thickness;
};

// At most this many visualisation lines are kept per frame: 5000 units with
// 16 directions make 160,000, while 5000 units with 1024 directions would make
// ten million (gigabytes, and minutes of drawing per frame). Beyond the cap a
// frame shows the first lines in evaluation order; the steering is unchanged.
constexpr std::size_t MAX_VISUALIZATION_LINES = 250000;

// The context behaviours describe their debug lines here, in evaluation order;
// whoever owns the sink decides how (or whether) to draw them.
class LineSink
{
public:
  virtual ~LineSink() = default;
  virtual void addLine(const DebugLine& line) = 0;
};

// Keeps every line in order: used by tests and by the headless tools, and the
// store behind the window's line batch. Keeps at most MAX_VISUALIZATION_LINES
// until cleared; later lines are counted as dropped.
class RecordingLineSink : public LineSink
{
public:
  void addLine(const DebugLine& line) override
  {
    if (mLines.size() < MAX_VISUALIZATION_LINES)
      mLines.push_back(line);
    else
      ++mDropped;
  }
  const std::vector<DebugLine>& getLines() const { return mLines; }
  std::size_t getDropped() const { return mDropped; }
  void clear()
  {
    mLines.clear();
    mDropped = 0;
  }

private:
  std::vector<DebugLine> mLines;
  std::size_t mDropped = 0;
};
