#pragma once

#include "foundation/Trackable.h"
#include "units/Vector2D.h"

// Answers, for the steering decision: seen from position p, how much does the
// unit direction d matter? Danger behaviours and interest behaviours share
// this interface. evaluate never changes the behaviour.
class IContextBehavior : public Trackable
{
public:
  virtual ~IContextBehavior() = default;
  virtual float evaluate(Vector2D position, Vector2D direction) const = 0;
};
