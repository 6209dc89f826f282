#pragma once

#include <cstdint>
#include <vector>

#include "units/Vector2D.h"

// The directions every unit looks in, shared process-wide. Slot i points at
// the angle 2*pi*i/N: slot 0 along +x, increasing slots clockwise on screen
// (y grows downwards). Built and read on the main thread only.
extern std::vector<Vector2D> gDirections;
// Always equals gDirections.size() after a build; the maps use this count.
extern unsigned int gNumDirections;

// The largest direction set built. Far beyond any useful count (the cost per
// unit and frame grows with N times the number of concerns), yet small enough
// that a stray huge value cannot exhaust memory.
constexpr unsigned int MAX_DIRECTIONS = 1024;

// Rebuilds the set with N slots; N above MAX_DIRECTIONS is cut to
// MAX_DIRECTIONS with one warning in the log.
void buildDirections(unsigned int count);

// Builds from the integer constant NUMBER_OF_DIRECTIONS. A negative value is
// refused (the set becomes empty and every unit brakes) and a value above
// MAX_DIRECTIONS is cut to it; either writes one warning per distinct bad
// value, however often the same value is rebuilt.
void buildDirectionsFromConstant(std::int32_t value);

// Angle of slot i of N in radians, formed in single precision as the steering
// code has always done it: q = i/N, q = q + q, then q * pi in double, rounded.
float directionAngle(unsigned int i, unsigned int count);
