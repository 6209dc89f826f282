#pragma once

#include "steering/DecisionKernel.h"
#include "steering/LineSink.h"
#include "steering/SteeringFrame.h"
#include "units/Vector2D.h"

// A decision's visualisation lines, in the order the behaviours draw them:
// per slot its obstacle line (to the nearest obstacle hit, a spoke where
// nothing is hit within the range; none for a ray that hits nothing under an
// infinite range), then per open slot its interest line. decision must have
// kept the obstacles hit (made with keepNearest).
void addDecisionLines(const SteeringFrame& frame, const Vector2D& p, const Decision& decision, LineSink& lines);
