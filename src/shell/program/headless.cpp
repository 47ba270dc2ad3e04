// The headless command-line modes.
#include "shell/program/headless.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "transcription/transcript_filter/transcript_filter.h"
#include "audio/audio_toolkit/wav.h"
#include "core/decode_config/decode_config.h"
#include "audio/engine_abort/engine_abort.h"
#include "shell/program/replay.h"
#include "shell/program/self_test_start.h"
#include "startup/self_test/hosts.h"
#include "core/logging/log.h"
#include "models/model_manager/recording_file.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/name_check/capture.h"
#include "transcription/name_check/name_list.h"
#include "audio/segmenter/segmenter.h"
#include "core/strings/strings.h"
#include "transcription/whole_pass/whole_pass.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::shell {
namespace {

namespace tb = transcribe::binding;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point since) {
  const auto d = Clock::now() - since;
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::optional<std::string> bound_backend(const transcription::TranscriptionManager& manager) {
  auto slot = manager.lock_engine();
  if (!slot->has_value()) return std::nullopt;
  if (std::holds_alternative<transcription::OnnxModel>(**slot)) return std::string("onnx");
  const auto& native = std::get<transcription::NativeEngine>(**slot);
  if (!native.model) return std::nullopt;
  return native.model->backend;
}

bool engine_is_ready(const transcription::TranscriptionManager& manager) {
  return manager.lock_engine()->has_value() || manager.is_loading();
}

struct StreamStats {
  double audio_seconds = 0;
  double compute_seconds = 0;
};

std::expected<std::pair<std::string, StreamStats>, std::string> run_stream_pass(
    const transcription::TranscriptionManager& manager, std::span<const float> samples) {
  (void)manager.take_pending_slot();
  manager.start_stream();
  for (std::size_t i = 0; i < samples.size(); i += 480)
    manager.stream_control()->feed(samples.subspan(i, std::min<std::size_t>(480, samples.size() - i)));
  auto sender = manager.stream_control()->take_input();
  std::optional<std::string> text;
  if (sender) {
    auto reply = std::make_shared<runtime::Channel<std::optional<std::string>>>();
    if (sender->send(transcription::StreamFinalize{reply})) {
      sender.reset();
      auto got = reply->receive_for(whole_pass::decode_timeout(static_cast<double>(samples.size()) / 16000.0));
      if (auto* value = std::get_if<std::optional<std::string>>(&got)) text = *value;
    }
  }
  if (!text) return std::unexpected(std::string("the stream produced no result (the model may not support streaming)"));
  StreamStats stats;
  if (auto record = manager.take_pending_slot()) stats = {record->streamed_seconds, record->compute_seconds};
  return std::pair{*text, stats};
}

// The abort test's pass: the decode, its time and a progress line on standard error.
std::pair<std::expected<std::string, std::string>, std::uint64_t> abort_test_pass(
    const transcription::TranscriptionManager& manager, std::span<const float> samples, std::string_view label) {
  const std::vector<float> copy(samples.begin(), samples.end());
  const auto t0 = Clock::now();
  auto result = transcription::transcribe_with_stitching(manager, copy);
  const auto ms = elapsed_ms(t0);
  err(fmt::format("abort test: {} {} ms: {}\n", label, ms,
                  result ? fmt::format("Ok({:?})", *result) : fmt::format("Err({:?})", result.error())));
  return {std::move(result), ms};
}

int run_abort_test(const transcription::TranscriptionManager& manager, std::span<const float> samples, double secs) {
  auto [clean, clean_ms] = abort_test_pass(manager, samples, "clean");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  engine_abort::set_thread_abort_flag(flag);
  // A delay beyond a day is held at a day: the decode has long finished by then.
  const double delay = std::isfinite(secs) && secs > 0 ? std::min(secs, 86400.0) : 0.0;
  std::thread timer([flag, delay] {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    flag->store(true);
  });
  auto [aborted, aborted_ms] = abort_test_pass(manager, samples, "aborted");
  timer.join();
  engine_abort::set_thread_abort_flag(nullptr);
  auto [again, again_ms] = abort_test_pass(manager, samples, "again");
  const bool again_equals_clean = clean && again && *clean == *again;
  Json line = {
      {"abort_after_s", secs},
      {"aborted_ms", aborted_ms},
      {"aborted_result", aborted ? fmt::format("text ({} chars)", aborted->size()) : "error: " + aborted.error()},
      {"again_equals_clean", again_equals_clean},
      {"again_ms", again_ms},
      {"audio_secs", static_cast<double>(samples.size()) / 16000.0},
      {"backend", optional_text(bound_backend(manager))},
      {"clean_ms", clean_ms},
      {"clean_ok", clean.has_value()},
  };
  out(wire::json_text(line) + "\n");
  return !aborted && again_equals_clean ? 0 : 1;
}

}  // namespace

void set_evaluation_switches(const cli::CliArgs& a) {
  actions::publish_stored_audio_mode(a.windows_stored, a.pieces_stored);
  actions::END_DECODE_TAIL.store(a.end_pad ? window_join::kEndDecodeSpan : 0);
  actions::PUNCTUATION_REPAIR.store(a.repair_endings);
  actions::PIECES_PUNCTUATION_REPAIR.store(a.repair_endings);
}

