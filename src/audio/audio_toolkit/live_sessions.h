// The recordings this process is still making or finishing. Their recovery files
// ("session_<uuid>.wav") are not crash leftovers: recovery leaves them alone until the
// dictation that owns one has ended (saved, discarded or failed), whichever way it ended.
// The set starts empty at every start, so a file left by a crash is always offered.
#pragma once

#include <string>
#include <string_view>

#include "audio/audio_toolkit/session_id.h"

namespace vireth::audio {

// Marks `session` live; entered before its recording starts, so before its recovery file exists.
void enter_live_session(const SessionId& session);
// Ends it; leaving a session that is not live does nothing.
void leave_live_session(const SessionId& session);
// Whether the session of this lowercase hyphenated id is live.
bool is_live_session(std::string_view session_id);

}  // namespace vireth::audio
