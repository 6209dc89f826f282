/*
 * Runs the tuning window: events come in through takeEvent, build lays out sliders and graphs once
 * a frame, and render draws the result. Events pass through a queue that spreads quick taps over
 * several frames. Slider edits go to the constants file, not into the running values, which are
 * read back from GlobalConstantManager in each build. World steps reach the measures through
 * observeStep, before the build that samples them.
 */
#include "hud/TuningPanel.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_primitives.h>
#include <imgui.h>
#include <imgui_impl_allegro5.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

#include "app/Game.h"
#include "world/World.h"
#include "config/ConstantFileEdit.h"
#include "config/GlobalConstantManager.h"
#include "foundation/DebugLog.h"
#include "units/ComponentManager.h"
#include "units/PositionComponent.h"
#include "units/UnitManager.h"

namespace
{
// The marks' colours (the README names them).
ALLEGRO_COLOR insideColour() { return al_map_rgb(255, 140, 0); } // orange
ALLEGRO_COLOR stuckColour() { return al_map_rgb(255, 0, 255); }  // magenta
// The radii differ so that a unit both inside and stuck shows both rings.
constexpr float INSIDE_RING_RADIUS = 14.0f;
constexpr float STUCK_RING_RADIUS = 18.0f;

void plot(const char* label, const std::vector<float>& values, const char* overlay)
{
  // FLT_MAX as the upper bound makes Dear ImGui scale each graph to its own largest value, while
  // the lower edge stays at 0.
  ImGui::PlotLines(label, values.empty() ? nullptr : values.data(), static_cast<int>(values.size()), 0, overlay,
                   0.0f, FLT_MAX, ImVec2(TUNING_WIDTH - 120.0f, 36.0f));
}
} // namespace

bool SliderWrites::update(const std::string& value, bool changed, bool released, double now)
{
  // A release counts even when the value did not move in this frame, so the end of a drag is
  // considered for writing.
  if (changed || released)
  {
    mPending = value;
    mHavePending = true;
  }
  // Going back to the written value drops the pending one: with 0.500 written, a move to 0.520 and
  // back within the interval writes nothing.
  if (!mHavePending || (mHaveWritten && mPending == mWritten))
  {
    mHavePending = false;
    return false;
  }
  // The value stays pending and is tried again on later frames, even without a new change. After a
  // write at 2.00 s, a change at 2.04 s waits until about 2.10 s, unless the slider is let go
  // first.
  if (!released && mHaveWritten && now - mLastWrite < MIN_INTERVAL)
    return false;
  mWritten = mPending;
  mHaveWritten = true;
  mHavePending = false;
  mLastWrite = now;
  return true;
}

TuningPanel::TuningPanel(ALLEGRO_DISPLAY* display, std::string constantsPath)
    : mConstantsPath(std::move(constantsPath))
{
  // The context must exist before GetIO, the style or the backend can be used.
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No settings or log file of Dear ImGui's own in the working folder.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplAllegro5_Init(display);
}

TuningPanel::~TuningPanel()
{
  // The backend goes first because its shutdown still needs the context.
  ImGui_ImplAllegro5_Shutdown();
  ImGui::DestroyContext();
}

void TuningPanel::toggle()
{
  mOpen = !mOpen;
  if (mOpen)
  {
    // The measures run only while the panel is open, from its opening on.
    mMeasures.restart();
    // Releases that came while the panel was closed did not reach Dear ImGui, so held states and
    // leftover events from the last opening are dropped; otherwise a key could seem held down.
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown)
      down = false;
    for (bool& down : io.KeysDown)
      down = false;
    mWaiting.clear();
    mChangedThisFrame.clear();
  }
}

namespace
{
// A key (its keycode) or a mouse button (minus its number) that the event
// presses or releases; 0 for any other event.
int transitionOf(const ALLEGRO_EVENT& event)
{
  switch (event.type)
  {
  case ALLEGRO_EVENT_KEY_DOWN:
  case ALLEGRO_EVENT_KEY_UP:
    return event.keyboard.keycode;
  case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
  case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
    // The minus sign keeps buttons apart from keys: button 1 gives -1, keycode 1 gives 1.
    return -static_cast<int>(event.mouse.button);
  default:
    return 0;
  }
}

// Past this many waiting events (keys hammered for seconds) the queue is fed
// whole rather than growing.
constexpr std::size_t MOST_WAITING_EVENTS = 256;
} // namespace

void TuningPanel::feedImGui()
{
  // Dear ImGui reads keys and buttons as held or not once a frame: a press
  // and its release within one frame (a quick tap) would never be seen. So
  // each key and button changes at most once a frame; the events from its
  // second change on wait, in order, for the next frame.
  while (!mWaiting.empty())
  {
    ALLEGRO_EVENT& event = mWaiting.front();
    const int transition = transitionOf(event);
    // Motion and characters have no transition and skip the check, but they still wait behind a
    // held-back event, which keeps the order. Above the limit the oldest events go in unchecked
    // until 256 are left.
    if (transition != 0 && mWaiting.size() <= MOST_WAITING_EVENTS)
    {
      // For a quick tap the press is passed on and recorded; the release then stops here, with
      // everything behind it, until build clears the list.
      if (std::find(mChangedThisFrame.begin(), mChangedThisFrame.end(), transition) != mChangedThisFrame.end())
        return;
      mChangedThisFrame.push_back(transition);
    }
    ImGui_ImplAllegro5_ProcessEvent(&event);
    mWaiting.pop_front();
  }
}

