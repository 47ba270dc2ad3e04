// Smallest form of the voice commands' shared command state that the streaming helpers read: the
// recorded session, its state, its conversation and the answer being streamed. The voice-command
// code replaces this file in place.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vireth::commands {

struct ConversationTurn {
  std::string question;
  std::string answer;
  std::uint64_t value = 0;  // kept by the session with the turn
  bool operator==(const ConversationTurn&) const = default;
};

enum class SessionState { Idle, Listening, Answering, Ended };

inline bool is_active(SessionState state) { return state == SessionState::Listening || state == SessionState::Answering; }

struct CommandState {
  bool session_recorded = false;
  SessionState state = SessionState::Idle;
  std::vector<ConversationTurn> turns;
  bool streaming_answer = false;
  std::string pending_question;
  std::string pending_answer;
  std::uint64_t pending_value = 0;
};

// The one shared record and its mutex.
inline std::mutex command_state_mutex;
inline CommandState command_state;  // guarded by command_state_mutex

// True while a session is recorded and in one of its two active states.
inline bool command_mode_active() {
  std::lock_guard lock(command_state_mutex);
  return command_state.session_recorded && is_active(command_state.state);
}

}  // namespace vireth::commands
