#pragma once

#include <cstdint>

#include "foundation/Trackable.h"
#include "steering/SteeringPath.h"
#include "world/WorldCommand.h"
#include "world/WorldRandom.h"
#include "world/WorldState.h"

class ComponentManager;
class ConcernManager;
class LineSink;
struct Sprite;
class SpriteManager;
class SteeringSettings;
class SteeringStep;
class UnitManager;

// The simulated world: its units and their components, its concerns, the
// steering step, and everything that step reads: the constants in force, the
// direction set, the behaviours with their ranges (SteeringSettings), the id
// counters and the random sequence the random erase draws from. It is changed
// only through apply(), one command at a time, and its whole state can be
// captured and put back. Nothing it reads or writes is shared with another
// world, so several may live in one process, each stepped on a thread of its
// own; a world itself is used by one thread at a time.
//
// The live program's Game and the headless tools each own one and reach it
// the same way. The program's world (program = true) also builds the
// process-wide direction set gDirections and publishes its behaviours as the
// shared instances.
class World : public Trackable
{
public:
  // width x height: the area positions are kept in. sprites: where the units'
  // and concerns' pictures come from (not owned; may be null: nothing can
  // then be placed). The random sequence starts here, as at a process start;
  // the constants are all 0 until the first CONSTANTS command.
  World(float width, float height, const SpriteManager* sprites, bool program = false);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The one door: performs the command, then tells the listener.
  void apply(const WorldCommand& command);

  // Where every applied command is reported (the session's recorder); null:
  // none. Not owned.
  void setListener(WorldListener* listener) { mListener = listener; }
  WorldListener* getListener() const { return mListener; }

  // The whole state now (see WorldState). Costs a walk over the units.
  WorldState capture() const;
  void capture(WorldState& into) const;
  // Puts a captured state back: units present in both keep their slots and
  // only take the records; the others are removed or made. The listener is
  // told nothing. The inspector's selection stays (its unit may be gone).
  void restore(const WorldState& state);

  // The steering step of a STEP: the batched one (default) or the reference.
  void setSteeringPath(SteeringPath path) { mSteeringPath = path; }
  SteeringPath getSteeringPath() const { return mSteeringPath; }
  // Worker threads of the batched step; 0 = one per core.
  void setSteeringThreads(unsigned int threads);
  // The batched step, made at its first use; null only if the heap refused.
  SteeringStep* getSteeringStep();

  // Where the steering's visualisation lines go, on either path (null: none
  // drawn); the owner keeps it in step with its visualisation switch.
  void setLineSink(LineSink* sink);
  LineSink* getLineSink() const { return mLineSink; }

  ComponentManager* getComponentManager() const { return mComponents; }
  UnitManager* getUnitManager() const { return mUnits; }
  ConcernManager* getConcernManager() const { return mConcerns; }
  SteeringSettings* getSteeringSettings() const { return mSettings; }
  // The constants in force (all 0 before the first CONSTANTS command).
  const ConstantSet& getConstants() const;
  // Whether a CONSTANTS command has set them.
  bool hasConstants() const { return mHaveConstants; }

  // Draws of the random sequence made by this world (or caught up to).
  std::uint64_t getRandomDraws() const { return mRandom.draws(); }

private:
  // The burst of the command; count becomes the units made. False (nothing
  // made, nothing to tell) without a unit picture.
  bool placeUnits(WorldCommand& command);
  void erase(const WorldCommand& command);
  void deleteUnitsRandomly(WorldCommand& command);
  void refresh();
  // Every unit forgets the maps it remembers.
  void forgetMaps();
  void step(float dt);
  const Sprite* unitSprite() const;

  WorldRandom mRandom;
  bool mHaveConstants = false;
  ConcernManager* mConcerns;
  SteeringSettings* mSettings;
  ComponentManager* mComponents;
  UnitManager* mUnits;
  const SpriteManager* mSprites;
  SteeringStep* mSteeringStep = nullptr;
  SteeringPath mSteeringPath = SteeringPath::OPTIMIZED;
  unsigned int mSteeringThreads = 0;
  WorldListener* mListener = nullptr;
  LineSink* mLineSink = nullptr;
};
