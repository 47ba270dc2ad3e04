// The pre-warm pass (see prewarm.h).
#include "startup/self_test/prewarm.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_toolkit/wav.h"
#include "audio/engine_abort/self_test_registry.h"
#include "core/logging/log.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "models/model_manager/recording_file.h"
#include "models/ollama_manager/speed_test_running.h"

namespace vireth::self_test {
namespace {

using Seconds = std::chrono::duration<double>;

std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

// Raised from the end of the quiet wait to the end of the pass.
class PrewarmRunning {
 public:
  PrewarmRunning() { selftest::speed_prewarm_running.store(true); }
  ~PrewarmRunning() { selftest::speed_prewarm_running.store(false); }
  PrewarmRunning(const PrewarmRunning&) = delete;
  PrewarmRunning& operator=(const PrewarmRunning&) = delete;
};

bool recording_live(const PrewarmContext& c) {
  return (c.is_recording && c.is_recording()) || app_nap::dictation_activity().count > 0;
}

runtime::Clock& clock_of(const PrewarmContext& c) { return *c.services.clock; }

// Waits until nothing records and no dictation has run for the quiet time.
void quiet_wait(const PrewarmContext& c) {
  const auto quiet = [&] {
    if (c.is_recording && c.is_recording()) return false;
    const auto since = app_nap::since_last_dictation();
    return since && *since >= kQuietAfterDictation;
  };
  if (quiet()) return;
  VIRETH_INFO(kLogTarget, "Pre-warm and speed self-test: waiting until no dictation has run for {} s",
              std::chrono::duration_cast<std::chrono::seconds>(kQuietAfterDictation).count());
  while (!quiet()) clock_of(c).sleep_for(kQuietPoll);
}

// What the pass found due and where it stands.
struct Plan {
  settings::AppSettings settings;
  std::int64_t now = 0;
  bool speed_due = true;
  bool table_due = true;
  bool on_battery = false;
  bool first_run_done = false;
  bool measure = false;
  bool table = false;
};

Plan decide(const PrewarmContext& c, settings::AppSettings settings) {
  Plan p;
  p.settings = std::move(settings);
  p.now = c.unix_now ? c.unix_now() : 0;
  const auto& id = p.settings.selected_model;
  const auto fingerprint = c.services.facts != nullptr ? c.services.facts->machine_key() : std::string();
  const auto& speeds = p.settings.measured_speeds;
  const auto speed = std::find_if(speeds.rbegin(), speeds.rend(), [&](const auto& s) { return s.model_id == id; });
  p.speed_due = !(speed != speeds.rend() && speed->offline_rtf && !speed->offline_samples.empty() &&
                  speed->fingerprint == fingerprint);
  const auto& tables = p.settings.decode_costs;
  const auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.model_id == id; });
  p.table_due = !(table != tables.end() && !table->configs.empty() && table->fingerprint == fingerprint);
  p.on_battery = c.machine != nullptr && !c.machine->on_mains_power();
  p.first_run_done = p.settings.first_run_step == settings::FirstRunStep::Done;
  if (p.on_battery && p.speed_due && !p.first_run_done) {
    VIRETH_INFO(kLogTarget, "Speed self-test: on battery during the first run: the speed is measured once now; the "
                            "decode-cost table waits for mains power");
  } else if (p.on_battery && (p.speed_due || p.table_due)) {
    VIRETH_INFO(kLogTarget, "Speed self-test: due, but on battery: it waits for a launch on mains power");
  }
  p.measure = (p.speed_due && (!p.first_run_done || !p.on_battery)) || (p.table_due && !p.on_battery);
  p.table = p.table_due && !p.on_battery;
  return p;
}

// A model in the slot, or one taken out by a stream or a running decode.
bool model_ready(const transcription::TranscriptionManager& m) {
  if (m.is_loading()) return false;
  {
    const auto slot = m.lock_engine();
    if (slot->has_value()) return true;
  }
  return m.engine_holder().load() != 0 || m.rolling_runs().load() != 0;
}

