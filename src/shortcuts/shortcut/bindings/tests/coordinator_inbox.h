// The transcription coordinator as the shortcut tests see it: the real sender over a channel the
// test reads, so each press and release is checked as the coordinator receives it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::shortcut::testing {

class CoordinatorInbox {
 public:
  CoordinatorInbox()
      : channel_(std::make_shared<runtime::Channel<coordinator::CoordinatorMessage>>()),
        coordinator_(std::make_shared<const coordinator::TranscriptionCoordinator>(
            coordinator::TranscriptionCoordinator::over_channel(channel_))) {}

  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator() const { return coordinator_; }

  // The next press or release the coordinator receives within `timeout`.
  std::optional<coordinator::InputMessage> next(std::chrono::milliseconds timeout) {
    auto got = channel_->receive_for(timeout);
    const auto* message = std::get_if<coordinator::CoordinatorMessage>(&got);
    if (message == nullptr) return std::nullopt;
    const auto* input = std::get_if<coordinator::InputMessage>(message);
    if (input == nullptr) return std::nullopt;
    return *input;
  }

 private:
  std::shared_ptr<runtime::Channel<coordinator::CoordinatorMessage>> channel_;
  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator_;
};

}  // namespace vireth::shortcut::testing
