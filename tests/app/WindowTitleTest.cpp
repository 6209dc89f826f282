#include <gtest/gtest.h>

#include <string>

#include "app/WindowTitle.h"

TEST(WindowTitle, FormatsTheCountsAndTheFrameRate)
{
  struct Case
  {
    std::size_t units;
    std::size_t concerns;
    float fps;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, 60.0f, "Boids: 0 | Points of Interest: 0 | FPS: 60.000000"},
      {5000, 12, 17.25f, "Boids: 5000 | Points of Interest: 12 | FPS: 17.250000"},
      // printf's %f: six decimals, rounded, of the float widened to double.
      {1, 1, 59.9999999f, "Boids: 1 | Points of Interest: 1 | FPS: 60.000000"},
      {1, 1, 0.1f, "Boids: 1 | Points of Interest: 1 | FPS: 0.100000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatWindowTitle(c.units, c.concerns, c.fps), c.want);
}

// The rate is an average over the frames: a steady rate is where it settles,
// and the first 0.1 s (start-up) counts for nothing.
TEST(WindowTitle, SmoothsTheFrameRateAfterStartUp)
{
  WindowTitle title;
  for (float t : {0.02f, 0.05f, 0.1f})
    title.update(t, nullptr, nullptr, nullptr);
  EXPECT_EQ(title.getFPS(), 60.0f);

  // A first update long after the start reads as a slow frame.
  title.update(1.0f, nullptr, nullptr, nullptr);
  EXPECT_LT(title.getFPS(), 60.0f);

  double t = 1.0;
  for (int frame = 0; frame < 400; ++frame)
    title.update(static_cast<float>(t += 1.0 / 30.0), nullptr, nullptr, nullptr);
  EXPECT_NEAR(title.getFPS(), 30.0f, 0.05f);
}
