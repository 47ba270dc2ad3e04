// One spoken command on the simulated desktop (see harness.h).
#include "assistant/command/sim/harness.h"

#include <numeric>

#include "assistant/command/step_context.h"
#include "assistant/command/entry.h"
#include "assistant/command/format_steps.h"
#include "assistant/command/insertion_world.h"
#include "assistant/command/paste_steps.h"
#include "assistant/command/services.h"
#include "assistant/write/write_command.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "dictation/overlay/overlay.h"
#include "platform/sim.h"
#include "core/settings/store.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"
#include "textops/detached.h"
#include "test_llm_server.h"

namespace vireth::command::sim {
namespace {

// The outcome of a done format step by its style (0 bold … 7 numbering).
OutcomeCode format_outcome(std::uint8_t style) {
  constexpr OutcomeCode kByStyle[] = {5, 6, 7, 8, 9, 9, 10, 11};
  return style < 8 ? kByStyle[style] : outcome::kDone;
}
constexpr OutcomeCode kFormatRemoved = 33;
constexpr OutcomeCode kFormatNotRemoved = 35;
constexpr OutcomeCode kFormatNotApplied = 36;

}  // namespace

struct CommandSim::State {
  explicit State(std::filesystem::path dir)
      : data_dir(std::move(dir)),
        store(settings::StoreContext{data_dir, {"en-US"}, 1, nullptr}),
        facts(sim.platform().machine(), "0.1.0"),
        handle(store, facts),
        world(sim.platform().desktop(), sim.platform().key_listener(), clock),
        records(world) {
    keys.keyboard = &sim.platform().keyboard();
  }

  CommandResult run_format_plan(CommandRunRequest request) {
    const auto* recognised = std::get_if<text::RecognitionSteps>(&request.parsed);
    StepContext context{sim.platform(), keys, records, clock};
    auto focus = request.capture.start_focus ? request.capture.start_focus
                                             : textops::get_focused_element_role(sim.platform().desktop());
    if (!recognised || recognised->steps.empty() || !focus) return not_handled_command_plan(&sim.platform().pasteboard(), std::move(request));
    context.focus = *focus;
    const auto& profile = context_format_profile(context);
    std::vector<FormatStep> plan;
    CommandResult result;
    for (const auto& step : recognised->steps) {
      const auto* f = std::get_if<text::FormatStep>(&step);
      if (!f) return not_handled_command_plan(&sim.platform().pasteboard(), std::move(request));
      const auto style = static_cast<std::uint8_t>(f->style);
      const auto choice = format_chord_for_style(profile, f->remove, style);
      const auto* chord = std::get_if<std::string>(&choice);
      if (!chord) {
        result.outcome = std::holds_alternative<OutcomeCode>(choice) ? std::get<OutcomeCode>(choice) : outcome::kNoFormatting;
        return result;
      }
      plan.push_back({f->remove, style, *chord});
      result.steps.push_back(describe_command_step(step));
    }
    const auto applied = apply_format_steps(context, plan);
    textops::restore_pasteboard_if_unchanged(sim.platform().pasteboard(), context.clipboard);
    remember_applied_formats(context, applied_styles(applied));
    if (const auto* ok = std::get_if<FormatApplied>(&applied)) {
      result.outcome = ok->applied.empty() ? kFormatRemoved : format_outcome(ok->applied.front());
    } else if (const auto* no = std::get_if<FormatNotApplied>(&applied)) {
      result.outcome = no->remove ? kFormatNotRemoved : kFormatNotApplied;
      result.format = std::string(format_style_name(no->style));
    } else {
      result.outcome = outcome::kFailed;
    }
    return result;
  }

  // The Write command over the loopback chat server, answering with the scenario's replies.
  CommandResult run_write(const WriteRequest& r, const std::vector<std::string>& replies) {
    for (const auto& reply : replies) {
      test_servers::ScriptedReply scripted;
      scripted.content_type = "text/event-stream";
      scripted.pieces = {test_servers::stream_event(reply, "stop") + "data: [DONE]\n\n"};
      chat.script("/chat/completions", std::move(scripted));
    }
    write::WriteServices services{handle, sim.platform(), keys, records, clock};
    services.clipboard_restore_delay = std::chrono::milliseconds(0);
    services.prepare_editor = [this]() -> std::expected<EditorTarget, std::uint8_t> {
      EditorTarget editor;
      editor.request.provider = settings::PostProcessProvider{.id = "custom", .base_url = chat.base_url()};
      editor.request.model = "cmdsim-model";
      return editor;
    };
    write::WriteRequest request;
    request.focus = r.focus;
    request.about_text = r.about_text;
    request.request = r.request;
    return write::run_write_command(services, request);
  }

