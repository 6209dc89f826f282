#pragma once

#include <cstdint>

#include "foundation/Trackable.h"

enum MessageType : std::int32_t
{
  INVALID_MESSAGE_TYPE = -1,
  PLAYER_MOVETO_MESSAGE = 0,
  EXIT_GAME_MESSAGE = 1,
  CREATE_OBJECT_MESSAGE = 2,
  DELETE_A_UNIT_MESSAGE = 3,
  REFRESH_AI_VALUES_MESSAGE = 4,
  RESET_GAME_MESSAGE = 8,
  SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE = 9,
  SWITCH_TO_INTEREST_PLACEMENT_MESSAGE = 10,
  SWITCH_TO_UNIT_PLACEMENT_MESSAGE = 11,
  DELETE_OBJECT_MESSAGE = 12,
  SET_AI_VISUALIZATION_MESSAGE = 13,
  SWITCH_TO_DELETE_MODE_MESSAGE = 14,
  SWITCH_PLACEMENT_TYPE_MESSAGE = 15,
  INSPECT_UNIT_MESSAGE = 16,
  TOGGLE_PAUSE_MESSAGE = 17,
  STEP_ONCE_MESSAGE = 18,
  SAVE_RECORDING_MESSAGE = 24,
  TOGGLE_TUNING_PANEL_MESSAGE = 25
};

// A request that takes effect when the message manager processes it, on the
// main thread, at a fixed point of the frame. Senders allocate it and hand it
// over; the manager deletes it after process() or at shutdown.
class GameMessage : public Trackable
{
public:
  explicit GameMessage(MessageType type) : mType(type) {}
  virtual void process() = 0;
  virtual ~GameMessage() = default;

  MessageType getType() const { return mType; }
  double getSubmittedTime() const { return mSubmittedTime; }
  double getScheduledTime() const { return mScheduledTime; }

protected:
  MessageType mType;
  double mSubmittedTime = 0.0; // message clock, ms
  double mScheduledTime = 0.0; // due from this message-clock time on, ms

  friend class GameMessageManager;
};
