// The Python module `contextsteer`: the simulation's worlds and scenes, over
// the same library the program and the tools link. Nothing here decides,
// steers or measures: every change goes through World::apply, every run
// through SceneRunner, every CSV row through the runner's writer and every
// metrics row through MetricsRecorder. What is here is argument checking
// (bad input is a Python exception, never a crash), the GIL, and turning the
// library's values into Python ones.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Game.h"
#include "config/ConstantFileEdit.h"
#include "config/ConstantTable.h"
#include "config/GlobalConstantManager.h"
#include "foundation/DebugLog.h"
#include "hud/Inspector.h"
#include "messaging/InteractionModes.h"
#include "record/StateCsv.h"
#include "sim/HeadlessAssets.h"
#include "sim/SceneRunner.h"
#include "sim/SceneSource.h"
#include "sim/Sweep.h"
#include "steering/DecisionCapture.h"
#include "steering/SteeringStep.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"
#include "world/ConcernManager.h"
#include "world/Metrics.h"
#include "world/World.h"

namespace py = pybind11;

// Loading the module must not truncate a logs/debug_output.txt in whatever
// folder Python runs in: the log is off until open_log() asks for it. This
// definition replaces the library's (see foundation/DebugLog.h).
bool debugLogOpensAtStart() { return false; }

namespace
{
// The repository the module was built from: its assets/ and its shipped
// ai_data.xml, whatever folder Python runs in.
const std::string ROOT = CONTEXTSTEER_SOURCE_DIR;

// A scene file that cannot be read or is not a scene.
class SceneLoadError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The delete modes by the names scene files use.
struct DeleteModeName
{
  const char* name;
  DeleteMode mode;
};
// erase() looks names up here and the module's ERASE_MODES tuple is built from here, so a row
// added to the table reaches both. The message erase() gives for an unknown mode spells the names
// out by hand and has to be extended separately.
const DeleteModeName DELETE_MODES[] = {
    {"ALL", ALL}, {"UNITS", UNITS}, {"ALL_CONCERNS", ALL_CONCERNS}, {"OBSTACLES", OBSTACLES}, {"INTERESTS", INTERESTS},
};

// The largest time step a scene's "dt" line takes; the same bound here.
constexpr double MAX_DT = 3600.0;

// No copy is kept here: each call asks loadValues for the file under ROOT again, and a failed read
// becomes a Python RuntimeError naming the path. Callers write their own overrides onto the
// returned set afterwards.
ConstantSet shippedConstants()
{
  ConstantSet values;
  const std::string path = ROOT + "/ai_data.xml";
  if (!GlobalConstantManager::loadValues(path.c_str(), {}, values))
    throw std::runtime_error("the shipped constants could not be read from " + path);
  return values;
}

py::dict constantsToDict(const ConstantSet& values)
{
  py::dict out;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    // isInt() decides which of the entry's two member pointers is followed, so int constants reach
    // Python as int and the rest as float.
    if (entry.isInt())
      out[entry.name] = values.*entry.intMember;
    else
      // The shortest text that reads back to the float (0.3, not
      // 0.30000001192...), which the file's reader turns into the same float.
      out[entry.name] = std::stod(formatConstantValue(values.*entry.floatMember));
  }
  return out;
}

