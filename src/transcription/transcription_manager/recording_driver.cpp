// The recording driver: the slot's engine or a second session, the clean-up and the timing line.
#include "transcription/transcription_manager/recording_driver.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "transcription/session_switches/session_switches.h"
#include "transcription/transcript_filter/transcript_filter.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/engine_runs.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcription/transcription_manager/onnx_pass.h"
#include "transcription/whole_pass/whole_pass.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;
using Clock = std::chrono::steady_clock;

namespace {


std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string plain_quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out += (out.size() > 1 ? ", \"" : "\"") + log::escaped(item) + "\"";
  return out + "]";
}

// The pass over the recording with the session plan's cut flags and the model's facts.
whole_pass::WholePassInput pass_input(const settings::AppSettings& settings, const std::string& language,
                                      const NativeModel& model, std::span<const float> samples) {
  whole_pass::WholePassInput input;
  input.translate_to_english = settings.translate_to_english;
  input.custom_words = settings.custom_words;
  input.model_is_whisper = model.arch == "whisper";
  input.language = language;
  input.model_languages = model.capabilities.languages;
  input.model_translates = model.capabilities.translate != 0;
  input.samples = samples;
  input.w12_windows = actions::STORED_AUDIO_MODE.w12.load(std::memory_order_acquire);
  input.rolling_pieces = actions::STORED_AUDIO_MODE.pieces.load(std::memory_order_acquire);
  input.end_decode_span = actions::END_DECODE_TAIL.load(std::memory_order_acquire);
  input.dropout_repair = input.w12_windows ? actions::PUNCTUATION_REPAIR.load(std::memory_order_acquire)
                                           : actions::PIECES_PUNCTUATION_REPAIR.load(std::memory_order_acquire);
  return input;
}

struct PassText {
  std::string text;
  bool whisper = false;
  std::optional<std::string> backend;
};

// Step 7: the engine out of the slot, decoded by the whole-recording pass and given back.
std::expected<PassText, std::string> run_on_slot_engine(const TranscriptionManager& manager, LoadedEngine engine,
                                                       const std::string& model_id, const settings::AppSettings& settings,
                                                       const std::string& language, std::span<const float> samples) {
  auto* native = std::get_if<NativeEngine>(&engine);
  if (native == nullptr) {
    // The ONNX families take the language as selected and map it themselves.
    auto text = onnx_recording_pass(std::get<OnnxModel>(engine), samples, settings.selected_language,
                                    settings.translate_to_english);
    manager.return_engine(std::move(engine), model_id);
    if (!text) return std::unexpected(text.error());
    return PassText{std::move(*text), false, std::string("onnx")};
  }
  const NativeModel& model = *native->model;
  VIRETH_DEBUG(kLogTarget, "transcribe model '{}' on '{}': initial_prompt={}, translate={}, languages={}", model_id,
               model.backend, model.supports_initial_prompt, settings.translate_to_english,
               plain_quoted_list(model.capabilities.languages));
  auto input = pass_input(settings, language, model, samples);
  input.run = session_engine_run(native->session, input.model_is_whisper);
  auto text = whole_pass::whole_recording_pass(input);
  manager.return_engine(std::move(engine), model_id);
  if (!text) return std::unexpected(text.error());
  return PassText{std::move(*text), input.model_is_whisper, model.backend};
}

// Step 8: a second session on the loaded model while the live transcription holds the engine.
std::expected<PassText, std::string> run_on_second_session(const TranscriptionManager& manager, const std::string& model_id,
                                                          const settings::AppSettings& settings, const std::string& language,
                                                          std::span<const float> samples) {
  const auto native = manager.native_model();
  if (!native || !*native)
    return std::unexpected(std::string("Model failed to load after auto-load attempt. Please check your model settings."));
  const NativeModel& model = **native;
  auto& runs = manager.rolling_runs();
  runs.fetch_add(1);
  struct Counted {
    std::atomic<std::uint64_t>& runs;
    ~Counted() { runs.fetch_sub(1); }
  } counted{runs};
  VIRETH_INFO(kLogTarget,
              "Transcription engine is held elsewhere (live transcription); running on a second session of the loaded model");
  const bool whisper = native_run_options(model, settings, language).whisper_model;
  tb::SessionOptions options;
  options.n_threads = manager.context().decode_threads_for(model_id, model.backend);
  auto session = model.model.new_session(options);
  if (!session) return std::unexpected("Failed to open a second transcription session: " + session.error().text());
  auto input = pass_input(settings, language, model, samples);
  input.run = session_engine_run(*session, whisper);
  input.wait_for_live_stream = true;
  if (!input.w12_windows) input.dropout_repair = false;  // no re-decodes beside a live stream
  auto text = whole_pass::whole_recording_pass(input);
  if (!text) return std::unexpected(text.error());
  return PassText{std::move(*text), whisper, model.backend};
}

}  // namespace

