/*
 * Builds a unit without components and gives it an update hook that does nothing, so runUpdateHook
 * needs no null test.
 */
#include "units/Unit.h"

namespace
{
void noUpdate(Unit&) {}
} // namespace

Unit::Unit(UnitID id, const Sprite& sprite)
    : mID(id), mPhysicsComponentID(INVALID_COMPONENT_ID), mPositionComponentID(INVALID_COMPONENT_ID),
      mContextComponentID(INVALID_COMPONENT_ID), mSprite(sprite), mPositionData(), mUpdateHook(&noUpdate)
{
}
