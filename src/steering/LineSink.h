#pragma once

#include <vector>

#include "Vector2D.h"

// One visualisation line: ends in display pixels, colour as the four float
// fractions Allegro takes, thickness in pixels.
struct DebugLine
{
  Vector2D from;
  Vector2D to;
  float r, g, b, a;
  float thickness;
};

// The context behaviours describe their debug lines here, in evaluation order;
// whoever owns the sink decides how (or whether) to draw them.
class LineSink
{
public:
  virtual ~LineSink() = default;
  virtual void addLine(const DebugLine& line) = 0;
};

// Keeps every line in order: used by tests and by the headless tools.
class RecordingLineSink : public LineSink
{
public:
  void addLine(const DebugLine& line) override { mLines.push_back(line); }
  const std::vector<DebugLine>& getLines() const { return mLines; }
  void clear() { mLines.clear(); }

private:
  std::vector<DebugLine> mLines;
};
