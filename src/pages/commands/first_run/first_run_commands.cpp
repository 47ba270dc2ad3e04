// The first-run, Home and app-location commands.
#include "pages/commands/first_run/first_run_commands.h"

#include <chrono>
#include <future>

#include "startup/app_location/app_location.h"
#include "core/bridge/arguments.h"
#include "startup/first_run/editor_readiness.h"
#include "startup/first_run/editor_reminder.h"
#include "startup/first_run/email.h"
#include "startup/first_run/flow.h"
#include "startup/first_run/permissions.h"
#include "core/logging/log.h"
#include "audio/audio_manager/mic_level.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using first_run::FirstRunApp;
using enum ResultForm;

// The longest wait for the accessibility listing's answer: far above its own watch.
constexpr std::chrono::seconds kListingDeadline{30};

wire::Result<FirstRunApp*> first_run_app(const Arguments& a) { return a.service<FirstRunApp>("firstRun"); }

// Runs `body` with the first-run state, or answers the missing service's refusal.
template <class F>
Answer with_app(const Arguments& a, F&& body) {
  auto app = first_run_app(a);
  if (!app) return std::unexpected(app.error());
  return body(**app);
}

Answer null_or_error(const wire::Status& status) {
  if (!status) return std::unexpected(status.error());
  return OrderedJson();
}

// A "nothing" command's outcome: a failure is logged, never answered.
Answer nothing_after(const Arguments& a, const wire::Status& status) {
  if (!status) VIRETH_WARN(first_run::kLogTarget, "{} failed: {}", a.command(), status.error());
  return OrderedJson();
}

// A named type that travels as one of its words: the string under `key`, checked by `parse`; an
// unknown word is a refusal of the argument, so the command does not run.
template <class Parse>
wire::Result<std::string> word_argument(const Arguments& a, std::string_view key, Parse parse) {
  auto word = a.value<std::string>(key);
  if (!word) return std::unexpected(word.error());
  if (auto parsed = parse(*word); !parsed) return std::unexpected(invalid_args(key, a.command(), parsed.error()));
  return word;
}

template <class T>
Answer json_or_null(const wire::Result<std::optional<T>>& value) {
  if (!value) return std::unexpected(value.error());
  if (!*value) return OrderedJson();
  if constexpr (std::is_same_v<T, std::string>) {
    return OrderedJson(**value);
  } else {
    return first_run::to_json(**value);
  }
}

