// A whole dictation on the simulated computer: a microphone that plays speech made by espeak-ng,
// the trained speech model (or a seeded one while the tree has none), the recording,
// transcription and History managers, a focused text field, the main thread run by the test, and
// the coordinator that turns key presses into the dictation's start and stop.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "dictation/actions/action_map.h"
#include "dictation/actions/cancel.h"
#include "dictation/actions/dictation_app.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/editor_app.h"
#include "dictation/actions/session_records.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "transcription/session_switches/session_switches.h"
#include "audio/audio_toolkit/wav.h"
#include "core/machine_facts/machine_facts.h"
#include "core/runtime/clock.h"
#include "history/history_manager/queries.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "platform/sim.h"
#include "test_fixtures.h"
#include "textops/detached.h"
#include "transcription/transcription_coordinator/coordinator.h"

// The voice-activity model the recorder opens; installed by scripts/install-models.
#define VIRETH_DICTATION_NEEDS_VAD() \
  VIRETH_SKIP_WITHOUT_FIXTURE(vireth::test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx")

namespace vireth::dictation_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// espeak-ng speech at 16 kHz mono, made at run time, after 0.3 s of silence: a speaker starts a
// moment after pressing the key. Without dither (sox's is random), so that every run hears the
// same samples.
inline std::vector<float> speech(const fs::path& dir, const std::string& words, int rate = 150) {
  const auto wav = dir / "speech.wav";
  const std::string command = "espeak-ng -v en-us -s " + std::to_string(rate) + " --stdout '" + words +
                              "' | sox -D -t wav - -r 16000 -c 1 -b 16 " + wav.string() + " pad 0.3 0 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  auto read = audio::open_wav_reader(wav);
  if (!read) return {};
  return read->read_all().value_or(std::vector<float>{});
}

struct Rig : transcription::testing::TranscriptionEnv {
  std::shared_ptr<platform::SimAudio> mic;
  std::unique_ptr<platform::SimPlatform> sim;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> handle;
  std::unique_ptr<history::HistoryManager> history;
  runtime::LoopMainThread main;
  textops::KeySimulatorSlot slot;
  std::unique_ptr<clipboard::OutputApp> output;
  actions::DictationApp app;
  std::unique_ptr<dictionary::DictionaryManager> dictionary;
  std::unique_ptr<actions::EditorApp> editor;
  std::optional<coordinator::TranscriptionCoordinator> coord;
  std::vector<std::unique_ptr<actions::CoordinatorActions>> bound;
  std::mutex notices_mutex;
  std::vector<std::string> notices;
  std::string model_id;
  std::vector<std::weak_ptr<actions::DictationJob>> jobs_seen;  // by jobs_done

  static bool trained() { return !transcription::testing::trained_model().empty(); }

  // One member of the stored record as JSON text, which may hold what no record can (a negative
  // count, a number too large for its field).
  struct StoredValue {
    std::string key, json;
  };

  // `stored`: written into the store file over the default record before anything reads it.
  // `waits`: the clock of the dictation's own waits (the extra recording buffer, the paste delay,
  // the clipboard's restore).
  explicit Rig(bool with_model = true, int decode_threads = 0, const std::optional<StoredValue>& stored = std::nullopt,
               runtime::Clock& waits = runtime::steady_clock()) {
    if (stored) {
      auto record = wire::Json(settings::encode_stored(settings::get_default_settings()));
      record[stored->key] = "@";
      auto text = wire::Json{{"settings", record}}.dump();
      text.replace(text.find("\"@\""), 3, stored->json);
      model::testing::write_file(store.file(), text);
    }
    auto state = platform::sim_state_in(dir / "sim");
    state.user_data_dir = data;
    state.resources_dir = test_fixtures::source_dir() / "resources";
    mic = state.audio;
    platform::SimAudioDevice d;
    d.id = 1;
    d.name = "Desk Microphone";
    d.default_config = platform::StreamConfig{16000, 1, platform::SampleFormat::F32, std::nullopt};
    d.ranges = std::vector<platform::ConfigRange>{{1, 16000, 48000, platform::SampleFormat::F32, std::nullopt}};
    d.block_frames = 480;
    mic->add_device(d);
    mic->set_default_input(1);
    mic->set_speed(4);
    sim = std::make_unique<platform::SimPlatform>(state);
    app_nap::set_activity_service(&sim->platform().activity());
    sim->state().desktop->edit([](platform::SimDesktopState& s) {
      s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Notes"));
    });

    if (with_model) model_id = add_model("trained");
    update([&](settings::AppSettings& s) {
      s.selected_model = model_id;
      s.audio_feedback = false;
      s.extra_recording_buffer_ms = 0;
    });
    facts = std::make_unique<machine_facts::ComputerFacts>(sim->platform().machine(), "0.1.0");
    handle = std::make_unique<app::AppHandle>(store, *facts);
    auto c = context_base();
    c.prefers_cpu_fallback = [](std::string_view) { return actions::CPU_FALLBACK.load(); };
    if (decode_threads > 0) c.decode_threads_for = [decode_threads](std::string_view, std::string_view) { return decode_threads; };
    make(std::move(c));
    history = std::make_unique<history::HistoryManager>(
        history::HistoryPaths{data / "history.db", data / "recordings", data / "recovery"}, store, bus);
    EXPECT_TRUE(history->init_database().has_value());
    slot.keyboard = &sim->platform().keyboard();
    output = std::make_unique<clipboard::OutputApp>(*handle, sim->platform(), slot);
    output->clock = &waits;

    app.app = handle.get();
    app.platform = &sim->platform();
    app.events = &bus;
    app.runtime = &rt;
    app.main_thread = &main;
    app.output = output.get();
    app.transcription = *manager;
    app.models = models_manager;
    app.history = history.get();
    app.recording = audio::AudioRecordingManager::create(*handle, sim->platform(), manager->stream_control(),
                                                          {.clock = &waits});
    app.overlay_notice = [this](std::string_view kind) {
      std::lock_guard lock(notices_mutex);
      notices.emplace_back(kind);
    };
    app.mode_toast = [this](std::string_view mode, std::optional<std::uint64_t>, std::chrono::milliseconds shown) {
      std::lock_guard lock(notices_mutex);
      notices.push_back("toast:" + std::string(mode) + ":" + std::to_string(shown.count()));
    };
    actions::connect_cancel(app);

    coordinator::CoordinatorServices services;
    for (const char* id : {"transcribe", "command"})
      bound.push_back(std::make_unique<actions::CoordinatorActions>(app, actions::ACTION_MAP().at(id)));
    services.find_action = [this](std::string_view id) -> coordinator::ShortcutAction* {
      if (id == "transcribe") return bound[0].get();
      if (id == "command") return bound[1].get();
      return nullptr;
    };
    services.is_recording = [this] { return std::optional<bool>(app.recording->is_recording()); };
    auto made = coordinator::TranscriptionCoordinator::create(services);
    EXPECT_TRUE(made.has_value());
    coord.emplace(std::move(*made));
    app.coordinator = &*coord;
  }

  // The personal dictionary over the rig's history database, reached through the editor pass.
  dictionary::DictionaryManager& use_dictionary() {
    dictionary = std::make_unique<dictionary::DictionaryManager>(history->paths().database);
    editor = std::make_unique<actions::EditorApp>(*handle, rt);
    editor->dictionary = dictionary.get();
    editor->locale = &sim->platform().locale();
    app.editor = editor.get();
    return *dictionary;
  }

  ~Rig() {
    coord.reset();
    EXPECT_TRUE(textops::wait_for_detached_tasks(5s));
  }

  std::vector<std::string> notices_seen() {
    std::lock_guard lock(notices_mutex);
    return notices;
  }
  std::string field() {
    return sim->state().desktop->edit([](platform::SimDesktopState& s) { return s.field_text(100); });
  }

  void press() { coord->send("transcribe", "test", true, true); }
  void release() { coord->send("transcribe", "test", false, true); }

  // Runs the main thread until `done` holds or `limit` passes.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      main.run_for(10ms);
    }
    return true;
  }
  bool recording_started() {
    return run_until([&] { return app.recording->is_recording(); }, 10s);
  }
  // Plays `samples` into the running recording, then `stop`s it with the microphone hushed: from
  // the last sample on, the device goes on calling back at its pace with blocks that hold no
  // audio until the recording has ended, so the recording holds the same audio however long the
  // stop takes to reach the recorder, and the recorder's stop ends at the next block. (With the
  // silence of a slow build's longer stop after them, the small model can hear the words
  // differently.)
  void play_then_stop(const std::vector<float>& samples, const std::function<void()>& stop) {
    mic->play_into(1, samples);
    EXPECT_TRUE(mic->wait_until_played(1, 60s));
    mic->set_hushed(1, true);
    stop();
    EXPECT_TRUE(run_until([&] { return !app.recording->is_recording(); }, 60s)) << "the recording did not end";
    mic->set_hushed(1, false);
  }
  // One push-to-talk dictation of `samples`; waits until its job list is empty again.
  void dictate(const std::vector<float>& samples) {
    press();
    ASSERT_TRUE(recording_started());
    play_then_stop(samples, [this] { release(); });
  }
  // History rows, newest first.
  std::vector<history::HistoryEntry> rows() {
    auto page = history::load_history_page(history->paths().database, history::HistoryPageRequest{});
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  }
  bool logged(log::Level level, std::string_view message) const {
    return logs.contains(level, actions::kLogTarget, message);
  }
  bool logged_starting(log::Level level, std::string_view prefix) const {
    for (const auto& r : logs.records(actions::kLogTarget))
      if (r.level == level && r.message.starts_with(prefix)) return true;
    return false;
  }
};

