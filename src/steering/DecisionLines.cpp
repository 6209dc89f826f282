#include "steering/DecisionLines.h"

#include "steering/Visualization.h"

void addDecisionLines(const SteeringFrame& frame, const Vector2D& p, const Decision& decision, LineSink& lines)
{
  const Color& color = frame.obstacleColor;
  for (unsigned int i = 0; i < decision.count; ++i)
  {
    // The danger map holds the falloff as it was added to the map's 0,
    // which leaves every falloff's bits as they are.
    if (decision.closest[i] < frame.obstacleRange)
    {
      const std::int32_t j = decision.nearest[i];
      if (j >= 0)
        lines.addLine(obstacleHitLine(p, Vector2D(frame.obstacleX[static_cast<std::size_t>(j)],
                                                  frame.obstacleY[static_cast<std::size_t>(j)]),
                                      color, decision.ownDanger[i]));
    }
    else
    {
      lines.addLine(obstacleMissLine(p, frame.directions[i], frame.obstacleRange, color));
    }
  }
  for (unsigned int i = 0; i < decision.count; ++i)
    if (decision.everySlotAsked || decision.isOpen(i))
      lines.addLine(interestLine(p, frame.directions[i], decision.ownInterest[i]));
}
