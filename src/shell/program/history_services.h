// What the History page's commands reach in a desktop run: the history manager, the transcription
// of a stored recording again (a retry, a recovered session) through the transcription manager,
// and the dictation's post-processing pass, which re-running a mode and a retry go through.
#pragma once

#include "shell/program/app.h"

namespace vireth::commands {
struct HistoryCommandContext;
}

namespace vireth::shell {

class DictationWiring;
class WiringCheck;

// Made once by the command surface, after the history, the transcription manager and the
// dictation exist; lives until the process ends. Null when the run has no history manager.
commands::HistoryCommandContext* make_history_services(App& app, DictationWiring* dictation);

// The History services start-up made, and the stored recordings' services within them.
void add_history_records(WiringCheck& check);

}  // namespace vireth::shell
