// Whole frames of the windowed game, phase by phase: the real Game (display,
// sprite atlas, line batch, UI and HUD) runs the frame that runFrame runs,
// split into update, steering, lines, sprites (concerns, units, UI texts)
// and flip, each timed in processor time. Next to it the same frame drawn
// the plain way: one Allegro call per sprite from the pictures' own bitmaps
// without held drawing, and one al_draw_line per visualisation line.
//
// Under a software renderer (Mesa's llvmpipe, as under Xvfb) filling the
// lines' pixels costs the same either way and dwarfs the calls, so each
// frame also draws its lines a second time off the display: that part
// (lines_issue) is what the batching saves.
//
// Needs a display (Xvfb will do). Without one the game cannot start and
// these benchmarks skip with an error; the headless ones still run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <allegro5/allegro.h>
#include <allegro5/allegro_opengl.h>
#include <allegro5/allegro_primitives.h>

#include "BenchSupport.h"
#include "units/ComponentManager.h"
#include "world/ConcernManager.h"
#include "hud/DebugHud.h"
#include "app/Game.h"
#include "world/World.h"
#include "messaging/GameMessageManager.h"
#include "config/GlobalConstantManager.h"
#include "graphics/GraphicsBuffer.h"
#include "graphics/GraphicsBufferManager.h"
#include "graphics/GraphicsSystem.h"
#include "input/InputSystem.h"
#include "messaging/InteractionModes.h"
#include "graphics/LineBatch.h"
#include "units/PositionComponent.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteManager.h"
#include "ui/UIManager.h"
#include "units/UnitManager.h"

