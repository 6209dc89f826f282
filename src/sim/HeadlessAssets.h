#pragma once

#include <string>

class SpriteManager;

// The pictures a windowless world needs (units, obstacles, points of
// interest), loaded from ./assets once per process as memory bitmaps and
// shared, read only, by every world that holds a lease: a sweep's worlds on
// their threads all draw their sprites from one set. The set goes when the
// last lease does. Leases may be taken and given back on any thread.
class HeadlessAssets
{
public:
  HeadlessAssets() = default;
  ~HeadlessAssets() { release(); }
  HeadlessAssets(const HeadlessAssets&) = delete;
  HeadlessAssets& operator=(const HeadlessAssets&) = delete;

  // Takes a lease, loading the set if no lease holds it. False with a
  // message when Allegro cannot start or a picture a scene needs is missing.
  bool acquire(std::string& error);
  void release();

  // Where the pictures are loaded from: the folder that holds assets/ ("" =
  // the working folder, as the tools run). An embedding that does not run in
  // the repository (the Python module) names it once, before the first
  // lease; a set already loaded stays as it is until its last lease goes.
  static void setFolder(const std::string& folder);

  // The set while a lease is held; null otherwise.
  const SpriteManager* sprites() const { return mSprites; }

private:
  const SpriteManager* mSprites = nullptr;
};
