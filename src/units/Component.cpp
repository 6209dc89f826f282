/*
 * Gives the shared default physics data its single definition, from member defaults.
 */
#include "units/Component.h"

const PhysicsData DEFAULT_PHYSICS_DATA{};
