// The process-wide set of live recording sessions.
#include "audio/audio_toolkit/live_sessions.h"

#include <mutex>
#include <set>

namespace vireth::audio {
namespace {

struct LiveSessions {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

LiveSessions& live_sessions() {
  static LiveSessions sessions;
  return sessions;
}

}  // namespace

void enter_live_session(const SessionId& session) {
  auto& live = live_sessions();
  std::lock_guard lock(live.mutex);
  live.ids.insert(session.to_string());
}

void leave_live_session(const SessionId& session) {
  auto& live = live_sessions();
  std::lock_guard lock(live.mutex);
  live.ids.erase(session.to_string());
}

bool is_live_session(std::string_view session_id) {
  auto& live = live_sessions();
  std::lock_guard lock(live.mutex);
  return live.ids.contains(session_id);
}

}  // namespace vireth::audio