// The load time in seconds (0 when the model was ready), or none when it did not load in time.
std::optional<double> get_model_ready(const PrewarmContext& c) {
  const auto& m = *c.services.transcription;
  if (model_ready(m)) return 0.0;
  auto& clock = clock_of(c);
  const auto start = clock.now();
  m.load_model_async();
  while (!model_ready(m)) {
    if (clock.now() - start > kLoadLimit) return std::nullopt;
    // A load in progress is waited for as it ends; the poll goes on for one still to start.
    if (m.is_loading() && m.wait_for_load(kLoadPoll) && model_ready(m)) break;
    clock.sleep_for(kLoadPoll);
  }
  return Seconds(clock.now() - start).count();
}

std::optional<std::string> loaded_backend(const transcription::TranscriptionManager& m) {
  const auto model = m.native_model();
  if (!model || !*model) return std::nullopt;
  return (*model)->backend;
}

std::int32_t todays_threads(const PrewarmContext& c) {
  const auto online = c.services.facts != nullptr ? c.services.facts->online_processors() : 0;
  return std::min<std::int32_t>(c.services.thread_cap, static_cast<std::int32_t>(default_thread_count(online)));
}

// The table, then the reload on the chosen back end and a second speed measurement there.
void measure_table(const PrewarmContext& c, AppSpeedTestHost& host, const Plan& p, std::span<const float> clip) {
  const auto logical = c.services.facts != nullptr ? c.services.facts->online_processors() : 0;
  const auto physical = c.services.facts != nullptr ? c.services.facts->physical_cpu_count() : std::nullopt;
  const auto cap = c.services.thread_cap;
  const auto today = todays_threads(c);
  const auto threads = thread_candidates(physical, logical, default_thread_count(logical), cap);
  const auto table = run_speed_selftest(host, clip, p.now, threads, today);
  if (!table) {
    VIRETH_INFO(kLogTarget, "Speed self-test table: not measured (a recording started or no backend timed)");
    return;
  }
  VIRETH_INFO(kLogTarget, "Speed self-test table (cores physical {}, logical {}; thread cap {}; today's {} threads): {}",
              physical ? std::to_string(*physical) : std::string("unknown"), logical, cap, today,
              decode_config::describe_decode_costs(*table));
  if (p.settings.transcribe_accelerator != settings::TranscribeAcceleratorSetting::Auto) return;
  const bool chosen_cpu = table->chosen < table->configs.size() && table->configs[table->chosen].cpu;
  const auto& m = *c.services.transcription;
  if (chosen_cpu == (loaded_backend(m) == std::optional<std::string>("CPU")) || recording_live(c)) return;
  if (auto reloaded = m.load_model(p.settings.selected_model); !reloaded) {
    VIRETH_WARN(kLogTarget, "Speed self-test: reload on the chosen backend failed ({})", reloaded.error());
    return;
  }
  VIRETH_INFO(kLogTarget, "Speed self-test: reloaded on {} for the chosen configuration", loaded_backend(m).value_or(""));
  const auto again = measure_speed_once(host, clip, p.now, cap);
  if (again.kind == SpeedOutcome::Kind::Measured)
    VIRETH_INFO(kLogTarget, "Speed self-test: measured {:.2f}x on the chosen backend", again.rtf);
}

// The measurements of a pass with something due.
void measure(const PrewarmContext& c, const Plan& p, std::span<const float> clip, double load_s) {
  const app_nap::AppNapGuard hold(false);
  AppSpeedTestHost host(c.services, [&c] { return recording_live(c); }, c.refresh_cut_plan);
  const auto outcome = measure_speed_once(host, clip, p.now, c.services.thread_cap);
  if (outcome.kind == SpeedOutcome::Kind::Measured) {
    const double clip_s = static_cast<double>(clip.size()) / 16000.0;
    VIRETH_INFO(kLogTarget, "Speed self-test: measured {:.2f}x, decode run {:.3f} s for the {:.2f} s clip ({} threads); "
                            "model load {:.2f} s",
                outcome.rtf, clip_s / outcome.rtf, clip_s, std::min(c.services.thread_cap, 2), load_s);
  } else {
    VIRETH_INFO(kLogTarget, "Speed self-test: {}", debug_form(outcome));
  }
  if (p.table) measure_table(c, host, p, clip);
}