namespace
{
enum class DrawMode
{
  BATCHED,  // what the game does: atlas, held drawing, one al_draw_prim for the lines
  PER_CALL, // one bitmap draw per sprite from its own bitmap, one al_draw_line per line
};

const float FRAME_DT = 1.0f / 60.0f;

double nowMs(clockid_t clock)
{
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

// Processor time of the whole process (the steering workers and the software
// renderer's threads count too) and of this thread alone, in milliseconds.
struct CpuMark
{
  double process;
  double thread;
  static CpuMark now() { return CpuMark{nowMs(CLOCK_PROCESS_CPUTIME_ID), nowMs(CLOCK_THREAD_CPUTIME_ID)}; }
};

struct PhaseTotals
{
  double process = 0.0;
  double thread = 0.0;
  void add(const CpuMark& from, const CpuMark& to)
  {
    process += to.process - from.process;
    thread += to.thread - from.thread;
  }
};

// OpenGL queues drawing and renders it later (Mesa's software renderer on its
// own threads). Waiting for it at the end of a phase charges each phase with
// the rendering it caused instead of the next flip.
using GlFinish = void (*)();
GlFinish gGlFinish = nullptr;
void finishRendering()
{
  if (gGlFinish != nullptr)
    gGlFinish();
}

// The plain way to draw the frame's sprites: the unit and concern pictures
// loaded again into bitmaps of their own (no atlas), each sprite one draw
// call without held drawing.
class PerCallSprites
{
public:
  bool load(Game& game)
  {
    for (int sprite : {ENEMY_ARROW_SPRITE, INTEREST_SPRITE, OBSTACLE_SPRITE})
    {
      const Sprite* original = game.getSpriteManager()->getSprite(sprite);
      const int id = mBuffers.loadBuffer(mBuffers.getNextID(), getAssetPath(sprite));
      GraphicsBuffer* buffer = mBuffers.getBuffer(id);
      if (original == nullptr || buffer == nullptr)
        return false;
      mOriginals.push_back(original);
      Sprite own = *original;
      own.mBuffer = buffer;
      mOwn.push_back(own);
    }
    return true;
  }

  void draw(Game& game) const
  {
    GraphicsBuffer* target = game.getGraphicsSystem()->getBackBuffer();
    for (const Concern* concern : game.getConcernManager()->getConcerns())
    {
      const Sprite* own = ownFor(concern->mpSprite);
      if (own != nullptr)
        GraphicsSystem::draw(target, *own, concern->mPos.x, concern->mPos.y, 0.0f);
    }
    const ComponentManager* components = game.getComponentManager();
    for (const auto& entry : game.getUnitManager()->getUnits())
    {
      const Unit* unit = entry.second;
      const PositionComponent* position = components->getPositionComponent(unit->getPositionComponentID());
      if (position == nullptr)
        continue;
      Sprite sprite = unit->getSprite();
      sprite.mBuffer = mOwn[0].mBuffer;
      GraphicsSystem::draw(target, sprite, position->getPosition().x, position->getPosition().y,
                           position->getFacing());
    }
    if (game.getUIManager() != nullptr)
      game.getUIManager()->draw(game.getGraphicsSystem());
  }

private:
  const Sprite* ownFor(const Sprite* original) const
  {
    for (std::size_t i = 0; i < mOriginals.size(); ++i)
    {
      if (mOriginals[i] == original)
        return &mOwn[i];
    }
    return nullptr;
  }

  GraphicsBufferManager mBuffers;
  std::vector<const Sprite*> mOriginals;
  std::vector<Sprite> mOwn;
};

void drawLinesOneByOne(const std::vector<DebugLine>& lines)
{
  for (const DebugLine& l : lines)
    al_draw_line(l.from.x, l.from.y, l.to.x, l.to.y, al_map_rgba_f(l.r, l.g, l.b, l.a), l.thickness);
}

// The frame-1 actions of a table scene, applied to the world as the scene
// runner applies them (no input, no messages).
void placeScene(Game& game, const Scene& scene)
{
  for (const SceneEntry& entry : scene.actions)
  {
    const WorldCommand::Kind kind = entry.command.kind;
    if (kind == WorldCommand::PLACE_OBSTACLE || kind == WorldCommand::PLACE_INTEREST ||
        kind == WorldCommand::PLACE_UNITS)
      game.getWorld()->apply(entry.command);
  }
}

void runFrameBench(benchmark::State& state, const SceneSpec& spec, DrawMode mode)
{
  std::string error;
  if (!enterRunFolder(spec, error))
  {
    state.SkipWithError(error.c_str());
    return;
  }
  // Constants from the scene's ai_data.xml; no watcher.
  GlobalConstantManager::resetForTesting(std::string(), false);
  InteractionModes::resetToDefaults();

  Game* previous = gGame;
  Game* game = new Game();
  gGame = game;
  auto finish = [&]() {
    game->cleanup();
    delete game;
    gGame = previous;
  };
  // A headless game run earlier in this process (the step benchmarks) left
  // Allegro making memory bitmaps; the window's pictures must be video
  // bitmaps, as in the program, where nothing else runs first.
  if (al_is_system_installed())
    al_set_new_bitmap_flags(ALLEGRO_CONVERT_BITMAP);
  if (!game->init())
  {
    finish();
    state.SkipWithError("no display: the windowed game could not start (run under Xvfb)");
    return;
  }
  gGlFinish = reinterpret_cast<GlFinish>(al_get_opengl_proc_address("glFinish"));
  LineBatch* batch = game->getLineBatch();
  PerCallSprites* perCall = nullptr;
  if (mode == DrawMode::PER_CALL)
  {
    perCall = new PerCallSprites();
    if (!perCall->load(*game))
    {
      delete perCall;
      finish();
      state.SkipWithError("the unit and concern pictures could not be loaded");
      return;
    }
  }
  if (batch == nullptr || game->getSpriteManager()->getSprite(ENEMY_ARROW_SPRITE) == nullptr)
  {
    delete perCall;
    finish();
    state.SkipWithError("the game has no line batch or no unit picture");
    return;
  }

  game->setShowAIVisualization(spec.visualize);
  game->setState(RUNNING);
  placeScene(*game, spec.scene);

  // The frame's lines once more, moved off the display: every vertex is
  // processed and every call made, but nothing is rasterised. This isolates
  // what issuing the lines costs from what the (software) renderer spends
  // filling their pixels, which is the same for both ways of drawing.
  const float OFFSCREEN = 10.0f * static_cast<float>(DISPLAY_WIDTH);
  std::vector<DebugLine> clipped;
  LineBatch clippedBatch;

  PhaseTotals update, steering, lines, sprites, flip, issue;
  double lineCount = 0.0;
  double frames = 0.0;
  // Returns the frame's wall time in seconds, without the extra clipped lines.
  auto frame = [&](bool timed) {
    const auto begin = std::chrono::steady_clock::now();
    const CpuMark t0 = CpuMark::now();
    if (game->getUIManager() != nullptr)
      game->getUIManager()->update(FRAME_DT);
    game->getMessageManager()->processMessagesForThisFrame();
    if (game->getInputSystem() != nullptr)
      game->getInputSystem()->update();
    if (game->getDebugHud() != nullptr)
      game->getDebugHud()->update();
    const CpuMark t1 = CpuMark::now();
    game->updateWorld(FRAME_DT);
    const CpuMark t2 = CpuMark::now();
    const auto t2Wall = std::chrono::steady_clock::now();
    const double linesThisFrame = static_cast<double>(batch->size());
    clipped = batch->getLines();
    for (DebugLine& line : clipped)
    {
      line.from.x += OFFSCREEN;
      line.to.x += OFFSCREEN;
      if (mode == DrawMode::BATCHED)
        clippedBatch.addLine(line);
    }
    const auto copyEnd = std::chrono::steady_clock::now();
    const CpuMark t2b = CpuMark::now();
    if (mode == DrawMode::BATCHED)
      batch->draw();
    else
    {
      drawLinesOneByOne(batch->getLines());
      batch->clear();
    }
    finishRendering();
    const CpuMark t3 = CpuMark::now();
    const auto linesEnd = std::chrono::steady_clock::now();
    if (mode == DrawMode::BATCHED)
      clippedBatch.draw();
    else
      drawLinesOneByOne(clipped);
    finishRendering();
    const CpuMark t3b = CpuMark::now();
    const auto issueEnd = std::chrono::steady_clock::now();
    if (mode == DrawMode::BATCHED)
      game->drawSprites();
    else
      perCall->draw(*game);
    finishRendering();
    const CpuMark t4 = CpuMark::now();
    game->presentFrame();
    finishRendering();
    const CpuMark t5 = CpuMark::now();
    const auto end = std::chrono::steady_clock::now();
    const auto extra = (copyEnd - t2Wall) + (issueEnd - linesEnd);
    if (timed)
    {
      update.add(t0, t1);
      steering.add(t1, t2);
      lines.add(t2b, t3);
      issue.add(t3, t3b);
      sprites.add(t3b, t4);
      flip.add(t4, t5);
      lineCount += linesThisFrame;
      frames += 1.0;
    }
    return std::chrono::duration<double>(end - begin - extra).count();
  };

  // The first frames settle the crowd in motion and warm the caches.
  for (int i = 0; i < 3; ++i)
    frame(false);
  for (auto _ : state)
    state.SetIterationTime(frame(true));

  if (frames > 0.0)
  {
    // Milliseconds of processor time per frame; "_main" is the main thread's
    // share (without the renderer's and the steering workers' threads).
    // lines_issue_ms is the clipped copy of the lines: the cost of issuing
    // them, with no pixels filled.
    auto report = [&](const char* name, const PhaseTotals& totals) {
      state.counters[name] = totals.process / frames;
      state.counters[std::string(name) + "_main"] = totals.thread / frames;
    };
    report("update_ms", update);
    report("steering_ms", steering);
    report("lines_ms", lines);
    report("sprites_ms", sprites);
    PhaseTotals drawing;
    drawing.process = lines.process + sprites.process;
    drawing.thread = lines.thread + sprites.thread;
    report("drawing_ms", drawing);
    report("flip_ms", flip);
    report("lines_issue_ms", issue);
    state.counters["lines"] = lineCount / frames;
    state.counters["units"] = static_cast<double>(game->getUnitManager()->getUnitCount());
    state.counters["concerns"] = static_cast<double>(game->getConcernManager()->getConcerns().size());
  }

  delete perCall;
  gGlFinish = nullptr;
  finish();
}
} // namespace

void registerFrameBenchmarks()
{
  struct Case
  {
    const char* scene;
    DrawMode mode;
    const char* suffix;
  };
  // crowd: 5000 units and 150 concerns, visualisation off; vis: 1000 units
  // with the visualisation on (up to 32 lines each).
  const Case cases[] = {{"crowd", DrawMode::BATCHED, "batched"},
                        {"crowd", DrawMode::PER_CALL, "per-call"},
                        {"vis", DrawMode::BATCHED, "batched"},
                        {"vis", DrawMode::PER_CALL, "per-call"}};
  for (const Case& c : cases)
  {
    SceneSpec spec;
    if (!findScene(c.scene, spec))
      continue;
    const DrawMode mode = c.mode;
    benchmark::RegisterBenchmark(("frame/" + spec.name + "/" + c.suffix).c_str(),
                                 [spec, mode](benchmark::State& state) { runFrameBench(state, spec, mode); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
}