bool TuningPanel::takeEvent(const ALLEGRO_EVENT& event)
{
  mWaiting.push_back(event);
  feedImGui();
  // NewFrame works out the capture flags, so they describe the last built frame and not the event
  // just fed.
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type)
  {
  case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
    // Over the panel the press is the panel's even before Dear ImGui's next
    // frame knows the pointer is there.
    return io.WantCaptureMouse ||
           mPlace.contains(Vector2D(static_cast<float>(event.mouse.x), static_cast<float>(event.mouse.y)));
  case ALLEGRO_EVENT_KEY_DOWN:
  case ALLEGRO_EVENT_KEY_CHAR:
    return io.WantCaptureKeyboard;
  default:
    // Releases and motion always reach the bindings too, so no key or
    // button stays down in them.
    return false;
  }
}

void TuningPanel::observeStep(const Game& game, double stepMs) { mMeasures.observeStep(*game.getWorld(), stepMs, mMarkUnits); }

void TuningPanel::build(const PanelRect& place, double now, double frameMs)
{
  // The sample is added first so that the graphs built below already include this frame.
  mMeasures.endFrame(now, frameMs);
  mPlace = place;
  // The backend's call supplies the display size and the elapsed time, which ImGui::NewFrame
  // needs.
  ImGui_ImplAllegro5_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(place.width, place.height), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.85f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("Tuning (T closes)", nullptr, flags))
  {
    buildConstants(now);
    ImGui::Separator();
    buildMeasures();
  }
  // End must follow Begin even when Begin returned false.
  ImGui::End();
  ImGui::Render();
  mBuilt = true;
  // A new frame of changes; what waits goes in now, for the next frame.
  mChangedThisFrame.clear();
  feedImGui();
}

void TuningPanel::buildConstants(double now)
{
  ConstantSet inForce;
  const bool haveValues = GlobalConstantManager::getCurrentValues(inForce);
  const bool live = GlobalConstantManager::getWatcherState() == GlobalConstantManager::WATCHER_WATCHING;
  ImGui::TextUnformatted("ai_data.xml");
  if (!live)
  {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f),
                       "Live reload is off (the program found no ai_data.xml to watch): the values in force are "
                       "shown, not editable.");
    ImGui::PopTextWrapPos();
  }
  // An edit takes effect only when the watcher reloads the file, so without it, or without current
  // values to start from, the controls are disabled.
  ImGui::BeginDisabled(!live || !haveValues);
  ImGui::PushItemWidth(150.0f);
  for (std::size_t i = 0; i < CONSTANT_COUNT; ++i)
  {
    const ConstantEntry& entry = CONSTANT_TABLE[i];
    const SliderRange& range = entry.slider;
    // The widgets have the same hidden labels in each row; the pushed index keeps their IDs
    // distinct.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TextUnformatted(entry.name);
    bool changed = false;
    bool released = false;
    std::string text;
    if (entry.isInt())
    {
      // While the row is in use its own value is kept, since copying the value in force would pull
      // the slider back before the file is reloaded. An idle row follows the value in force.
      if (!mActive[i])
        mEditInt[i] = inForce.*entry.intMember;
      changed = ImGui::SliderInt("##slider", &mEditInt[i], static_cast<int>(range.low), static_cast<int>(range.high));
      // These queries refer to the widget made last, so they must come before the exact field is
      // made.
      mActive[i] = ImGui::IsItemActive();
      released = ImGui::IsItemDeactivatedAfterEdit();
      ImGui::SameLine();
      // The field edits a copy, and only Enter carries it over, so a half-typed number never
      // reaches the slider or the file.
      int exact = mEditInt[i];
      if (ImGui::InputInt("##exact", &exact, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue))
      {
        mEditInt[i] = exact;
        // Enter counts as a release, so the value need not wait for MIN_INTERVAL.
        released = true;
      }
      // Focus in either widget keeps the row active, and the next frame then leaves its value
      // alone.
      mActive[i] = mActive[i] || ImGui::IsItemActive();
      text = std::to_string(mEditInt[i]);
    }
    else
    {
      if (!mActive[i])
        mEditFloat[i] = inForce.*entry.floatMember;
      changed = ImGui::SliderFloat("##slider", &mEditFloat[i], range.low, range.high, "%.3f");
      mActive[i] = ImGui::IsItemActive();
      released = ImGui::IsItemDeactivatedAfterEdit();
      ImGui::SameLine();
      float exact = mEditFloat[i];
      if (ImGui::InputFloat("##exact", &exact, 0.0f, 0.0f, "%g", ImGuiInputTextFlags_EnterReturnsTrue))
      {
        mEditFloat[i] = exact;
        released = true;
      }
      mActive[i] = mActive[i] || ImGui::IsItemActive();
      // SliderWrites compares this text, so two floats that format alike count as the same value.
      text = formatConstantValue(mEditFloat[i]);
    }
    if (live && mWrites[i].update(text, changed, released, now))
    {
      std::string error;
      if (!writeConstantToFile(mConstantsPath, entry, text, error))
      {
        // A drag can try about ten writes a second, so an error that repeats is logged once. It
        // stays on the panel until a write succeeds.
        if (error != mLastError)
          logWarning("Tuning panel: " + error);
        mLastError = error;
      }
      else
        mLastError.clear();
    }
    ImGui::PopID();
  }
  ImGui::PopItemWidth();
  ImGui::EndDisabled();
  if (!mLastError.empty())
    ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", mLastError.c_str());
  // Uses the values in force, so it follows an edit only after the reload. A distance of 100 and a
  // tolerance of 0.2 give 100 x 0.8 x 0.8 = 64 px.
  const float reach = inForce.obstacleMaxDistance * (1.0f - inForce.dangerTolerance) *
                      (1.0f - inForce.dangerTolerance);
  ImGui::TextUnformatted("R = OBSTACLE_MAX_DISTANCE x (1 - DANGER_TOLERANCE)^2");
  ImGui::Text("  = %.1f px", static_cast<double>(reach));
  ImGui::SameLine();
  ImGui::TextDisabled("(an obstacle nearer masks a direction)");
}

