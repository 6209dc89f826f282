#pragma once

#include <cstddef>
#include <vector>

#include <allegro5/allegro_primitives.h>

#include "steering/LineSink.h"
#include "foundation/Trackable.h"

// Collects a frame's debug lines and draws them together in a few
// al_draw_prim calls instead of one al_draw_line each. A line with thickness
// above 0 becomes the same quad al_draw_line would draw, as two triangles; a
// line with thickness 0 or less is a 1-pixel line primitive. Lines are drawn
// in the order they were added: consecutive lines of the same primitive kind
// share one call, and a change of kind starts the next call.
//
// Storage is kept between frames, so a steady scene allocates nothing.
class LineBatch : public RecordingLineSink, public Trackable
{
public:
  // One al_draw_prim call: a run of vertices of one primitive type.
  struct Run
  {
    int primType; // ALLEGRO_PRIM_TRIANGLE_LIST or ALLEGRO_PRIM_LINE_LIST
    int first;    // index of the run's first vertex
    int count;    // number of vertices
  };

  // Draws every collected line on the current target bitmap, then clears
  // them unless clearAfter is false (a paused world draws the same lines
  // again every frame).
  // Logs one warning the first time a frame had more lines than the
  // MAX_VISUALIZATION_LINES a recording sink keeps.
  void draw(bool clearAfter = true);
  std::size_t size() const { return getLines().size(); }

  // Fills the vertex and run tables from the collected lines (draw() does
  // this first); exposed so the geometry can be checked without a display.
  void buildVertices();
  // The same for the lines [begin, end) only.
  void buildVertices(std::size_t begin, std::size_t end);
  const std::vector<ALLEGRO_VERTEX>& getVertices() const { return mVertices; }
  const std::vector<Run>& getRuns() const { return mRuns; }

private:
  bool mWarnedAboutDropping = false;
  std::vector<ALLEGRO_VERTEX> mVertices;
  std::vector<Run> mRuns;
};