std::optional<SegmenterConfig> segmenter_config_from(const cli::CliArgs& a) {
  if (!a.seg_soft_max && !a.seg_floor_db) return std::nullopt;
  SegmenterConfig config;
  config.quiet_margin_db = a.seg_floor_db;
  if (a.seg_soft_max) {
    const double soft = *a.seg_soft_max * 16000.0;
    config.max_samples = !(soft > 0) ? 0 : soft >= 1.8e19 ? SIZE_MAX : static_cast<std::size_t>(soft);
    const double min = static_cast<double>(config.max_samples) - 32000.0;
    config.min_samples = static_cast<std::size_t>(std::clamp(min, 16000.0, 64000.0));
  }
  return config;
}

std::string device_listing(const std::vector<tb::BackendDevice>& devices) {
  if (devices.empty()) return "No transcribe compute devices registered.\n";
  std::string text = "transcribe compute devices:\n";
  for (const auto& d : devices)
    text += fmt::format("  index={} kind={} name={} vram={}MB\n", d.index, d.kind, d.description.empty() ? d.name : d.description,
                        d.memory_total >> 20);
  return text;
}

std::string model_listing(const std::vector<model::ModelInfo>& models) {
  if (models.empty()) return "No models available.\n";
  std::size_t width = 0;
  for (const auto& m : models) width = std::max(width, m.id.size());
  std::string text = "Available models (\u2713 = installed):\n";
  for (const auto& m : models)
    text += fmt::format("  {}  {:<{}}  {}{}\n", m.is_downloaded ? "\u2713" : " ", m.id, width, m.name,
                        m.is_recommended ? "  [recommended]" : "");
  return text;
}

std::expected<std::vector<float>, WavFailure> read_checked_wav(const std::string& path) {
  {
    auto reader = audio::open_wav_reader(path);
    if (!reader) return std::unexpected(WavFailure{fmt::format("error: cannot open {}: {}", path, reader.error())});
    const auto& spec = reader->spec();
    const bool is_float = spec.sample_format == audio::WavSampleFormat::Float;
    if (spec.sample_rate != 16000 || spec.channels != 1 || spec.bits_per_sample != 16 || is_float)
      return std::unexpected(WavFailure{fmt::format("error: expected 16 kHz mono 16-bit PCM WAV, got {} Hz / {} ch / {}-bit {}",
                                                    spec.sample_rate, spec.channels, spec.bits_per_sample,
                                                    is_float ? "Float" : "Int")});
  }
  auto samples = model::read_wav_samples(path);
  if (!samples) return std::unexpected(WavFailure{fmt::format("error: failed to read {}: {}", path, samples.error())});
  return std::move(*samples);
}

std::vector<std::string> parse_names_file(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = strings::trim(line.substr(0, line.find('|')));
    if (line.empty() || line.front() == '#') continue;
    names.emplace_back(line);
  }
  return names;
}

// The speed table of the model: it stays the selected model; the table goes to standard output,
// its summary to standard error. Nothing else is stored.
int run_speed_table(App& app, const std::string& model_id, std::span<const float> samples) {
  if (auto saved = app.store->update_settings([&](settings::AppSettings& s) {
        s.selected_model = model_id;
        return true;
      });
      !saved) {
    VIRETH_WARN(kLogTarget, "Speed table: the selected model was not saved: {}", saved.error());
  }
  const auto online = app.facts->online_processors();
  const auto physical = app.facts->physical_cpu_count();
  const auto cap = decode_thread_cap(app);
  const auto default_count = self_test::default_thread_count(online);
  const auto today = std::min(cap, static_cast<std::int32_t>(default_count));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  self_test::HeadlessSpeedTestHost host(self_test::HostServices{app.store.get(), &*app.transcription, app.facts.get(), cap});
  const auto threads = self_test::thread_candidates(physical, online, default_count, cap);
  const auto table = self_test::run_speed_selftest(host, samples, now.count(), threads, today);
  if (!table) {
    err("error: no speed table\n");
    return 1;
  }
  std::string line;
  try {
    line = self_test::write_speed_table(*table).dump();
  } catch (const std::exception&) {
    line.clear();
  }
  out(line + "\n");
  err(fmt::format("speed table: {}\n", decode_config::describe_decode_costs(*table)));
  return 0;
}

