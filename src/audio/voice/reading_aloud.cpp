// The read-aloud controller and the stop every stop path calls.
#include "audio/voice/reading_aloud.h"

#include <array>
#include <mutex>
#include <thread>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/text/reading_text.h"
#include "core/app/app_handle.h"
#include "core/logging/log.h"

namespace vireth::voice {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 3> kOutcomeNames = {"english_only", "not_installed", "failed"};
constexpr std::array<std::string_view, 4> kStateNames = {"idle", "preparing", "speaking", "paused"};
constexpr std::array<std::string_view, 3> kVoiceWindows = {"answer_card", "main", "recording_overlay"};
constexpr auto kReplyWait = 3s;
constexpr auto kBackToIdle = 5s;

std::once_flag overlay_once;
ReadAloudOverlayHooks overlay_hooks;  // written once under overlay_once
std::atomic<bool> overlay_installed{false};

std::mutex services_mutex;
ReadAloudServices services;  // guarded by services_mutex

ReadAloudServices current_services() {
  std::lock_guard lock(services_mutex);
  return services;
}

bool ask(const std::function<bool()>& f) { return f && f(); }

runtime::Clock& clock_of(const ReadAloudServices& s) { return s.clock ? *s.clock : runtime::steady_clock(); }

const ReadAloudOverlayHooks* hooks() {
  return overlay_installed.load(std::memory_order_acquire) ? &overlay_hooks : nullptr;
}

void overlay_step(const app::AppHandle& app, std::optional<std::uint64_t> card_id, VoiceState state) {
  const auto* h = hooks();
  if (card_id || !h) return;
  if ((state == VoiceState::preparing || state == VoiceState::speaking) && h->show) h->show(app);
  if (state == VoiceState::idle && h->hide) h->hide(app);
}

// The cancel shortcut stays while anything else still needs it.
void release_shortcut_when_unused(const app::AppHandle& app, const ReadAloudServices& s) {
  if (recording_in_progress(app)) return;
  if (ask(s.answer_card_active) && !ask(s.answer_card_minimised)) return;
  if (ask(s.ai_request_in_flight) || ask(s.page_reading)) return;
  if (PLAYBACK_STATE.load(std::memory_order_acquire) != kPlaybackIdle) return;
  if (s.unregister_cancel_shortcut) s.unregister_cancel_shortcut();
}

// The voice name the setting picks and its British flag.
const NaturalVoice& chosen_voice(std::string_view choice) {
  for (const auto& v : NATURAL_VOICES)
    if (v.name == choice) return v;
  return NATURAL_VOICES[0];
}

}  // namespace

std::string_view outcome_name(ReadAloudOutcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }

void install_read_aloud_overlay_hooks(ReadAloudOverlayHooks hooks_in) {
  std::call_once(overlay_once, [&] {
    overlay_hooks = std::move(hooks_in);
    overlay_installed.store(true, std::memory_order_release);
  });
}

void install_read_aloud_services(ReadAloudServices s) {
  std::lock_guard lock(services_mutex);
  services = std::move(s);
}

const ReadAloudOverlayHooks* read_aloud_overlay_hooks() { return hooks(); }

ReadAloudServices read_aloud_services() { return current_services(); }

wire::OrderedJson voice_natural_info() {
  wire::OrderedJson info = wire::OrderedJson::object();
  const auto folder = voice_model_dir(current_services().resource_folder);
  const auto problem = natural_voice_problem(folder);
  info["status"] = problem ? "not_installed" : "ready";
  // A folder without any of the voice's files is a voice not installed, not a damaged one.
  info["problem"] = problem && any_voice_file(folder) ? wire::OrderedJson(*problem) : wire::OrderedJson();
  const auto ms = FIRST_PIECE_MS.load();
  info["first_sound_ms"] = ms == 0 ? wire::OrderedJson() : wire::OrderedJson(ms);
  info["default_voice"] = NATURAL_VOICES[0].name;
  wire::OrderedJson voices = wire::OrderedJson::array();
  for (const auto& v : NATURAL_VOICES) voices.push_back(v.name);
  info["voices"] = std::move(voices);
  return info;
}

bool recording_in_progress(const app::AppHandle& app) { return app.is_recording && app.is_recording(); }

bool answer_card_minimised() { return ask(current_services().answer_card_minimised); }

void emit_voice_state(const app::AppHandle& app, std::string_view state, std::optional<std::uint64_t> card_id) {
  wire::OrderedJson payload = wire::OrderedJson::object();
  payload["state"] = state;
  if (card_id) payload["id"] = *card_id;
  payload["source"] = card_id ? "card" : "read_aloud";
  for (const auto window : kVoiceWindows) (void)app.emit_to(window, "voice-state", payload);
}

void finish_read_aloud(const app::AppHandle& app, std::optional<std::uint64_t> card_id, ReadAloudOutcome outcome) {
  emit_voice_state(app, outcome_name(outcome), card_id);
  const auto* h = hooks();
  if (card_id || !h) return;
  if (h->show) h->show(app);
  const std::uint64_t kept = VOICE_STATE_COUNTER.fetch_add(1) + 1;
  runtime::Clock* clock = &clock_of(current_services());
  std::thread([&app, h, kept, clock] {
    clock->sleep_for(kBackToIdle);
    if (VOICE_STATE_COUNTER.load() != kept || PLAYBACK_STATE.load(std::memory_order_acquire) != kPlaybackIdle) return;
    emit_voice_state(app, "idle", std::nullopt);
    if (h->hide) h->hide(app);
  }).detach();
}

