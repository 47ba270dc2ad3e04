// A chat model's prompt template (the template language of the hub's tokenizer_config.json, as
// far as chat templates use it): text, {{ expressions }} and {% for / if / elif / else / set %}
// statements with "-" trimming; expressions of literals, names, attributes, subscripts, loop.*,
// +, ~, ==, !=, in, not, and, or, and the filters trim and length. Values are JSON values. A
// construct it does not know is an error naming it, never a wrong prompt. A render takes time
// and memory in proportion to the statements it runs and the prompt it writes, within limits.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "tensor/gguf/result.h"

namespace transcribe::chat {

// What a render may spend; past a limit it is an error that names it.
struct RenderLimits {
  std::size_t depth = 64;          // statements and expressions nested in each other
  std::size_t steps = 1'000'000;   // statements run and expressions evaluated
  std::size_t output = 16 << 20;   // bytes of the prompt
};

// The prompt for `messages` (a list of {"role", "content"} objects); `extra` holds the other
// variables the template reads (add_generation_prompt, bos_token, …).
vt::gguf::Result<std::string> render(const std::string& tmpl, const nlohmann::json& messages,
                                     const nlohmann::json& extra, const RenderLimits& limits = {});

}  // namespace transcribe::chat
