#pragma once

#include <gtest/gtest.h>

#include "units/ComponentManager.h"
#include "steering/ContextSteering.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "graphics/Sprite.h"
#include "units/UnitManager.h"
#include "config/ConfigTestSupport.h"

// A component manager and a unit manager over it, without a game: the
// behaviours then see no concerns, so every unit brakes. Constants come from
// a scratch ai_data.xml; shared steering state is reset afterwards.
class UnitsFixture : public ::testing::Test
{
protected:
  UnitsFixture()
      : mConstants(testsupport::constantsXml("0.5", "400", "120", "16", "5")), mComponents(1200.0f, 700.0f),
        mUnits(&mComponents)
  {
  }
  ~UnitsFixture() override
  {
    mUnits.deleteAllUnits();
    InterestContextBehavior::destroyInstance();
    ObstacleContextBehavior::destroyInstance();
    buildDirections(0);
  }

  Unit* spawn(float x, float y)
  {
    PositionData position;
    position.pos = Vector2D(x, y);
    return mUnits.createUnit(mSprite, position);
  }

  testsupport::ConstantsScratch mConstants;
  ComponentManager mComponents;
  UnitManager mUnits;
  Sprite mSprite;
};
