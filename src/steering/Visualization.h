#pragma once

class LineSink;

// The sink that takes the behaviours' debug lines right now: the game's line
// sink while its AI visualisation flag is on, otherwise null (no line is
// built at all then, so the steering does exactly the same work).
LineSink* getActiveLineSink();