std::expected<std::string, std::string> transcribe_with_stitching(const TranscriptionManager& manager,
                                                                  std::span<const float> samples,
                                                                  std::optional<RecordingPassCost>* cost) {
  const auto started = Clock::now();
  manager.touch_activity();
  VIRETH_DEBUG(kLogTarget, "Audio vector length: {}", samples.size());
  if (samples.empty()) {
    VIRETH_DEBUG(kLogTarget, "Empty audio vector");
    manager.unload_if_immediate("empty audio");
    return std::string();
  }
  while (!manager.wait_for_load(std::chrono::seconds(1))) {
  }
  {
    const auto native = manager.native_model();  // read first: the two locks are never held together
    const bool has_handle = native && *native;
    if (!manager.lock_engine()->has_value() && !has_handle)
      return std::unexpected(std::string("Model is not loaded for transcription."));
  }
  settings::AppSettings settings;
  if (auto* store = manager.context().store)
    if (auto read = store->get_settings()) settings = *read;
  const std::string model_id = manager.current_model().value_or(settings.selected_model);
  std::string language = settings.selected_language;
  if (const auto native = manager.native_model(); native && *native && manager.model_manager()->find_model(model_id)) {
    language = language_for(manager, settings, model_id, **native);
    if (language != settings.selected_language)
      VIRETH_DEBUG(kLogTarget, "Language intent '{}' resolved to '{}' for model '{}'", settings.selected_language, language,
                   model_id);
  }
  std::optional<LoadedEngine> engine;
  {
    auto slot = manager.lock_engine();
    engine = std::exchange(*slot, std::nullopt);
  }
  const auto pass_started = Clock::now();
  auto decoded = engine ? run_on_slot_engine(manager, std::move(*engine), model_id, settings, language, samples)
                        : run_on_second_session(manager, model_id, settings, language, samples);
  if (!decoded) return std::unexpected(decoded.error());
  if (cost)
    *cost = RecordingPassCost{model_id, decoded->backend,
                              std::chrono::duration<double>(Clock::now() - pass_started).count()};

  auto text = actions::filter_transcript(decoded->text, settings, decoded->whisper);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const double audio = static_cast<double>(samples.size()) / kSpeechSampleRate;
  VIRETH_INFO(kLogTarget, "Transcription completed in {:.2f}s for {:.2f}s of audio ({:.2f}x real-time){}", elapsed, audio,
              elapsed > 0 ? audio / elapsed : 0.0, settings.translate_to_english ? " (translated)" : "");
  if (text.empty()) {
    VIRETH_INFO(kLogTarget, "Transcription result is empty");
  } else {
    VIRETH_INFO(kLogTarget, "Transcription result: {} chars", code_points(text));
  }
  manager.unload_if_immediate("transcription");
  return text;
}

std::optional<std::string> live_speed_note(const engine_abort::DecodePaceMonitor& guard) {
  const auto summary = guard.summary();
  if (summary.notes.empty()) return std::nullopt;
  std::string joined;
  for (const auto& note : summary.notes) joined += (joined.empty() ? "" : "; ") + note;
  return fmt::format("{} (live speed x{:.2f} normal over {} decodes)", joined, summary.ratio, summary.decodes);
}

std::expected<std::string, std::string> redecode_task(std::vector<float> recording, TranscriptionManager manager,
                                                      whole_pass::DecodeProgressHook hook) {
  return whole_pass::with_decode_progress(std::move(hook), [&] { return transcribe_with_stitching(manager, recording); });
}

}  // namespace vireth::transcription
