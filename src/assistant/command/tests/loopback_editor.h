// The AI editor of the voice-command tests: the loopback chat server, ready or failing with a
// readiness error.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "assistant/command/ai_edit.h"
#include "test_llm_server.h"

namespace vireth::command {

// An editor check that reports `*error` when it is set, else the server as the editor.
inline std::function<std::expected<EditorTarget, std::uint8_t>()> loopback_editor(
    const test_servers::TestLlmServer& server, const std::optional<std::uint8_t>* error = nullptr) {
  return [&server, error]() -> std::expected<EditorTarget, std::uint8_t> {
    if (error && *error) return std::unexpected(**error);
    EditorTarget target;
    target.request.provider.id = "custom";
    target.request.provider.base_url = server.base_url();
    target.request.model = "m";
    target.port = server.port();
    return target;
  };
}

}  // namespace vireth::command