void TuningPanel::buildMeasures()
{
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("Measured only while this panel is open, as contextsteer-sim --metrics measures: "
                      "%lld steps so far; stuck needs 300 steps (5 s) of history.",
                      static_cast<long long>(mMeasures.getSteps()));
  ImGui::PopTextWrapPos();
  const std::deque<LiveMeasures::Sample>& history = mMeasures.getHistory();
  // PlotLines reads a plain array of floats, so the samples are split into one vector per graph.
  std::vector<float> inside, stuck, arrived, overlaps, jitter, stepMs, frameMs;
  for (const LiveMeasures::Sample& s : history)
  {
    inside.push_back(s.inside);
    stuck.push_back(s.stuck);
    arrived.push_back(s.arrived);
    overlaps.push_back(s.overlaps);
    jitter.push_back(s.jitter);
    stepMs.push_back(s.stepMs);
    frameMs.push_back(s.frameMs);
  }
  char overlay[64];
  std::snprintf(overlay, sizeof(overlay), "%lld", static_cast<long long>(mMeasures.getInsideNow()));
  plot("inside now", inside, overlay);
  std::snprintf(overlay, sizeof(overlay), "%lld", static_cast<long long>(mMeasures.getStuckNow()));
  plot("stuck now", stuck, overlay);
  std::snprintf(overlay, sizeof(overlay), "%lld", static_cast<long long>(mMeasures.getArrived()));
  plot("arrived", arrived, overlay);
  std::snprintf(overlay, sizeof(overlay), "%.2f", mMeasures.getOverlaps());
  plot("overlaps (mean)", overlaps, overlay);
  std::snprintf(overlay, sizeof(overlay), "%.4f rad", mMeasures.getJitter());
  plot("jitter (mean)", jitter, overlay);
  // Taken from the newest sample, so it reads 0.00 in a frame without a step; back() must not be
  // called on an empty vector.
  std::snprintf(overlay, sizeof(overlay), "%.2f ms", stepMs.empty() ? 0.0 : static_cast<double>(stepMs.back()));
  plot("step", stepMs, overlay);
  std::snprintf(overlay, sizeof(overlay), "%.1f ms", frameMs.empty() ? 0.0 : static_cast<double>(frameMs.back()));
  plot("frame", frameMs, overlay);
  ImGui::TextDisabled("graphs: the last 10 s");
  // observeStep passes this flag on as wantUnits, so the stuck list is filled from the next step
  // after ticking it.
  ImGui::Checkbox("Ring stuck (magenta) and inside (orange) units", &mMarkUnits);
}

void TuningPanel::drawMarks(const Game& game) const
{
  if (!mMarkUnits)
    return;
  const UnitManager* units = game.getUnitManager();
  const ComponentManager* components = game.getComponentManager();
  // The lists date from the last observed step, so a unit or position that can't be found is
  // skipped.
  auto ring = [&](UnitID id, float radius, ALLEGRO_COLOR colour) {
    const Unit* unit = units->getUnit(id);
    if (unit == nullptr)
      return;
    if (const PositionComponent* position = components->getPositionComponent(unit->getPositionComponentID()))
      al_draw_circle(position->getPosition().x, position->getPosition().y, radius, colour, 2.0f);
  };
  for (UnitID id : mMeasures.getInsideUnits())
    ring(id, INSIDE_RING_RADIUS, insideColour());
  for (UnitID id : mMeasures.getStuckUnits())
    ring(id, STUCK_RING_RADIUS, stuckColour());
}

void TuningPanel::render()
{
  if (!mBuilt)
    return;
  // Each build is drawn at most once; another call before the next build does nothing.
  mBuilt = false;
  ImGui_ImplAllegro5_RenderDrawData(ImGui::GetDrawData());
}