constexpr CommandRow kFirstRunRows[] = {
    {.name = "set_first_run_step",
     .run = [](const Arguments& a) -> Answer {
       auto step = word_argument(a, "step", first_run::parse_first_run_step);
       if (!step) return std::unexpected(step.error());
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::set_first_run_step(app, *step)); });
     },
     .form = nothing, .arguments = "step: FirstRunStep"},
    {.name = "set_first_run_try",
     .run = [](const Arguments& a) -> Answer {
       auto active = a.value<bool>("active");
       if (!active) return std::unexpected(active.error());
       first_run::set_first_run_try(*active);
       // The dictation and the level events read the audio side's flag: while Try is shown the
       // dictation goes to the page, not into the focused application.
       audio::first_run_try_active.store(*active, std::memory_order_release);
       return OrderedJson();
     },
     .form = nothing, .arguments = "active: boolean"},
    {.name = "first_run_toggle_recording",
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) { return null_or_error(first_run::first_run_toggle_recording(app)); });
     },
     .form = value_or_error, .result = "null"},
    {.name = "secure_input_enabled",
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer { return OrderedJson(first_run::secure_input_enabled(app)); });
     },
     .form = plain, .result = "boolean"},
    {.name = "first_run_try_text",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) { return json_or_null(first_run::first_run_try_text(app)); });
     },
     .form = value_or_error, .result = "string or null"},
    {.name = "get_first_words",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) { return json_or_null(first_run::get_first_words(app)); });
     },
     .form = value_or_error, .result = "FirstWords or null"},
    {.name = "first_run_editor_download",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer {
         auto status = first_run::first_run_editor_download(app);
         if (!status) return std::unexpected(status.error());
         return model_download::to_json(*status);
       });
     },
     .form = value_or_error, .result = "ModelDownloadStatus"},
    {.name = "first_run_debug_flags",
     .run = [](const Arguments&) -> Answer { return OrderedJson(first_run::first_run_debug_flags()); },
     .form = plain, .result = "list of string"},
    {.name = "get_microphone_access",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer {
         return OrderedJson(std::string(first_run::wire_name(first_run::get_microphone_access(app))));
       });
     },
     .form = plain, .result = "MicrophoneAccess"},
    {.name = "open_privacy_settings",
     .run = [](const Arguments& a) -> Answer {
       auto pane = word_argument(a, "pane", first_run::parse_privacy_pane);
       if (!pane) return std::unexpected(pane.error());
       return with_app(a, [&](FirstRunApp& app) {
         return null_or_error(first_run::open_privacy_settings(app, *first_run::parse_privacy_pane(*pane)));
       });
     },
     .form = value_or_error, .arguments = "pane: PrivacyPane", .result = "null"},
    {.name = "ask_accessibility_listing",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer {
         auto answered = std::make_shared<std::promise<first_run::AccessibilityListing>>();
         auto listing = answered->get_future();
         first_run::ask_accessibility_listing(app, [answered](first_run::AccessibilityListing l) { answered->set_value(l); });
         if (listing.wait_for(kListingDeadline) != std::future_status::ready) return first_run::to_json(first_run::AccessibilityListing{});
         return first_run::to_json(listing.get());
       });
     },
     .form = plain, .result = "AccessibilityListing"},
    {.name = "save_updates_email",
     .run = [](const Arguments& a) -> Answer {
       auto email = a.value<std::string>("email");
       if (!email) return std::unexpected(email.error());
       auto name = a.value<std::string>("firstName");
       if (!name) return std::unexpected(name.error());
       return with_app(a, [&](FirstRunApp& app) { return null_or_error(first_run::save_updates_email(app, *email, *name)); });
     },
     .form = value_or_error, .arguments = "email: string, firstName: string", .result = "null"},
    {.name = "dismiss_editor_aha",
     .run = [](const Arguments& a) {
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::dismiss_editor_aha(app)); });
     },
     .form = nothing},
    {.name = "editor_aha_succeeded",
     .run = [](const Arguments& a) {
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::editor_aha_succeeded(app)); });
     },
     .form = nothing},
    {.name = "get_editor_reminder",
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer { return first_run::to_json(first_run::get_editor_reminder(app)); });
     },
     .form = plain, .result = "EditorReminder"},
    {.name = "snooze_editor_reminder",
     .run = [](const Arguments& a) {
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::snooze_editor_reminder(app)); });
     },
     .form = nothing},
    {.name = "open_ai_editor_setup",
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer {
         first_run::open_ai_editor_setup(app);
         return OrderedJson();
       });
     },
     .form = nothing},
    {.name = "close_editor_notice",
     .run = [](const Arguments& a) {
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::close_editor_notice(app)); });
     },
     .form = nothing},
    {.name = "ai_editor_ready",
     .task = true,
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer { return OrderedJson(first_run::ai_editor_ready(app)); });
     },
     .form = plain, .result = "boolean"},
    {.name = "get_started_mark",
     .run = [](const Arguments& a) -> Answer {
       auto item = word_argument(a, "item", first_run::parse_get_started_item);
       if (!item) return std::unexpected(item.error());
       return with_app(a, [&](FirstRunApp& app) { return nothing_after(a, first_run::get_started_mark(app, *item)); });
     },
     .form = nothing, .arguments = "item: GetStartedItem"},
    {.name = "get_ai_modes_status",
     .run = [](const Arguments& a) {
       return with_app(a, [](FirstRunApp& app) -> Answer {
         const auto block = first_run::get_ai_modes_status(app);
         return block ? first_run::to_json(*block) : OrderedJson();
       });
     },
     .form = plain, .result = "AiModeBlock or null"},
    {.name = "app_location",
     .run = [](const Arguments& a) -> Answer {
       auto system = a.service<app_location::MoveSystem>("moveSystem");
       if (!system) return std::unexpected(system.error());
       return app_location::to_json(app_location::app_location(**system));
     },
     .form = plain, .result = "AppLocation"},
    {.name = "decline_move_to_applications",
     .run = [](const Arguments&) -> Answer {
       app_location::decline_move_to_applications();
       return OrderedJson();
     },
     .form = nothing},
    {.name = "move_to_applications",
     .task = true,
     .run = [](const Arguments& a) -> Answer {
       auto system = a.service<app_location::MoveSystem>("moveSystem");
       if (!system) return std::unexpected(system.error());
       return null_or_error(app_location::move_to_applications(**system));
     },
     .form = value_or_error, .result = "null"},
};

}  // namespace

std::span<const CommandRow> first_run_command_rows() { return kFirstRunRows; }

}  // namespace vireth::commands
