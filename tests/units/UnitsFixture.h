#pragma once

#include <gtest/gtest.h>

#include "units/ComponentManager.h"
#include "steering/ContextSteering.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"
#include "config/GlobalConstantManager.h"
#include "graphics/Sprite.h"
#include "units/UnitManager.h"
#include "config/ConfigTestSupport.h"

// A component manager and a unit manager over it, without a game or a world:
// the behaviours then see no concerns, so every unit brakes. The steering's
// constants come from a scratch ai_data.xml.
class UnitsFixture : public ::testing::Test
{
protected:
  UnitsFixture()
      : mConstants(testsupport::constantsXml("0.5", "400", "120", "16", "5")), mSettings(nullptr, false),
        mComponents(1200.0f, 700.0f, &mSettings), mUnits(&mComponents)
  {
    ConstantSet values;
    GlobalConstantManager::loadValues("ai_data.xml", {}, values);
    mSettings.setConstants(values);
  }
  ~UnitsFixture() override { mUnits.deleteAllUnits(); }

  Unit* spawn(float x, float y)
  {
    PositionData position;
    position.pos = Vector2D(x, y);
    return mUnits.createUnit(mSprite, position);
  }

  testsupport::ConstantsScratch mConstants;
  SteeringSettings mSettings;
  ComponentManager mComponents;
  UnitManager mUnits;
  Sprite mSprite;
};