// A dict {NAME: value} as the runner's --set overrides: each value goes
// through what a value of --set (and of the file) goes through.
std::vector<GlobalConstantManager::Override> overridesFrom(const std::optional<py::dict>& constants)
{
  std::vector<GlobalConstantManager::Override> overrides;
  // None from Python arrives as an empty optional and gives no overrides, which leaves the base
  // constants as they are.
  if (!constants)
    return overrides;
  for (const auto& item : *constants)
  {
    if (!py::isinstance<py::str>(item.first))
      throw py::type_error("a constant's name must be a str, not " + std::string(py::repr(item.first)));
    const std::string name = py::cast<std::string>(item.first);
    // The entry is looked up before the value is read, because the conversion below depends on
    // whether the constant is an int, and because a misspelt name should be reported ahead of a
    // bad value.
    const ConstantEntry* entry = findConstant(name);
    if (entry == nullptr)
    {
      std::string names;
      for (const ConstantEntry& known : CONSTANT_TABLE)
        names += std::string(names.empty() ? "" : ", ") + known.name;
      throw py::key_error("unknown constant '" + name + "' (expected one of " + names + ")");
    }
    const py::handle value = item.second;
    // The order of the tests matters. A str is passed on as it is for parseOverride to judge.
    // Python's bool is a subclass of int and would pass PyIndex_Check, so it has to be refused
    // before that test. PyIndex_Check also admits integer types other than int, such as NumPy's,
    // and going through str() means a huge integer reaches the parser as digits instead of
    // overflowing here.
    std::string text;
    if (py::isinstance<py::str>(value))
      text = py::cast<std::string>(value);
    else if (PyBool_Check(value.ptr()))
      throw py::type_error(name + " needs a number, not a bool");
    else if (PyIndex_Check(value.ptr()))
      text = py::str(py::int_(py::reinterpret_borrow<py::object>(value)));
    else if (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__"))
    {
      // Objects with __float__, such as NumPy scalars, are converted here too. For an int constant
      // 16.0 becomes "16", while 16.5 stays "16.5" and is left to parseOverride, as are nan and
      // inf. The 1e15 bound keeps the cast to long long well inside its range of about 9.2e18, and
      // the finiteness test comes first so that the cast never sees nan or infinity.
      const double number = py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
      // A whole float for an int constant (16.0) is that whole number.
      if (entry->isInt() && std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        text = std::to_string(static_cast<long long>(number));
      else
        text = py::repr(py::float_(number)); // the shortest text of the double
    }
    else
      throw py::type_error(name + " needs a number, not " + std::string(py::repr(value)));
    GlobalConstantManager::Override override;
    std::string problem;
    // The value is rejoined into NAME=text so that one parser sets the rules for values from
    // Python and from the command line; its own message becomes the ValueError.
    if (!parseOverride(name + "=" + text, override, problem))
      throw py::value_error(problem);
    overrides.push_back(override);
  }
  return overrides;
}

// Both widths are tested because a double can be finite and still not fit a float: 1e39 passes the
// first test but turns into infinity as a float, whose largest value is about 3.4e38. The message
// shows the number as the caller gave it.
float finiteCoordinate(double value, const char* what)
{
  const float f = static_cast<float>(value);
  if (!std::isfinite(value) || !std::isfinite(f))
    throw py::value_error(std::string(what) + " must be a finite number, not " + std::string(py::repr(py::float_(value))));
  return f;
}

// The parameter is signed and 64 bits wide so that -1 gets as far as this range check and its
// ValueError; with an unsigned parameter pybind11 would refuse it earlier with a TypeError about
// the signature. The narrowing cast comes after the check, and 0 is passed on unchanged.
unsigned int checkedThreads(std::int64_t threads)
{
  if (threads < 0 || threads > static_cast<std::int64_t>(MAX_STEERING_THREADS))
    throw py::value_error("threads must be from 0 (one per core) to " + std::to_string(MAX_STEERING_THREADS) +
                          ", not " + std::to_string(threads));
  return static_cast<unsigned int>(threads);
}

// A captured world, with the frame count it was taken at (the CSV's frame
// column after a restore).
struct State
{
  WorldState world;
  // Kept beside the world's state because World::capture and World::restore deal only with that
  // state; PyWorld copies its own counter into here and back.
  std::int64_t frames = 0;
};

// The inspector's view of one decision.
struct DecisionView
{
  // Holds copies, not references into the inspector, so a decision kept in Python does not change
  // when the world steps or another unit is inspected.
  std::uint32_t unitID = 0;
  bool valid = false;
  // The three vectors are filled with the same number of entries, one per direction slot, and stay
  // empty when valid is false.
  std::vector<float> danger;
  std::vector<float> interest;
  std::vector<bool> masked;
  int chosen = -1;
  float tolerance = 0.0f;
  float accelerationX = 0.0f;
  float accelerationY = 0.0f;
};

// Hands a vector to NumPy without copying its elements. The product of shape must equal the number
// of values, since NumPy reads the buffer by the shape alone. The arrays made this way are
// snapshots: writing to one from Python changes this buffer and not the world.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values, std::vector<py::ssize_t> shape)
{
  // The vector moves to the heap so that its buffer outlives this call. The capsule owns it and
  // deletes it when the last array that refers to it is gone.
  auto* held = new std::vector<T>(std::move(values));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Passing the capsule as the base makes the array a view of the buffer; without a base, pybind11
  // would copy the data and the capsule would free the original on return.
  return py::array_t<T>(shape, held->data(), owner);
}

// A world: a lone one, or the one a scene run left. One Python thread at a
// time works on it (the world's own rule); a second waits, without the GIL.
class PyWorld
{
public:
  // A lone world on the shipped constants with the given ones written in,
  // given as the runner gives a world its constants: one CONSTANTS command
  // before anything else.
  PyWorld(const std::optional<py::dict>& constants, std::int64_t threads, bool reference)
  {
    // The thread count and the constants are checked before the pictures are acquired and the
    // world is built, so a bad argument costs nothing beyond the exception.
    const unsigned int threadCount = checkedThreads(threads);
    ConstantSet values = shippedConstants();
    GlobalConstantManager::applyOverrides(values, overridesFrom(constants));
    std::string error;
    // This has to succeed before the next step, because the world is built with the sprites this
    // lease provides.
    if (!mAssets.acquire(error))
      throw std::runtime_error(error);
    mOwned.reset(new World(static_cast<float>(DISPLAY_WIDTH), static_cast<float>(DISPLAY_HEIGHT), mAssets.sprites()));
    // The methods below work through mWorld alone, so they need not know whether mOwned or mRunner
    // holds the world.
    mWorld = mOwned.get();
    mWorld->apply(WorldCommand::takeConstants(values));
    mWorld->setSteeringPath(reference ? SteeringPath::REFERENCE : SteeringPath::OPTIMIZED);
    mWorld->setSteeringThreads(threadCount);
  }
  // The world of a finished run (the runner keeps owning it).
  PyWorld(std::unique_ptr<SceneRunner> runner, std::int64_t frames)
      : mRunner(std::move(runner)), mWorld(mRunner->getWorld()), mFrames(frames)
  {
  }
  // A copy would carry a pointer to a world that the other object owns, and the mutex cannot be
  // copied anyway.
  PyWorld(const PyWorld&) = delete;
  PyWorld& operator=(const PyWorld&) = delete;

  void placeObstacle(double x, double y)
  {
    // The coordinates are checked before the lock is taken, so a bad one raises without waiting
    // for a step in another thread and without touching the world.
    const Vector2D at(finiteCoordinate(x, "x"), finiteCoordinate(y, "y"));
    // The lock needs a name: a discarded temporary would unlock at the end of this statement,
    // before the command is applied.
    auto lock = lockWorld();
    mWorld->apply(WorldCommand::placeObstacle(at));
  }
  void placeInterest(double x, double y)
  {
    const Vector2D at(finiteCoordinate(x, "x"), finiteCoordinate(y, "y"));
    auto lock = lockWorld();
    mWorld->apply(WorldCommand::placeInterest(at));
  }
  unsigned int placeUnits(double x, double y, std::int64_t count)
  {
    const Vector2D at(finiteCoordinate(x, "x"), finiteCoordinate(y, "y"));
    if (count < 0 || count > static_cast<std::int64_t>(MAX_UNITS))
      throw py::value_error("count must be from 0 to " + std::to_string(MAX_UNITS) + ", not " + std::to_string(count));
    auto lock = lockWorld();
    // The count is read before and after the command under one lock, so units added by another
    // thread are not credited to this call. The difference is returned because the world may make
    // fewer than asked: with 4990 units present, a limit of 5000 and a count of 20, the result is
    // 10.
    const unsigned int before = mWorld->getUnitManager()->getUnitCount();
    mWorld->apply(WorldCommand::placeUnits(at, count));
    return mWorld->getUnitManager()->getUnitCount() - before;
  }
  void erase(double x, double y, const std::string& mode)
  {
    const Vector2D at(finiteCoordinate(x, "x"), finiteCoordinate(y, "y"));
    // Stays null when no name matches. The comparison is exact, so "units" in lower case is
    // refused; the names in the table are distinct, so at most one row matches.
    const DeleteModeName* found = nullptr;
    for (const DeleteModeName& candidate : DELETE_MODES)
      if (mode == candidate.name)
        found = &candidate;
    if (found == nullptr)
      throw py::value_error("unknown erase mode '" + mode + "' (expected ALL, UNITS, ALL_CONCERNS, OBSTACLES or INTERESTS)");
    auto lock = lockWorld();
    mWorld->apply(WorldCommand::erase(at, found->mode));
  }
  // Only the world's contents are cleared. mFrames keeps its value, so the frame column of csv()
  // carries on from where it was.
  void reset()
  {
    auto lock = lockWorld();
    mWorld->apply(WorldCommand::reset());
  }
  // As the program takes an edit of ai_data.xml: the new values as a
  // CONSTANTS command, then a REFRESH.
  void setConstants(const py::dict& constants)
  {
    // The dict is read before the lock is taken: this can raise, and if it does the world keeps
    // its old constants in full, even when only the last entry is bad.
    const auto overrides = overridesFrom(constants);
    auto lock = lockWorld();
    // The edit starts from the constants in force, not the shipped ones, so earlier changes to
    // names missing from the dict survive. Both commands go in under the same lock, so no step
    // from another thread can run between the new values and the refresh.
    ConstantSet values = mWorld->getConstants();
    GlobalConstantManager::applyOverrides(values, overrides);
    mWorld->apply(WorldCommand::takeConstants(values));
    mWorld->apply(WorldCommand::refresh());
  }
  py::dict constants()
  {
    auto lock = lockWorld();
    return constantsToDict(mWorld->getConstants());
  }
  void step(std::int64_t frames, double dt)
  {
    if (frames < 0)
      throw py::value_error("frames must be 0 or more, not " + std::to_string(frames));
    // The finiteness test is needed for nan, which makes both comparisons false and would
    // otherwise be let through.
    if (!std::isfinite(dt) || dt < 0.0 || dt > MAX_DT)
      throw py::value_error("dt must be a number of seconds from 0 to 3600, not " + std::string(py::repr(py::float_(dt))));
    // One command is built and applied again for each frame, since dt is the same throughout the
    // call.
    const WorldCommand command = WorldCommand::step(static_cast<float>(dt));
    // The GIL is given up before the mutex is waited for, for the reason given in lockWorld(). The
    // order of these two declarations also matters on the way out: the lock is destroyed first, so
    // the world is free again before this thread waits to get the GIL back.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mMutex);
    // The whole run happens under one lock, so another thread that uses this world waits for the
    // last frame and sees the state between calls, never the middle of one. With 0 frames nothing
    // is applied and the counter stays put.
    for (std::int64_t f = 0; f < frames; ++f)
      mWorld->apply(command);
    mFrames += frames;
  }
  std::int64_t frames() const { return mFrames; }
  unsigned int unitCount()
  {
    auto lock = lockWorld();
    return mWorld->getUnitManager()->getUnitCount();
  }

  // The units' records in the CSV's order (ascending id).
  py::array_t<std::uint32_t> ids()
  {
    std::vector<std::uint32_t> out;
    forEachUnit([&](UnitID id, const PositionData&, const PhysicsData&) { out.push_back(id); });
    // The size is taken before the vector is moved away; reading it inside the call could see an
    // emptied vector, as the order in which arguments are evaluated is not fixed.
    const py::ssize_t n = static_cast<py::ssize_t>(out.size());
    return toArray(std::move(out), {n});
  }
  py::array_t<float> positions()
  {
    return pairs([](const PositionData& p, const PhysicsData&) { return p.pos; });
  }
  py::array_t<float> velocities()
  {
    return pairs([](const PositionData&, const PhysicsData& v) { return v.vel; });
  }
  py::array_t<float> facings()
  {
    std::vector<float> out;
    forEachUnit([&](UnitID, const PositionData& p, const PhysicsData&) { out.push_back(p.facing); });
    const py::ssize_t n = static_cast<py::ssize_t>(out.size());
    return toArray(std::move(out), {n});
  }
  // Obstacles or points of interest as rows x, y, width, height (the
  // top-left corner and the picture's size), in placement order.
  py::array_t<float> concerns(bool obstacles)
  {
    std::vector<float> out;
    {
      // The inner block ends the lock once the numbers are copied out, so the NumPy array is built
      // without holding up other users of the world.
      auto lock = lockWorld();
      const ConcernManager& manager = *mWorld->getConcernManager();
      for (const Concern* concern : obstacles ? manager.getObstacles() : manager.getInterests())
        out.insert(out.end(), {concern->mPos.x, concern->mPos.y, concern->mSize.x, concern->mSize.y});
    }
    // Each concern adds four floats, so 3 obstacles give 12 values and the shape (3, 4). With none
    // the shape is (0, 4), and Python code that picks a column still works.
    const py::ssize_t n = static_cast<py::ssize_t>(out.size() / 4);
    return toArray(std::move(out), {n, 4});
  }
  std::string csv()
  {
    // The rows and mFrames are read under the same lock, so the frame column belongs to the
    // positions printed beside it.
    auto lock = lockWorld();
    return std::string(STATE_CSV_HEADER) +
           formatStateCsvRows(*mWorld->getUnitManager(), *mWorld->getComponentManager(), mFrames);
  }

  DecisionView decision(std::int64_t unitID)
  {
    auto lock = lockWorld();
    // The range is checked on the 64-bit number before it is narrowed: cut to 32 bits, 4294967297
    // would become 1 and answer for the wrong unit. An id that is in range but belongs to no unit
    // gives the same KeyError.
    if (unitID <= 0 || unitID > static_cast<std::int64_t>(UINT32_MAX) ||
        mWorld->getUnitManager()->getUnit(static_cast<UnitID>(unitID)) == nullptr)
      throw py::key_error("no unit with id " + std::to_string(unitID) + " in this world");
    ComponentManager* components = mWorld->getComponentManager();
    // The unit must be selected before evaluate(), which is given no id of its own and works on
    // the selection.
    mInspector.select(static_cast<UnitID>(unitID), components);
    // The batched step is passed on only when the world steers with it; a world on the reference
    // path gives null here.
    SteeringStep* batched = mWorld->getSteeringPath() == SteeringPath::OPTIMIZED ? mWorld->getSteeringStep() : nullptr;
    mInspector.evaluate(batched, *mWorld);
    // This refers to the inspector's own storage, so what is needed from it is copied into the
    // view before the selection is cleared below.
    const DecisionCapture& capture = *mInspector.getCapture();
    // For an invalid capture the defaults are what Python sees: empty arrays, chosen -1 and zeros
    // for the tolerance and the acceleration.
    DecisionView view;
    view.unitID = static_cast<std::uint32_t>(unitID);
    view.valid = capture.valid;
    if (capture.valid)
    {
      // Only the first capture.count entries of each array are copied, which is what keeps danger,
      // interest and masked at equal lengths.
      view.danger.assign(capture.danger.begin(), capture.danger.begin() + capture.count);
      view.interest.assign(capture.interest.begin(), capture.interest.begin() + capture.count);
      view.masked.assign(capture.masked.begin(), capture.masked.begin() + capture.count);
      view.chosen = capture.chosen;
      view.tolerance = capture.tolerance;
      view.accelerationX = capture.acceleration.x;
      view.accelerationY = capture.acceleration.y;
    }
    // The steps record nothing for it afterwards.
    mInspector.select(INVALID_UNIT_ID, components);
    return view;
  }

  State capture()
  {
    // One lock covers both the state and the frame count, so a step in another thread cannot fall
    // between them and leave the pair mismatched.
    auto lock = lockWorld();
    State state;
    mWorld->capture(state.world);
    state.frames = mFrames;
    return state;
  }
  void restore(const State& state)
  {
    // As in step(), the GIL is released before the lock is waited for. The state is only read, so
    // the same one can be restored repeatedly or into several worlds; the frame counter is
    // replaced with the state's and may go backwards.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mMutex);
    mWorld->restore(state.world);
    mFrames = state.frames;
  }

private:
  // The world's lock, waited for without the GIL (another thread may be
  // stepping this world).
  std::unique_lock<std::mutex> lockWorld()
  {
    // Trying first spares the usual case, a free world, from giving up the GIL and taking it back.
    std::unique_lock<std::mutex> lock(mMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
      // Waiting with the GIL held could deadlock. A thread that leaves this block already owns the
      // mutex while it waits for the GIL; if another thread held the GIL and blocked on that
      // mutex, neither could go on. Code that waits for mMutex must therefore release the GIL
      // first, as step() and restore() do.
      py::gil_scoped_release release;
      lock.lock();
    }
    // Ownership moves to the caller, who now has both the mutex and the GIL and keeps the mutex
    // until its variable goes out of scope.
    return lock;
  }
  template <typename F>
  void forEachUnit(F&& f)
  {
    // The lock is held for the whole walk and mMutex is not recursive, so f must not call a method
    // that locks this world again. The functions passed in here only copy values out.
    auto lock = lockWorld();
    mWorld->getUnitManager()->forEachUnitState(*mWorld->getComponentManager(),
                                              [&](UnitID id, const PositionData& p, const PhysicsData& v) {
                                                // The callers' functions return nothing, so this
                                                // wrapper supplies the bool the walk asks of its
                                                // callback.
                                                f(id, p, v);
                                                return true;
                                              });
  }
  template <typename F>
  py::array_t<float> pairs(F&& pick)
  {
    // Collects x and y alternately, so units at (1, 2) and (3, 4) give 1, 2, 3, 4, which the shape
    // (2, 2) turns into one row per unit.
    std::vector<float> out;
    forEachUnit([&](UnitID, const PositionData& p, const PhysicsData& v) {
      const Vector2D xy = pick(p, v);
      out.push_back(xy.x);
      out.push_back(xy.y);
    });
    const py::ssize_t n = static_cast<py::ssize_t>(out.size() / 2);
    return toArray(std::move(out), {n, 2});
  }

  // Destroyed in reverse: the inspector (no world points at its capture),
  // the runner or the lone world, then the lone world's picture lease.
  HeadlessAssets mAssets;
  // Set only for a lone world; for the world of a scene run it stays null and mRunner is the
  // owner.
  std::unique_ptr<World> mOwned;
  std::unique_ptr<SceneRunner> mRunner;
  Inspector mInspector;
  // Does not own the world. It has to stay declared after mRunner: members are initialised in the
  // order of declaration, and the constructor for a finished run gets this pointer from mRunner
  // once the runner has been moved in.
  World* mWorld = nullptr;
  std::int64_t mFrames = 0;
  std::mutex mMutex;
};

// A scene: a file's, the table's or the family's.
class PyScene
{
public:
  // The source is loaded by the constructor, so a bad file raises here and not later in run() or
  // metrics().
  static PyScene load(const std::string& path)
  {
    SceneSource source;
    source.kind = SceneSource::Kind::FILE;
    source.path = path;
    return PyScene(source);
  }
  static PyScene table(const std::string& name)
  {
    SceneSource source;
    source.kind = SceneSource::Kind::TABLE;
    source.tableName = name;
    return PyScene(source);
  }
  static PyScene family(std::int64_t seed, bool spread)
  {
    // Checked at 64 bits before the cast, so that 4294967296 is refused instead of wrapping round
    // to seed 0.
    if (seed < 0 || seed > static_cast<std::int64_t>(UINT32_MAX))
      throw py::value_error("a family seed is from 0 to 4294967295, not " + std::to_string(seed));
    SceneSource source;
    source.kind = SceneSource::Kind::FAMILY;
    source.seed = static_cast<std::uint32_t>(seed);
    source.spread = spread;
    return PyScene(source);
  }

  const std::string& name() const { return mLoaded.name; }
  const std::string& note() const { return mLoaded.cutNote; }
  py::object framesLine() const
  {
    // A negative count stands for a scene without a "frames" line. Zero is a real value and comes
    // back as 0, not None.
    return mLoaded.scene.frames >= 0 ? py::object(py::int_(mLoaded.scene.frames)) : py::object(py::none());
  }
  py::object ownConstants() const
  {
    return mLoaded.haveConstants ? py::object(constantsToDict(mLoaded.constants)) : py::object(py::none());
  }

  std::unique_ptr<PyWorld> run(std::optional<std::int64_t> frames, bool reference, std::int64_t threads,
                               const std::optional<py::dict>& constants) const
  {
    // The options are settled while the GIL is still held, because this reads the Python dict and
    // may raise Python exceptions.
    RunOptions options = optionsFor(frames, reference, threads, constants);
    // Declared outside the block so that the result survives it. After the block a null runner
    // means that start() failed, with the reason in error.
    std::unique_ptr<SceneRunner> runner;
    std::string error;
    {
      // Nothing inside this block may touch a Python object. That is why a failure is carried out
      // in a string and thrown only once the GIL is held again.
      py::gil_scoped_release release;
      runner.reset(new SceneRunner(mLoaded.scene, options));
      if (runner->start(error))
      {
        // Frames are numbered from 1, so a run of 600 performs frames 1 to 600 and a run of 0
        // performs none.
        for (std::int64_t frame = 1; frame <= options.frames; ++frame)
          runner->runFrame(frame);
        // As runScene: a scene with a "frames" line ends with the actions of
        // the frame after its last.
        if (mLoaded.scene.frames >= 0)
          runner->performTrailingActions(options.frames);
      }
      else
        runner.reset();
    }
    if (!runner)
      throw std::runtime_error(error);
    // The runner is handed over to the new world and stays alive with it. As each call makes its
    // own runner, running a scene twice gives two separate worlds.
    return std::unique_ptr<PyWorld>(new PyWorld(std::move(runner), options.frames));
  }

  py::dict metrics(std::optional<std::int64_t> frames, bool reference, std::int64_t threads,
                   const std::optional<py::dict>& constants) const
  {
    const RunOptions options = optionsFor(frames, reference, threads, constants);
    RunMetrics result;
    std::string error;
    bool ok = false;
    {
      py::gil_scoped_release release;
      // The result and the message are plain C++ values, so the run needs no GIL; the exception
      // for a failure waits until the block has ended.
      ok = runSceneMetrics(mLoaded.scene, options, result, error);
    }
    if (!ok)
      throw std::runtime_error(error);
    // The runner's own header and row, read back: the same columns, names
    // and numbers as --metrics prints.
    py::dict out;
    std::istringstream header(MetricsRecorder::csvHeader());
    // The added comma closes the last cell like the others, so an empty final cell is read in the
    // same way as one in the middle.
    std::istringstream row(MetricsRecorder::csvRow(result) + ",");
    std::string column;
    std::string cell;
    while (std::getline(header, column, ','))
    {
      // Names and cells are matched by position alone, one cell being taken for each column of the
      // header.
      std::getline(row, cell, ',');
      // The type follows from the text: an empty cell is None, "12" has none of the marker
      // characters and becomes an int, while "0.5", "1e-05", "nan" and "inf" each contain one and
      // become floats. The "n" in the set is there for the last two.
      if (cell.empty())
        out[column.c_str()] = py::none();
      else if (cell.find_first_of(".eEn") == std::string::npos)
        out[column.c_str()] = py::int_(std::stoll(cell));
      else
        out[column.c_str()] = py::float_(std::stod(cell));
    }
    return out;
  }

private:
  explicit PyScene(const SceneSource& source)
  {
    std::string error;
    // The two failures raise different types: an unknown table name is a plain ValueError, and
    // other load failures are a SceneLoadError. The latter is registered under ValueError, so
    // catching ValueError in Python covers both.
    const SceneLoad load = loadSceneSource(source, mLoaded, error);
    if (load == SceneLoad::NO_SUCH_TABLE_SCENE)
      throw py::value_error(error);
    if (load == SceneLoad::FAILED)
      throw SceneLoadError(error);
  }

  // The runner's options as contextsteer-sim settles them for this scene: its
  // frames line (else 600) unless frames is given, a table or family scene's
  // own constants, the visualisation of the table's scene that has it on.
  // A file's scene that gives no constants runs on the shipped ai_data.xml
  // (the runner reads the working folder's).
  RunOptions optionsFor(std::optional<std::int64_t> frames, bool reference, std::int64_t threads,
                        const std::optional<py::dict>& constants) const
  {
    RunOptions options;
    options.threads = checkedThreads(threads);
    options.path = reference ? SteeringPath::REFERENCE : SteeringPath::OPTIMIZED;
    options.overrides = overridesFrom(constants);
    // This tests whether a count was given, not whether it is nonzero, so frames=0 is a valid
    // request and does not fall back to the scene's own count.
    if (frames)
    {
      if (*frames < 0)
        throw py::value_error("frames must be 0 or more, not " + std::to_string(*frames));
      options.frames = *frames;
    }
    // The flag says whether the caller chose the count, so that the scene's own line does not
    // replace it.
    applySceneFrames(mLoaded.scene, options, frames.has_value());
    applySceneConstants(mLoaded, options);
    // Has to come after applySceneConstants, because it fills in the shipped set only where that
    // call supplied none. The caller's overrides travel separately in options.overrides and are
    // not merged here.
    if (!options.haveConstants)
    {
      options.haveConstants = true;
      options.constants = shippedConstants();
    }
    options.visualize = mLoaded.visualize;
    return options;
  }

  // Filled once by the constructor and only read afterwards by const methods, so one scene can be
  // run repeatedly with different options.
  SourcedScene mLoaded;
};

py::list constantTable()
{
  py::list out;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
  {
    py::dict row;
    row["name"] = entry.name;
    row["kind"] = entry.isInt() ? "int" : "float";
    if (entry.isInt())
    {
      // The slider's bounds are cast so that an int constant shows whole numbers in Python. Only
      // int constants have a limits pair; the other rows carry None under the same key, so each
      // row has the same keys.
      row["low"] = static_cast<std::int64_t>(entry.slider.low);
      row["high"] = static_cast<std::int64_t>(entry.slider.high);
      row["limits"] = py::make_tuple(entry.limits.low, entry.limits.high);
    }
    else
    {
      row["low"] = static_cast<double>(entry.slider.low);
      row["high"] = static_cast<double>(entry.slider.high);
      row["limits"] = py::none();
    }
    out.append(row);
  }
  return out;
}

// Turns a null result of findConstant into a KeyError, so the callers can use the reference
// without a test of their own.
const ConstantEntry& entryNamed(const std::string& name)
{
  const ConstantEntry* entry = findConstant(name);
  if (entry == nullptr)
    throw py::key_error("unknown constant '" + name + "'");
  return *entry;
}

// A value as the text an edit writes: the shortest text of the float the
// file would read for a float constant, the whole number for an int one.
std::string editText(const ConstantEntry& entry, const py::object& value)
{
  // Wrapping the value in a dict of one entry puts it through the same type checks and messages as
  // a world's constants. A bad value raises here, before the text or the file is edited.
  py::dict one;
  one[entry.name] = value;
  // overridesFrom reads it as the constants of a world are read.
  ConstantSet values;
  // Only the named member is read back, so what the rest of this set holds does not matter. For a
  // float constant 0.3 goes through the float and comes out as "0.3"; for an int one 16.0 comes
  // out as "16".
  GlobalConstantManager::applyOverrides(values, overridesFrom(std::optional<py::dict>(one)));
  return entry.isInt() ? std::to_string(values.*entry.intMember) : formatConstantValue(values.*entry.floatMember);
}
} // namespace

PYBIND11_MODULE(contextsteer, m)
{
  m.doc() = R"doc(The contextsteer simulation from Python.

Worlds and scenes of the steering demo, run by the same library as the
program and contextsteer-sim: a scene run here gives the runner's CSV byte for
byte, on either steering path. Worlds are independent; a step releases the
GIL, so worlds on different Python threads step side by side.

The pictures (assets/) and the shipped ai_data.xml come from the repository
the module was built from (see ROOT), whatever the working folder. The module
prints nothing and writes no log unless open_log() asks for one.

Use Debian's /usr/bin/python3: the module is built for it, and NumPy,
matplotlib and Optuna come from its python3-* packages.)doc";

  // The base class makes SceneError a kind of ValueError in Python, so a handler for ValueError
  // also catches a scene that will not load.
  py::register_exception<SceneLoadError>(m, "SceneError", PyExc_ValueError);
  // These attributes are copies made at import; assigning to one from Python does not change the
  // limit the C++ code uses.
  m.attr("ROOT") = ROOT;
  m.attr("MAX_UNITS") = MAX_UNITS;
  m.attr("MAX_THREADS") = MAX_STEERING_THREADS;
  m.attr("ARRIVAL_RADIUS") = ARRIVAL_RADIUS;
  m.attr("STUCK_FRAMES") = STUCK_FRAMES;
  m.attr("STUCK_PROGRESS") = STUCK_PROGRESS;
  {
    py::list modes;
    for (const DeleteModeName& mode : DELETE_MODES)
      modes.append(mode.name);
    m.attr("ERASE_MODES") = py::tuple(modes);
  }

  // Done while the module is being imported, so the folder is set before Python can create a World
  // or run a Scene.
  HeadlessAssets::setFolder(ROOT);

  // No constructor is bound, so Python code can obtain a State only from World.capture().
  py::class_<State>(m, "State", "A world's whole state, from World.capture(); World.restore() puts it back.")
      .def_property_readonly("frames", [](const State& s) { return s.frames; }, "Frames the world had run when captured.")
      .def_property_readonly("units", [](const State& s) { return s.world.units.size(); }, "Units in the state.")
      .def_property_readonly("bytes", [](const State& s) { return s.world.bytes(); }, "Bytes the capture holds.");

  // Bound without a constructor as well. The array properties have no base object, so each access
  // copies the vector into a new array, and changing that array leaves the decision as it was.
  py::class_<DecisionView>(m, "Decision", "One unit's steering decision as the inspector shows it.")
      .def_property_readonly("unit_id", [](const DecisionView& d) { return d.unitID; })
      .def_property_readonly("valid", [](const DecisionView& d) { return d.valid; },
                             "False when the unit takes no decision (it has no steering); the arrays are then empty.")
      .def_property_readonly("danger", [](const DecisionView& d) { return py::array_t<float>(d.danger.size(), d.danger.data()); },
                             "Each direction slot's danger, 0..1 (slot 0 points right, slots go clockwise on screen).")
      .def_property_readonly("interest", [](const DecisionView& d) { return py::array_t<float>(d.interest.size(), d.interest.data()); },
                             "Each slot's interest (0 for a masked slot: its interest is not asked).")
      .def_property_readonly("masked",
                             [](const DecisionView& d) {
                               // std::vector<bool> packs its values into bits and has no buffer of
                               // bools to hand over, so this property is copied one element at a
                               // time.
                               py::array_t<bool> out(d.masked.size());
                               for (std::size_t i = 0; i < d.masked.size(); ++i)
                                 out.mutable_at(i) = d.masked[i];
                               return out;
                             },
                             "True where the slot's danger exceeds DANGER_TOLERANCE.")
      .def_property_readonly("chosen", [](const DecisionView& d) { return d.chosen; },
                             "The chosen slot: the most interesting unmasked one; -1 when the unit brakes.")
      .def_property_readonly("tolerance", [](const DecisionView& d) { return d.tolerance; }, "DANGER_TOLERANCE as the decision used it.")
      .def_property_readonly("acceleration", [](const DecisionView& d) { return py::make_tuple(d.accelerationX, d.accelerationY); },
                             "The acceleration asked for, pixels per second squared.")
      .def("__repr__", [](const DecisionView& d) {
        return "<Decision unit " + std::to_string(d.unitID) + ", " + std::to_string(d.danger.size()) + " slots, chosen " +
               std::to_string(d.chosen) + ">";
      });

  // Because __len__ is bound, a world without units counts as false in a Python truth test; code
  // that wants to know whether it has a world should compare with None.
  py::class_<PyWorld>(m, "World", R"doc(A simulated world of units, obstacles and points of interest.

Every change is one of the world's commands, applied through its one door as
the program and the runner apply theirs. Positions are pixels in the
1200 x 700 world; y grows downwards.)doc")
      .def(py::init<const std::optional<py::dict>&, std::int64_t, bool>(), py::arg("constants") = py::none(), py::arg("threads") = 0,
           py::arg("reference") = false,
           R"doc(A world on the shipped ai_data.xml's constants, with any given in constants
({NAME: value}, names from constant_table()) written in; values are read as
contextsteer-sim --set reads them. threads: the batched step's worker
threads (0 = one per core); reference=True steps on the reference path
instead (same results, much slower).)doc")
      .def("place_obstacle", &PyWorld::placeObstacle, py::arg("x"), py::arg("y"),
           "Places an obstacle with its top-left corner at (x, y).")
      .def("place_interest", &PyWorld::placeInterest, py::arg("x"), py::arg("y"),
           "Places a point of interest with its top-left corner at (x, y).")
      .def("place_units", &PyWorld::placeUnits, py::arg("x"), py::arg("y"), py::arg("count"),
           "Places count (0..5000) units at (x, y), facing right, until the world holds 5000. Returns how many were made.")
      .def("erase", &PyWorld::erase, py::arg("x"), py::arg("y"), py::arg("mode") = "ALL",
           "Erases at (x, y) as the right button does; mode is one of ERASE_MODES.")
      .def("reset", &PyWorld::reset, "Removes every unit, obstacle and point of interest.")
      .def("set_constants", &PyWorld::setConstants, py::arg("constants"),
           "Changes the named constants ({NAME: value}) as an edit of ai_data.xml does: the new set, then a refresh.")
      .def("constants", &PyWorld::constants, "The constants in force, {NAME: value}.")
      .def("step", &PyWorld::step, py::arg("frames") = 1, py::arg("dt") = 1.0 / 60.0,
           "Runs frames world updates of dt seconds each (the GIL is released meanwhile).")
      .def_property_readonly("frames", &PyWorld::frames, "Frames run so far (a scene run's included): the CSV's frame column.")
      .def("__len__", &PyWorld::unitCount, "The number of units.")
      .def("ids", &PyWorld::ids, "The units' ids, ascending (the CSV's order), as a uint32 array.")
      .def("positions", &PyWorld::positions, "The units' positions, an (n, 2) float32 array in the CSV's order.")
      .def("velocities", &PyWorld::velocities, "The units' velocities (pixels per second), an (n, 2) float32 array.")
      .def("facings", &PyWorld::facings, "The units' facings (radians, 0 = right), an (n,) float32 array.")
      .def("obstacles", [](PyWorld& w) { return w.concerns(true); },
           "The obstacles, an (n, 4) float32 array of x, y, width, height (top-left corner, picture size), in placement order.")
      .def("interests", [](PyWorld& w) { return w.concerns(false); },
           "The points of interest, an (n, 4) float32 array of x, y, width, height, in placement order.")
      .def("csv", &PyWorld::csv,
           "The text contextsteer-sim prints for the frame reached: 'frame,id,x,y,facing,vx,vy' and one row per unit.")
      .def("decision", &PyWorld::decision, py::arg("unit_id"),
           "The decision the unit takes from the world as it is now (as the inspector shows it while paused).")
      .def("capture", &PyWorld::capture, "The world's whole state (a State).")
      .def("restore", &PyWorld::restore, py::arg("state"),
           "Puts a captured state back (from this world or another); stepping on gives what stepping the captured world gave.")
      .def("__repr__", [](PyWorld& w) {
        return "<contextsteer.World: " + std::to_string(w.unitCount()) + " units, frame " + std::to_string(w.frames()) + ">";
      });

  // There is no __init__: a scene comes from load, table or family, each of which fills in a
  // different kind of source.
  py::class_<PyScene>(m, "Scene", "A scene to run: a scene file, a scene of the built-in table or of the seeded family.")
      .def_static("load", &PyScene::load, py::arg("path"),
                  "Reads a scene file. A missing or malformed file raises SceneError with the runner's message (file and line).")
      .def_static("table", &PyScene::table, py::arg("name"), "A scene of the built-in table: crowd, dense, sparse or vis.")
      .def_static("family", &PyScene::family, py::arg("seed"), py::arg("spread") = false,
                  "The scene family-SEED of the seeded family (seed 0..4294967295); spread=True: family-spread-SEED.")
      .def_property_readonly("name", &PyScene::name, "The file's path as given, or the built scene's name.")
      .def_property_readonly("frames", &PyScene::framesLine, "The scene's 'frames' line, or None.")
      .def_property_readonly("constants", &PyScene::ownConstants,
                             "A table or family scene's own constants; None for a file (it runs on its own, else the shipped ones).")
      .def_property_readonly("note", &PyScene::note, "For a journal cut in its last line, the runner's note about it; else ''.")
      .def("run", &PyScene::run, py::arg("frames") = py::none(), py::arg("reference") = false, py::arg("threads") = 0,
           py::arg("constants") = py::none(),
           R"doc(Runs the scene as contextsteer-sim does and returns the world at the end.
frames: None = the scene's frames line, else 600. constants: overrides, as
--set. world.csv() then equals the runner's output.)doc")
      .def("metrics", &PyScene::metrics, py::arg("frames") = py::none(), py::arg("reference") = false,
           py::arg("threads") = 0, py::arg("constants") = py::none(),
           "Runs the scene and returns contextsteer-sim --metrics's row as a dict (None for an empty cell).")
      .def("__repr__", [](const PyScene& s) { return "<contextsteer.Scene " + s.name() + ">"; });

  m.def("constant_table", &constantTable,
        "The tuning constants: name, kind ('float' or 'int'), the tuning panel's slider range low..high, an int's limits.");
  m.def("shipped_constants", []() { return constantsToDict(shippedConstants()); },
        "The constants of the repository's ai_data.xml.");
  m.def(
      "set_constant_in_text",
      [](std::string text, const std::string& name, const py::object& value) -> std::string {
        // The name is checked first, so an unknown constant is a KeyError whatever the value is.
        // The text was taken by value: the edit works on this copy, which is returned, and the
        // caller's string is unchanged.
        const ConstantEntry& entry = entryNamed(name);
        std::string error;
        if (!setConstantInText(text, entry, editText(entry, value), error))
          throw py::value_error(error);
        return text;
      },
      py::arg("text"), py::arg("name"), py::arg("value"),
      "The text of an ai_data.xml with only the constant's attribute changed (the tuning panel's edit).");
  m.def(
      "write_constant_to_file",
      [](const std::string& path, const std::string& name, const py::object& value) {
        const ConstantEntry& entry = entryNamed(name);
        std::string error;
        // editText runs before the write is attempted, so a bad value raises without the file
        // being opened for the edit. A failed write is a RuntimeError, whereas the text version
        // above reports its failure as a ValueError.
        if (!writeConstantToFile(path, entry, editText(entry, value), error))
          throw std::runtime_error(error);
      },
      py::arg("path"), py::arg("name"), py::arg("value"),
      "Changes one constant's attribute in an ai_data.xml file as the tuning panel does (new file renamed over).");
  m.def(
      "open_log", [](const std::string& path) { setDebugLogFile(path); }, py::arg("path"),
      "Writes the library's log lines to path from now on (truncated); '' stops the log. Off until asked.");
}
