// The application as the shortcut and dictation self-tests meet it, on the simulated desktop and
// the manual clock: a settings store with three bindings, key actions run at once on the calling
// thread, and a stand-in for the shortcut back end and the dictation pipeline behind it. A press
// of a binding's chord counts in the handler's press counters, starts or stops the recording, and
// a stopped dictation delivers what `pipeline` makes of the transcript override into the focused
// field (a list pasted with its HTML, as the pipeline sends one) and starts learning on it; a stopped Talk request runs `talk`.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/answer_card/card.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "dictation/mode_selection/mode_selection.h"
#include "learning/learn/decision.h"
#include "learning/learn/scripted_transcript.h"
#include "platform/sim.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/keys.h"
#include "text/markdown.h"

namespace vireth::learn_selftest::testing {

inline std::vector<std::string> printed_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class SelftestApp : public runtime::MainThread {
 public:
  // The three bindings on Command with a digit: keys the simulated editor does not type.
  explicit SelftestApp(const std::string& name)
      : root_(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()))),
        sim_(make_state(root_)),
        store_(settings::StoreContext{root_ / "store", {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr}),
        facts_(sim_.platform().machine(), "1.0.0"),
        handle_(store_, facts_) {
    EXPECT_TRUE(store_.load_settings_at_start().has_value());
    std::filesystem::create_directories(folder());
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
    set_binding("transcribe", "cmd+7");
    set_binding("command", "cmd+8");
    set_binding("cycle_mode", "cmd+9");
    host.platform = &sim_.platform();
    host.app = &handle_;
    host.clock = &clock;
    host.main_thread = this;
    host.key_forms = KeyForms::Simulated;
    host.is_recording = [this] { return recording; };
    host.cancel_current_operation = [this] {
      ++cancels;
      recording = false;
    };
    handle_.event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson&) -> wire::Status {
      if (event == "mode-selection-changed" && on_mode_change) on_mode_change();
      (void)window;
      return {};
    };
    learn::set_selftest_transcript(std::nullopt);
    answer_card::close_answer_card(handle_);
  }
  ~SelftestApp() override {
    learn::stop_learn_trace();
    answer_card::close_answer_card(handle_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void set_binding(const std::string& id, const std::string& chord) {
    ASSERT_TRUE(store_.update_settings([&](settings::AppSettings& s) {
      if (chord.empty()) s.bindings.erase(id);
      else s.bindings[id].current_binding = chord;
      return true;
    }));
  }
  void select(std::string_view mode) { ASSERT_TRUE(utils::set_selected_prompt(handle_, mode).has_value()); }
  std::optional<std::string> selected_mode() { return store_.get_settings()->post_process_selected_prompt_id; }
  void clear_selected_mode() {
    ASSERT_TRUE(store_.update_settings([](settings::AppSettings& s) {
      s.post_process_selected_prompt_id.reset();
      return true;
    }));
  }

  // An application in front with one text field.
  void put_in_front(std::int32_t pid, std::string app_id, std::string title, std::string text = "") {
    desktop().edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), platform::sim_text_app(pid, app_id, title, text)); });
  }
  std::string front_text() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.front() ? s.field_text(s.front()->pid) : std::string(); });
  }
  platform::SimDesktop& desktop() { return *sim_.state().desktop; }
  app::AppHandle& handle() { return handle_; }
  std::filesystem::path folder() const { return root_ / "work"; }

  // Runs the work at once; a press of a binding's chord goes to the stand-in back end.
  void post(std::function<void()> f) override {
    const auto before = log_size();
    f();
    const auto lines = desktop().edit([&](platform::SimDesktopState& s) {
      return std::vector<std::string>(s.key_log.begin() + static_cast<std::ptrdiff_t>(before), s.key_log.end());
    });
    const auto settings = store_.get_settings();
    for (const std::string id : {"transcribe", "command", "cycle_mode"}) {
      const auto it = settings->bindings.find(id);
      if (it == settings->bindings.end()) continue;
      const auto chord = parse_key_combo(it->second.current_binding);
      if (chord && lines == chord_lines(*chord)) return pressed(id);
    }
  }

  // What the tests steer.
  std::function<bool(const std::string& binding)> notices = [](const std::string&) { return true; };
  std::function<std::string(const std::string& text)> pipeline = [](const std::string& text) { return text; };
  std::function<void(const std::string& text)> talk = [](const std::string&) {};
  std::function<void()> on_mode_change;
  std::function<void(int insertions)> on_insertion;
  runtime::Clock::duration start_latency{};
  bool can_record = true;
  std::uint8_t watch = 1;

  // What happened.
  bool recording = false;
  int cancels = 0, insertions = 0;
  std::vector<std::string> talk_requests;
  std::vector<std::optional<std::string>> card_questions_at_talk;  // the card's question at each Talk start

  runtime::ManualClock clock;
  SelftestHost host;

 private:
  static platform::SimState make_state(const std::filesystem::path& root) {
    auto state = platform::sim_state_in(root / "sim");
    state.online_processors = 2;
    return state;
  }
  std::size_t log_size() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log.size(); });
  }
  // The key events a chord makes, on a desktop of their own.
  static std::vector<std::string> chord_lines(const KeyChord& chord) {
    platform::SimPlatform scratch{platform::sim_state_in("/nonexistent")};
    runtime::ManualClock clock;
    perform_key_action(scratch.platform(), KeyAction{.kind = KeyAction::Kind::Chord, .chord = chord}, KeyForms::Simulated, clock);
    return scratch.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
  }

  void pressed(const std::string& id) {
    if (!notices(id)) return;
    const std::size_t counter = id == "transcribe" ? 0 : id == "command" ? 1 : 2;
    if (id == "cycle_mode") {
      shortcut::SHORTCUT_PRESS_COUNTS[counter].fetch_add(1);
      const auto current = selected_mode();
      (void)utils::set_selected_prompt(handle_, current == "mode_raw" ? "mode_email" : "mode_raw");
      return;
    }
    shortcut::SHORTCUT_PRESS_COUNTS[counter].fetch_add(1);
    if (!recording) {
      if (!can_record) return;
      clock.advance(start_latency);
      if (id == "command") {
        auto& slot = answer_card::card_slot();
        std::lock_guard lock(slot.mutex);
        card_questions_at_talk.push_back(answer_card::card_is_live(slot.card) ? std::optional(slot.card->question) : std::nullopt);
      }
      recording = true;
      return;
    }
    recording = false;
    const auto text = learn::take_selftest_transcript();
    if (!text) return;
    if (id == "command") {
      talk_requests.push_back(*text);
      talk(*text);
      return;
    }
    deliver(pipeline(*text));
    ++insertions;
    static std::uint64_t next_dictation = 1000;  // never a number an earlier test's insertion had
    const auto dictation = next_dictation++;
    learn::note_latest_insertion(dictation);
    learn::update_learn_trace(dictation, [this](learn::LearnTrace& t) { t.watch = watch; });
    if (on_insertion) on_insertion(insertions);
  }

  // As the pipeline delivers a dictation: a list as plain text with its HTML, pasted; other text typed.
  void deliver(const std::string& text) {
    const std::string html = text::markdown_to_html(text);
    if (html.find("<ol>") == std::string::npos && html.find("<ul>") == std::string::npos) {
      (void)desktop().enter_text(text);
      return;
    }
    (void)desktop().write_pasteboard({platform::PasteboardItem{{{platform::kPlainTextType, text}, {platform::kHtmlType, html}}}});
    (void)desktop().key(platform::NamedKey::Command, platform::KeyAction::Press);
    (void)desktop().key(platform::RawKeyCode{9}, platform::KeyAction::Click);  // v
    (void)desktop().key(platform::NamedKey::Command, platform::KeyAction::Release);
  }

  std::filesystem::path root_;
  platform::SimPlatform sim_;
  settings::SettingsStore store_;
  machine_facts::ComputerFacts facts_;
  app::AppHandle handle_;
};

}  // namespace vireth::learn_selftest::testing
