// The shortcut, binding and mode commands.
#include "pages/commands/shortcuts/shortcut_commands.h"

#include <array>
#include <string>

#include "core/bridge/arguments.h"
#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/accelerator_commands.h"
#include "shortcuts/shortcut/bindings/binding_commands.h"
#include "shortcuts/shortcut/bindings/keyboard_switch.h"
#include "shortcuts/shortcut/bindings/recording.h"
#include "shortcuts/shortcut/bindings/settings_commands.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using enum ResultForm;

// The shortcut code's state, or the refusal of the missing service.
wire::Result<shortcut::ShortcutApp*> shortcuts(const Arguments& a) { return a.service<shortcut::ShortcutApp>("shortcuts"); }

Answer null_or_error(const wire::Status& status) {
  if (!status) return std::unexpected(status.error());
  return OrderedJson();
}

Answer binding_answer(const wire::Result<shortcut::BindingResponse>& response) {
  if (!response) return std::unexpected(response.error());
  return shortcut::to_json(*response);
}

// Decodes the string arguments `keys` in order into `out`; the first refusal, or none.
template <std::size_t N>
wire::Status strings(const Arguments& a, const char* const (&keys)[N], std::array<std::string, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    auto read = a.value<std::string>(keys[i]);
    if (!read) return std::unexpected(read.error());
    out[i] = std::move(*read);
  }
  return {};
}

// Decodes the string arguments `keys`, then hands them with the shortcut code's state to `body`.
template <std::size_t N, class F>
Answer with_strings(const Arguments& a, const char* const (&keys)[N], F&& body) {
  std::array<std::string, N> values;
  if (auto read = strings(a, keys, values); !read) return std::unexpected(read.error());
  auto app = shortcuts(a);
  if (!app) return std::unexpected(app.error());
  return body(**app, values);
}

template <class F>
Answer with_id(const Arguments& a, const char* key, F&& body) {
  return with_strings(a, {key}, [&](shortcut::ShortcutApp& app, const std::array<std::string, 1>& id) { return body(app, id[0]); });
}

constexpr CommandRow kShortcutRows[] = {
    {.name = "change_binding",
     .run = [](const Arguments& a) {
       return with_strings(a, {"id", "binding"}, [](auto& app, const auto& values) {
         return binding_answer(shortcut::change_binding(app, values[0], values[1]));
       });
     },
     .form = value_or_error, .arguments = "id: string, binding: string", .result = "BindingResponse"},
    {.name = "reset_binding",
     .run = [](const Arguments& a) {
       return with_id(a, "id", [](auto& app, const std::string& id) { return binding_answer(shortcut::reset_binding(app, id)); });
     },
     .form = value_or_error, .arguments = "id: string", .result = "BindingResponse"},
    {.name = "suspend_binding",
     .run = [](const Arguments& a) {
       return with_id(a, "id", [](auto& app, const std::string& id) { return null_or_error(shortcut::suspend_binding(app, id)); });
     },
     .form = value_or_error, .arguments = "id: string", .result = "null"},
    {.name = "resume_binding",
     .run = [](const Arguments& a) {
       return with_id(a, "id", [](auto& app, const std::string& id) { return null_or_error(shortcut::resume_binding(app, id)); });
     },
     .form = value_or_error, .arguments = "id: string", .result = "null"},
    {.name = "start_vireth_keys_recording",
     .run = [](const Arguments& a) {
       return with_id(a, "bindingId", [&a](auto& app, const std::string& id) {
         return null_or_error(shortcut::start_vireth_keys_recording(app, id, a.call().page));
       });
     },
     .form = value_or_error, .arguments = "bindingId: string", .result = "null"},
    {.name = "stop_vireth_keys_recording",
     .run = [](const Arguments& a) -> Answer {
       auto app = shortcuts(a);
       if (!app) return std::unexpected(app.error());
       return null_or_error(shortcut::stop_vireth_keys_recording(**app));
     },
     .form = value_or_error, .result = "null"},
    {.name = "get_keyboard_implementation",
     .run = [](const Arguments& a) -> Answer {
       auto app = shortcuts(a);
       if (!app) return std::unexpected(app.error());
       return OrderedJson(shortcut::get_keyboard_implementation(**app));
     },
     .form = plain, .result = "string"},
    {.name = "get_available_typing_tools",
     .run = [](const Arguments&) -> Answer { return OrderedJson(shortcut::available_typing_tools()); },
     .form = plain, .result = "list of string"},
    {.name = "get_available_accelerators",
     .task = true,
     .run = [](const Arguments& a) -> Answer {
       auto app = shortcuts(a);
       if (!app) return std::unexpected(app.error());
       return shortcut::to_json(shortcut::available_accelerators(**app));
     },
     .form = plain, .result = "AvailableAccelerators"},
    {.name = "add_post_process_prompt",
     .run = [](const Arguments& a) {
       return with_strings(a, {"name", "prompt"}, [](auto& app, const auto& values) -> Answer {
         auto added = shortcut::add_post_process_prompt(app, values[0], values[1]);
         if (!added) return std::unexpected(added.error());
         return settings::write_value(*added, wire::FloatForm::page);
       });
     },
     .form = value_or_error, .arguments = "name: string, prompt: string", .result = "LLMPrompt"},
    {.name = "update_post_process_prompt",
     .run = [](const Arguments& a) {
       return with_strings(a, {"id", "name", "prompt"}, [](auto& app, const auto& values) {
         return null_or_error(shortcut::update_post_process_prompt(app, values[0], values[1], values[2]));
       });
     },
     .form = value_or_error, .arguments = "id: string, name: string, prompt: string", .result = "null"},
    {.name = "delete_post_process_prompt",
     .run = [](const Arguments& a) {
       return with_id(a, "id", [](auto& app, const std::string& id) {
         return null_or_error(shortcut::delete_post_process_prompt(app, id));
       });
     },
     .form = value_or_error, .arguments = "id: string", .result = "null"},
    // The two "nothing" commands log a failure; they never answer one.
    {.name = "open_support_guide",
     .run = [](const Arguments& a) -> Answer {
       auto app = shortcuts(a);
       if (!app) return std::unexpected(app.error());
       shortcut::open_support_guide(**app);
       return OrderedJson();
     },
     .form = nothing},
    {.name = "mark_talk_tip_shown",
     .run = [](const Arguments& a) -> Answer {
       std::array<std::string, 1> code;
       if (auto read = strings(a, {"code"}, code); !read) return std::unexpected(read.error());
       auto day = a.value<std::int64_t>("day");
       if (!day) return std::unexpected(day.error());
       auto app = shortcuts(a);
       if (!app) return std::unexpected(app.error());
       if (auto marked = shortcut::mark_talk_tip_shown(**app, code[0], *day); !marked)
         VIRETH_WARN(shortcut::kShortcutTarget, "mark_talk_tip_shown failed: {}", marked.error());
       return OrderedJson();
     },
     .form = nothing, .arguments = "code: string, day: int64"},
};

}  // namespace

std::span<const CommandRow> shortcut_command_rows() { return kShortcutRows; }

}  // namespace vireth::commands