// A clock for a dictation's own waits that moves at once: the paste delay and the clipboard's
// restore a second after the paste end as soon as they begin.
struct InstantWaits {
  runtime::ManualClock waits;
};

// A rig whose dictations' waits run on an InstantWaits clock, for tests that look at what the
// waits lead to rather than at how long they take. The clock is a base, so it is made before the
// rig and outlives the restores still pending when the rig ends (which the rig waits for).
struct InstantRig : InstantWaits, Rig {
  explicit InstantRig(bool with_model = true) : Rig(with_model, 0, std::nullopt, waits) {}
};

// The recording has ended, no dictation job is open, and every job seen open has been let go:
// the dictation's task holds its job to its very end, so the rig may go once this holds.
inline bool jobs_done(Rig& rig) {
  const auto open = actions::open_dictation_jobs();
  for (const auto& job : open) {
    const auto same = [&job](const auto& seen) { return !seen.owner_before(job) && !job.owner_before(seen); };
    if (std::none_of(rig.jobs_seen.begin(), rig.jobs_seen.end(), same)) rig.jobs_seen.push_back(job);
  }
  std::erase_if(rig.jobs_seen, [](const auto& job) { return job.expired(); });
  return rig.app.recording && !rig.app.recording->is_recording() && open.empty() && rig.jobs_seen.empty();
}

}  // namespace vireth::dictation_testing
