// The dictation's steps of the orderly exit, each run on a thread of its own under the exit's
// shared deadline: "stopping" keeps every stopped dictation that was not yet decoded in History
// and waits for those still stopping or decoding; "recording" closes an open recording and keeps
// it in History.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dictation/actions/dictation_app.h"
#include "core/runtime/channel.h"

namespace vireth::actions {

// A step's reply to the exit: its name and whether it finished before the deadline.
struct ExitStepReply {
  std::string step;
  bool done = false;
};
using ExitReplies = runtime::Channel<ExitStepReply>;

// Takes every job not yet decoding (closed History row without text) and waits for the rest;
// replies ("stopping", done). Never waits past `deadline`.
void exit_stopping_step(const history::HistoryManager& history, std::chrono::steady_clock::time_point deadline,
                        std::shared_ptr<ExitReplies> reply);

// Cancels an open recording and keeps it in History as a closed entry; replies ("recording", done).
void exit_recording_step(DictationApp& app, std::chrono::steady_clock::time_point deadline,
                         std::shared_ptr<ExitReplies> reply);

}  // namespace vireth::actions
