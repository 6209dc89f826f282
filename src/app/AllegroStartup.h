#pragma once

class GraphicsSystem;

// Starting and stopping Allegro and the add-ons the program uses. Each step
// that fails logs one line and makes the start fail.
class AllegroStartup
{
public:
  // The window: Allegro's core, the display (graphics is set to the new
  // GraphicsSystem before its init, so that the caller cleans it up on any
  // failure), the image add-on, audio with its codecs and one sample, the
  // font, TrueType and primitives add-ons.
  static bool startWindowed(GraphicsSystem*& graphics);
  // Without a window: Allegro's core and the image add-on (each only if
  // not already running), with every new bitmap a memory bitmap.
  static bool startHeadless();
  // The add-ons and the audio startWindowed installed, plus keyboard and
  // mouse (installed by the input system); the display goes with its
  // GraphicsSystem before this. Nothing if Allegro is not running.
  static void shutdownWindowed();
};
