// The value records nested in the settings record: shortcut bindings, AI-editing prompts and
// providers, the editor's measured speed, first-run progress, per-editor screen-reader state,
// measured transcription speeds, and the two texts kept out of logs (PrivateText, SecretMap).
// Each reads and writes by the wire rules of json_wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_wire/wire.h"

namespace vireth::settings {

struct ShortcutBinding {
  std::string id;
  std::string name;
  std::string description;
  std::string default_binding;
  std::string current_binding;
  bool operator==(const ShortcutBinding&) const = default;
};

struct LLMPrompt {
  std::string id;
  std::string name;
  std::string prompt;
  bool is_builtin = false;  // a prompt from an older store is the user's own
  bool uses_llm = true;     // only Raw is not sent to the model
  bool operator==(const LLMPrompt&) const = default;
};

struct PostProcessProvider {
  std::string id;
  std::string label;
  std::string base_url;
  bool allow_base_url_edit = false;
  std::optional<std::string> models_endpoint;
  bool supports_structured_output = false;
  bool operator==(const PostProcessProvider&) const = default;
};

// A text that must never reach a log (an e-mail address, a first name). Formatting it shows
// "[private]"; its JSON form is the plain string.
class PrivateText {
 public:
  PrivateText() = default;
  explicit PrivateText(std::string text) : text_(std::move(text)) {}
  const std::string& reveal() const { return text_; }
  bool operator==(const PrivateText&) const = default;

 private:
  std::string text_;
};

// Provider identifier to API key. Formatting it shows the keys with every value hidden.
struct SecretMap {
  std::map<std::string, std::string> entries;
  bool operator==(const SecretMap&) const = default;
};

struct EditorSpeed {
  double ms_per_token = 0;
  std::string key;  // the machine, build and model the speed belongs to
  bool operator==(const EditorSpeed&) const = default;
};

struct FirstRunTryResult {
  std::uint32_t words = 0;
  std::optional<double> seconds;
  bool operator==(const FirstRunTryResult&) const = default;
};

struct GetStarted {
  bool dictated = false;
  bool switched_mode = false;
  bool opened_history = false;
  bool dismissed = false;
  bool all_set_shown = false;
  bool operator==(const GetStarted&) const = default;
};

struct EditorState {
  bool turned_on = false;
  std::uint8_t failed = 0;
  bool operator==(const EditorState&) const = default;
};

struct DocsReaderState {
  EditorState docs;
  EditorState sheets;
  EditorState slides;
  bool operator==(const DocsReaderState&) const = default;
};

struct MeasuredTranscriptionSpeed {
  std::string model_id;
  std::string backend;
  std::optional<double> stream_rtf;
  std::optional<double> offline_rtf;
  std::optional<std::int64_t> measured_at;
  std::vector<double> offline_samples;
  std::optional<std::string> fingerprint;
  bool operator==(const MeasuredTranscriptionSpeed&) const = default;
};

#define VIRETH_RECORD_WIRE(Type)                                   \
  wire::Status read_value(const wire::Json& j, Type& out);         \
  wire::OrderedJson write_value(const Type& v, wire::FloatForm form)
VIRETH_RECORD_WIRE(ShortcutBinding);
VIRETH_RECORD_WIRE(LLMPrompt);
VIRETH_RECORD_WIRE(PostProcessProvider);
VIRETH_RECORD_WIRE(PrivateText);
VIRETH_RECORD_WIRE(SecretMap);
VIRETH_RECORD_WIRE(EditorSpeed);
VIRETH_RECORD_WIRE(FirstRunTryResult);
VIRETH_RECORD_WIRE(GetStarted);
VIRETH_RECORD_WIRE(EditorState);
VIRETH_RECORD_WIRE(DocsReaderState);
VIRETH_RECORD_WIRE(MeasuredTranscriptionSpeed);
#undef VIRETH_RECORD_WIRE

}  // namespace vireth::settings

template <>
struct fmt::formatter<vireth::settings::PrivateText> : fmt::formatter<std::string_view> {
  auto format(const vireth::settings::PrivateText&, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format("[private]", ctx);
  }
};

template <>
struct fmt::formatter<vireth::settings::SecretMap> : fmt::formatter<std::string_view> {
  auto format(const vireth::settings::SecretMap& m, fmt::format_context& ctx) const {
    std::string text = "{";
    for (const auto& [key, value] : m.entries) {
      if (text.size() > 1) text += ", ";
      text += key + ": [secret]";
    }
    text += "}";
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
