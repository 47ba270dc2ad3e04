// Stand-in for the transcription coordinator until it lands: the one call the shortcut handler
// makes of it, `send`, queues the request on a channel that the coordinator's thread reads. The
// coordinator decides from the pressed flag and push-to-talk what a request means.
#pragma once

#include <memory>
#include <string>

#include "runtime/channel.h"

namespace vireth::shortcut {

struct CoordinatorRequest {
  std::string binding_id;
  std::string source;  // the back end's text of the combination that fired
  bool pressed = false;
  bool push_to_talk = false;
  bool operator==(const CoordinatorRequest&) const = default;
};

class TranscriptionCoordinator {
 public:
  TranscriptionCoordinator() : requests_(std::make_shared<runtime::Channel<CoordinatorRequest>>()) {}
  // Queues the request without waiting; logs "Transcription coordinator channel closed" when the
  // coordinator has stopped.
  void send(CoordinatorRequest request);
  // The coordinator's end of the channel.
  runtime::Channel<CoordinatorRequest>& requests() { return *requests_; }

 private:
  std::shared_ptr<runtime::Channel<CoordinatorRequest>> requests_;
};

}  // namespace vireth::shortcut