void run_pass(const PrewarmContext& c) {
  quiet_wait(c);
  const PrewarmRunning running;
  settings::AppSettings read;
  if (c.services.store != nullptr) {
    if (auto s = c.services.store->get_settings()) read = std::move(*s);
  }
  const auto p = decide(c, std::move(read));
  if (!p.measure && p.settings.model_unload_timeout == settings::ModelUnloadTimeout::Immediately) {
    VIRETH_INFO(kLogTarget, "Pre-warm: off (the model unloads immediately after use)");
    return;
  }
  const auto clip = load_clip(c.resources_dir);
  if (!clip) {
    VIRETH_WARN(kLogTarget, "Speed self-test: no clip ({}); the first dictation measures instead", clip.error());
    return;
  }
  if (c.services.transcription == nullptr) return;
  const auto load_s = get_model_ready(c);
  if (!load_s) {
    VIRETH_WARN(kLogTarget, "Pre-warm: the model did not load");
    return;
  }
  if (p.measure) {
    measure(c, p, *clip, *load_s);
    return;
  }
  const auto backend = loaded_backend(*c.services.transcription);
  if (p.on_battery && !(backend && backend->starts_with("Vulkan"))) {
    VIRETH_INFO(kLogTarget, "Pre-warm: model ready (load {:.2f} s), warm-up decode skipped on battery", *load_s);
    return;
  }
  const auto warm = warm_up_decode(c, *clip);
  if (warm) {
    VIRETH_INFO(kLogTarget, "Pre-warm: model ready (load {:.2f} s), warm-up decode {} ms for {:.1f} s of audio", *load_s,
                warm->count(), static_cast<double>(std::min<std::size_t>(clip->size(), 48'000)) / 16000.0);
  } else {
    VIRETH_INFO(kLogTarget, "Pre-warm: model ready (load {:.2f} s), warm-up skipped (a recording started)", *load_s);
  }
}

}  // namespace

std::expected<std::vector<float>, std::string> load_clip(const std::filesystem::path& resources_dir) {
  const auto path = resources_dir / kClipResource;
  auto reader = audio::open_wav_reader(path);
  if (!reader) return std::unexpected(fmt::format("{}: {}", path.string(), reader.error()));
  const auto spec = reader->spec();
  if (spec.sample_rate != 16000 || spec.channels != 1 || spec.bits_per_sample != 16 ||
      spec.sample_format != audio::WavSampleFormat::Int) {
    return std::unexpected(fmt::format("{}: {} Hz, {} channels, {}-bit: not 16-bit PCM at 16 kHz mono", path.string(),
                                       spec.sample_rate, spec.channels, spec.bits_per_sample));
  }
  auto samples = model::read_wav_samples(path);
  if (!samples) return std::unexpected(fmt::format("{}: {}", path.string(), samples.error()));
  return samples;
}

std::optional<std::chrono::milliseconds> warm_up_decode(const PrewarmContext& c, std::span<const float> clip) {
  const auto warm = clip.first(std::min<std::size_t>(clip.size(), 48'000));
  const auto start = std::chrono::steady_clock::now();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  engine_abort::register_self_test(cancel);
  struct Unregister {
    ~Unregister() { engine_abort::unregister_self_test(); }
  } unregister;
  if (cancel->load() || recording_live(c) || c.services.transcription == nullptr) return std::nullopt;
  const auto cap = std::max(c.services.thread_cap, 1);
  const auto online = c.services.facts != nullptr ? c.services.facts->online_processors() : 0;
  const std::int32_t threads = static_cast<std::int32_t>(default_thread_count(online)) <= cap ? 0 : cap;
  const auto backend = loaded_backend(*c.services.transcription);
  bool needs_abort = true;
  if (backend && c.services.store != nullptr) {
    if (const auto settings = c.services.store->get_settings())
      needs_abort = needs_engine_abort(settings->measured_speeds, settings->selected_model, *backend);
  }
  std::expected<SelfTestRun, std::string> run;
  {
    const RegisteredThreadAbort abort(needs_abort);
    run = run_selftest_transcription(*c.services.transcription, warm, threads, cancel, clock_of(c));
  }
  if (!run || cancel->load()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

void prewarm_and_speed_selftest(const PrewarmContext& context) {
  const std::lock_guard lock(run_lock());
  try {
    run_pass(context);
  } catch (const std::exception& e) {
    VIRETH_ERROR(kLogTarget, "Pre-warm and speed self-test failed: {}", e.what());
  }
}

void spawn_prewarm(PrewarmContext context) {
  try {
    std::thread([context = std::move(context)] { prewarm_and_speed_selftest(context); }).detach();
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "Pre-warm: the thread could not be started: {}", e.what());
  }
}

}  // namespace vireth::self_test