void handle_voice_event(const app::AppHandle& app, std::optional<std::uint64_t> card_id, const VoiceEvent& event) {
  if (const auto* e = std::get_if<VoiceStateEvent>(&event)) {
    const auto s = current_services();
    emit_voice_state(app, kStateNames[static_cast<std::size_t>(e->state)], e->source);
    if (e->state != VoiceState::idle) VOICE_STATE_COUNTER.fetch_add(1);
    if (e->state == VoiceState::preparing || e->state == VoiceState::speaking) {
      if (s.register_cancel_shortcut) s.register_cancel_shortcut();
    }
    if (e->state == VoiceState::idle) release_shortcut_when_unused(app, s);
    if (e->state != VoiceState::paused) overlay_step(app, card_id, e->state);
  } else if (const auto* r = std::get_if<VoiceReadingEvent>(&event)) {
    VIRETH_INFO(kVoiceTarget, "Voice: reading {} pieces ({} chars) with {}", r->pieces, r->chars, r->voice);
  } else if (const auto* f = std::get_if<VoiceFirstSoundEvent>(&event)) {
    VIRETH_INFO(kVoiceTarget, "Voice: first sound after {} ms", f->ms);
  } else if (const auto* failed = std::get_if<VoiceFailedEvent>(&event)) {
    VIRETH_WARN(kVoiceTarget, "Voice: could not read ({})", failed->reason);
    if (failed->reason != "recording") finish_read_aloud(app, card_id, ReadAloudOutcome::failed);
  }
}

bool start_read_aloud(const app::AppHandle& app, std::optional<std::uint64_t> card_id, std::string_view text) {
  const std::string cleaned = prepare_reading_text(text);
  std::vector<std::string> pieces = split_reading_pieces(cleaned);
  if (pieces.empty()) return false;
  const auto s = current_services();
  const auto folder = voice_model_dir(s.resource_folder);
  const bool installed = natural_voice_installed(folder);
  std::optional<ReadAloudOutcome> outcome;
  if (!text_is_english(cleaned)) outcome = ReadAloudOutcome::english_only;
  else if (!installed) outcome = ReadAloudOutcome::not_installed;
  if (outcome) {
    VIRETH_INFO(kVoiceTarget, "Voice: not read ({})", outcome_name(*outcome));
    finish_read_aloud(app, card_id, *outcome);
    return false;
  }

  const auto settings = app.store().get_settings();
  const NaturalVoice& voice = chosen_voice(settings ? std::string_view(settings->voice_choice) : std::string_view());
  std::string lexicon;
  if (s.resource_folder) {
    if (const auto base = s.resource_folder()) lexicon = (*base / kLexiconPath).string();
  }

  ReadingJob job;
  job.source = card_id;
  job.model_folder = folder->string();
  job.pieces = std::move(pieces);
  job.lexicon_path = std::move(lexicon);
  job.voice = voice.name;
  job.british = voice.british;
  // A copy of the handle's recording test: the synthesis thread may outlive this reading.
  job.stop_check = [is_recording = app.is_recording] { return is_recording && is_recording(); };
  job.on_event = std::make_shared<std::function<void(const VoiceEvent&)>>(
      [&app, card_id](const VoiceEvent& e) { handle_voice_event(app, card_id, e); });
  job.reading = READING_COUNTER.fetch_add(1) + 1;
  auto reply = runtime::make_channel<bool>();
  job.reply = reply;

  const auto sender = voice_worker_sender();
  if (!sender || !sender->send(WorkerSpeak{std::move(job)})) return false;
  auto answer = reply->receive_for(clock_of(s), kReplyWait);
  if (const bool* started = std::get_if<bool>(&answer)) return *started;
  return true;  // no answer in time: the reading goes on
}

bool preload_voice_for_question() {
  const auto s = current_services();
  const auto folder = voice_model_dir(s.resource_folder);
  if (!natural_voice_installed(folder)) return false;
  const auto base = s.resource_folder();
  const std::string lexicon = base ? (*base / kLexiconPath).string() : std::string();
  const VoiceEngineEnv env = installed_voice_engine();
  return start_voice_thread("vireth-voice-preload", [lexicon, model = folder->string(), env] {
    preload_voice_for_talk(lexicon, model, [] {
      if (const auto worker = voice_worker_sender()) worker->send(WorkerWake{});
    }, env.facts, env.clock);
  });
}

bool warm_voice_lexicon() {
  const auto s = current_services();
  if (!s.resource_folder) return false;
  const auto base = s.resource_folder();
  if (!base) return false;
  return start_voice_thread("vireth-voice-warm", [lexicon = *base / kLexiconPath] { load_lexicon(lexicon); });
}

void stop_reading_aloud() {
  READING_COUNTER.fetch_add(1);
  if (const auto worker = existing_voice_worker()) worker->send(WorkerStop{});
}

bool reading_aloud_active() { return PLAYBACK_STATE.load(std::memory_order_acquire) != kPlaybackIdle; }

}  // namespace vireth::voice