int run_cli_mode(App& app) {
  const auto period = actions::bump_session_counter();  // every return ends it
  actions::CLI_RUN_ACTIVE.store(true);
  const auto& a = app.args();
  if (a.list_devices) {
    out(device_listing(tb::backend_devices()));
    if (!a.transcribe_file) return 0;
  }
  if (a.list_models) {
    const auto models = app.models->list_models();
    if (a.json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& m : models) list.push_back(model::to_json(m));
      try {
        out(wire::json_text(list, 2) + "\n");
      } catch (const std::exception& e) {
        err(fmt::format("error: failed to serialize models: {}\n", e.what()));
        return 1;
      }
    } else {
      out(model_listing(models));
    }
    if (!a.transcribe_file) return 0;
  }
  if (!a.transcribe_file) return 0;

  const auto& path = *a.transcribe_file;
  auto samples = read_checked_wav(path);
  if (!samples) {
    err(samples.error().message + "\n");
    return 2;
  }
  const double audio_secs = static_cast<double>(samples->size()) / 16000.0;
  const std::string model_id = a.model ? *a.model : app.settings().selected_model;
  if (model_id.empty()) {
    err("error: no model selected (pass --model or pick one in the app)\n");
    return 2;
  }
  const std::string device = a.device_index ? fmt::format("index {}", *a.device_index) : std::string("settings");
  std::optional<std::uint32_t> device_index;
  if (a.device_index) device_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(*a.device_index, UINT32_MAX));
  auto& manager = *app.transcription;
  const auto load_start = Clock::now();
  if (auto loaded = manager.load_model(model_id, device_index); !loaded) {
    err(fmt::format("error: load_model('{}') failed: {}\n", model_id, loaded.error()));
    return 1;
  }
  const auto load_ms = elapsed_ms(load_start);
  const auto backend = bound_backend(manager);

  set_evaluation_switches(a);
  if (auto config = segmenter_config_from(a)) (void)set_segmenter_config(*config);
  if (a.names) {
    std::ifstream file(*a.names, std::ios::binary);
    std::stringstream text;
    if (file) text << file.rdbuf();
    if (!file || file.bad()) {
      err(fmt::format("error: cannot read {}: {}\n", *a.names, std::strerror(errno)));
      return 2;
    }
    auto list = std::make_shared<name_check::NameList>();
    for (const auto& name : parse_names_file(text.str())) list->entries.push_back(name_check::make_name_entry(name));
    name_check::set_name_list(std::move(list));
  }
  if (a.no_name_check) name_check::set_name_check_enabled(false);

  if (a.abort_test) return run_abort_test(manager, *samples, *a.abort_test);
  if (a.replay) return run_replay(app, manager, model_id, *samples, *a.replay);
  if (a.speed_table) return run_speed_table(app, model_id, *samples);

  const std::uint64_t runs = std::max<std::uint64_t>(a.repeat.value_or(1), 1);
  std::vector<std::uint64_t> times;
  std::string text;
  StreamStats stats;
  std::string label;
  for (std::uint64_t r = 1; r <= runs; ++r) {
    if (!engine_is_ready(manager)) {
      if (auto loaded = manager.load_model(model_id, device_index); !loaded) {
        err(fmt::format("error: reload before run {} failed: {}\n", r, loaded.error()));
        return 1;
      }
    }
    const auto t0 = Clock::now();
    std::expected<std::string, std::string> result;
    if (a.stream) {
      label = "stream";
      auto streamed = run_stream_pass(manager, *samples);
      if (streamed) {
        stats = streamed->second;
        result = streamed->first;
      } else {
        result = std::unexpected(streamed.error());
      }
    } else if (a.pieces || a.windows || a.c_windows) {
      label = a.pieces ? "pieces" : a.windows ? "windows" : "c-windows";
      auto rolled = rolling_pass(app, manager, model_id, *samples, a.pieces ? RollingKind::Pieces : RollingKind::Windows, false,
                                 stop_plans_from(a));
      if (rolled) result = std::move(rolled->text);
      else result = std::unexpected(rolled.error());
    } else {
      label = a.windows_stored ? "windows-stored" : a.pieces_stored ? "pieces-stored" : "batch";
      result = transcription::transcribe_with_stitching(manager, std::vector<float>(*samples));
    }
    if (!result) {
      err(fmt::format("error: transcribe failed: {}\n", result.error()));
      return 1;
    }
    times.push_back(elapsed_ms(t0));
    text = std::move(*result);
  }
  const auto best = *std::min_element(times.begin(), times.end());
  double rtf = 0;
  if (a.stream && stats.compute_seconds > 0) rtf = audio_secs / stats.compute_seconds;
  else if (best > 0) rtf = audio_secs / (static_cast<double>(best) / 1000.0);

  if (a.json) {
    Json line = {{"audio_secs", audio_secs}, {"best_ms", best},       {"bound_backend", optional_text(backend)},
                 {"load_ms", load_ms},       {"model", model_id},     {"path", label},
                 {"requested_device", device}, {"rtf", rtf},          {"text", text},
                 {"transcribe_ms", times}};
    out(wire::json_text(line) + "\n");
  } else {
    out(fmt::format("model={} device={} backend={} path={} audio={:.2f}s load={}ms best={}ms rtf={:.2f}x\n", model_id, device,
                    backend.value_or("?"), label, audio_secs, load_ms, best, rtf));
    out(fmt::format("text: {}\n", text));
  }
  return 0;
}

void run_headless(App& app) {
  int code = run_cli_mode(app);
  if (app.transcription) app.transcription->unload_model();
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace vireth::shell