  std::filesystem::path data_dir;
  test_servers::TestLlmServer chat;
  platform::SimPlatform sim;
  settings::SettingsStore store;
  machine_facts::ComputerFacts facts;
  app::AppHandle handle;
  runtime::ManualClock clock;
  DesktopInsertionWorld world;
  InsertionRecords records;
  textops::KeySimulatorSlot keys;
};

std::expected<Scenario, std::string> parse_scenario(const wire::Json& json) {
  if (!json.is_object() || !json.contains("utterance") || !json["utterance"].is_string())
    return std::unexpected(std::string("a scenario needs an \"utterance\" text"));
  Scenario s;
  try {
    s.utterance = json["utterance"].get<std::string>();
    s.kind = json.value("kind", std::uint8_t{1});
    s.app_id = json.value("app", s.app_id);
    s.field = json.value("field", std::string());
    s.selected = json.value("selected", std::string());
    if (json.contains("first_name") && json["first_name"].is_string()) s.first_name = json["first_name"].get<std::string>();
    s.learn_from_edits = json.value("learn_from_edits", true);
    if (json.contains("replies")) s.replies = json["replies"].get<std::vector<std::string>>();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("scenario: ") + e.what());
  }
  if (s.kind > 3) return std::unexpected(std::string("scenario: \"kind\" is 0 to 3"));
  if (!s.selected.empty() && s.field.find(s.selected) == std::string::npos)
    return std::unexpected(std::string("scenario: \"selected\" is not in \"field\""));
  return s;
}

CommandSim::CommandSim(std::filesystem::path data_dir) : state_(std::make_unique<State>(std::move(data_dir))) {}
CommandSim::~CommandSim() = default;

Outcome CommandSim::run(const Scenario& scenario) {
  auto& st = *state_;
  (void)st.store.update_settings([&](settings::AppSettings& s) {
    s.learn_from_edits = scenario.learn_from_edits;
    if (scenario.first_name) s.updates_first_name = settings::PrivateText(*scenario.first_name);
    return true;
  });
  st.sim.state().desktop->edit([&](platform::SimDesktopState& s) {
    s.apps.clear();
    s.key_log.clear();
    s.apps.push_back(platform::sim_text_app(100, scenario.app_id, "Document", scenario.field));
    auto& f = s.apps.front().fields.front();
    const auto at = scenario.selected.empty() ? scenario.field.size() : scenario.field.find(scenario.selected);
    f.anchor = static_cast<std::int64_t>(textops::utf16_length(std::string_view(scenario.field).substr(0, at)));
    f.focus = f.anchor + textops::utf16_length(scenario.selected);
  });

  CommandServices services{.app = st.handle, .records = st.records, .clock = st.clock};
  services.unix_seconds = [] {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  };
  services.desktop = &st.sim.platform().desktop();
  services.pasteboard = &st.sim.platform().pasteboard();
  services.data_dir = st.data_dir;
  services.run_command_plan = [&st](CommandRunRequest r) { return st.run_format_plan(std::move(r)); };
  if (!scenario.replies.empty())
    services.run_write_command = [&](const WriteRequest& r) { return st.run_write(r, scenario.replies); };

  CommandCapture capture;
  capture.start_focus = textops::get_focused_element_role(st.sim.platform().desktop());
  if (!scenario.selected.empty()) capture.start_selection = textops::SelectionRead{textops::SelectionRead::Kind::Text, scenario.selected, std::nullopt, false};

  const auto waits_before = st.clock.sleeps().size();
  log::Capture lines(log::Level::debug);
  Outcome out;
  const auto t0 = std::chrono::steady_clock::now();
  out.result = run_spoken_command(services, capture, scenario.utterance, scenario.kind);
  out.elapsed = std::chrono::steady_clock::now() - t0;
  (void)textops::wait_for_detached_tasks(std::chrono::seconds(30));  // the clipboard's return
  const auto sleeps = st.clock.sleeps();
  out.fixed_waits = std::accumulate(sleeps.begin() + static_cast<std::ptrdiff_t>(waits_before), sleeps.end(),
                                    runtime::Clock::duration{});
  st.sim.state().desktop->edit([&](platform::SimDesktopState& s) {
    out.field = s.field_text(100);
    out.keys = s.key_log;
  });
  for (const auto& r : lines.records()) out.log.push_back(r.target + ": " + r.message);
  return out;
}

wire::OrderedJson outcome_json(const Outcome& outcome) {
  return {{"result", overlay::command_result_payload(outcome.result)},
          {"field", outcome.field},
          {"keys", outcome.keys},
          {"log", outcome.log},
          {"fixed_waits_ms", std::chrono::duration_cast<std::chrono::milliseconds>(outcome.fixed_waits).count()}};
}

}  // namespace vireth::command::sim
