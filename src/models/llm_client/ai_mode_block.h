// The AI editor's readiness answer for a mode: how a mode that uses the editor stands when the
// editor cannot run for it. Its wire form is `to_json` in src/startup/first_run/editor_readiness.h.
#pragma once

#include <string>
#include <variant>

namespace vireth::llm_client {

struct Downloading {
  unsigned percent = 0;  // of its bytes on disk, 0 to 100
  bool operator==(const Downloading&) const = default;
};
struct NotSetUp {
  bool operator==(const NotSetUp&) const = default;
};
struct TooSlow {
  bool operator==(const TooSlow&) const = default;
};
// Any other reason: "off", "unsupported" or "needs_memory".
struct OtherBlock {
  std::string code;
  bool operator==(const OtherBlock&) const = default;
};

using AiModeBlock = std::variant<Downloading, NotSetUp, TooSlow, OtherBlock>;

}  // namespace vireth::llm_client
