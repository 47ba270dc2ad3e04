// The speed self-test's hosts (see hosts.h).
#include "startup/self_test/hosts.h"

#include <algorithm>

#include "core/logging/log.h"
#include "dictation/actions/c_decision.h"
#include "transcription/session_switches/session_switches.h"

namespace vireth::self_test {

settings::AppSettings HeadlessSpeedTestHost::settings() const {
  if (services_.store == nullptr) return {};
  auto read = services_.store->get_settings();
  return read ? std::move(*read) : settings::AppSettings{};
}

std::string HeadlessSpeedTestHost::selected_model_id() const { return settings().selected_model; }

std::optional<std::string> HeadlessSpeedTestHost::loaded_backend() const {
  if (services_.transcription == nullptr) return std::nullopt;
  const auto model = services_.transcription->native_model();
  if (!model || !*model) return std::nullopt;
  return (*model)->backend;
}

std::vector<settings::MeasuredTranscriptionSpeed> HeadlessSpeedTestHost::measured_speeds() const {
  return settings().measured_speeds;
}

std::expected<SelfTestRun, std::string> HeadlessSpeedTestHost::transcribe_clip(std::span<const float> samples,
                                                                               std::int32_t threads,
                                                                               const engine_abort::AbortFlag& cancel) {
  if (services_.transcription == nullptr) return std::unexpected(std::string("no model to measure (no transcription)"));
  return run_selftest_transcription(*services_.transcription, samples, threads, cancel, *services_.clock);
}

std::expected<std::vector<decode_config::DecodeCost>, std::string> HeadlessSpeedTestHost::time_backend(
    bool cpu, std::span<const std::int32_t> threads, std::span<const float> short_clip,
    std::span<const float> long_clip, const engine_abort::AbortFlag& cancel) {
  if (services_.transcription == nullptr) return std::unexpected(std::string("no model manager"));
  auto path = services_.transcription->model_manager()->get_model_path(selected_model_id());
  if (!path) return std::unexpected(path.error());
  return self_test::time_backend(path->string(), cpu, threads, short_clip, long_clip, cancel);
}

std::string HeadlessSpeedTestHost::fingerprint() const {
  return services_.facts != nullptr ? services_.facts->machine_key() : std::string();
}

bool HeadlessSpeedTestHost::c_decision_applies() const {
  const auto s = settings();
  actions::EngineView engine;
  engine.backend = loaded_backend();
  if (services_.facts != nullptr) engine.online_processors = services_.facts->online_processors();
  engine.threads_cap = services_.thread_cap;
  if (services_.transcription != nullptr) {
    if (const auto info = services_.transcription->model_manager()->find_model(s.selected_model))
      engine.model_streams = info->supports_streaming;
  }
  return actions::c_path_eligible(s, engine);
}

std::vector<decode_config::DictationCuts> HeadlessSpeedTestHost::recent_dictations() const {
  return settings().recent_dictations;
}

double HeadlessSpeedTestHost::session_speed_factor(std::span<const decode_config::DecodeCost> configs,
                                                   std::size_t chosen) const {
  if (chosen >= configs.size()) return 1.0;
  return actions::cost_line_scale(settings(), loaded_backend(), false, configs[chosen].short_s, configs[chosen].long_s);
}

void AppSpeedTestHost::store_measured_speeds(std::vector<settings::MeasuredTranscriptionSpeed> speeds) {
  if (services().store == nullptr) return;
  {
    std::lock_guard lock(actions::SPEED_TABLE_LOCK);
    if (auto saved = services().store->update_settings([&](settings::AppSettings& s) {
          s.measured_speeds = std::move(speeds);
          return true;
        });
        !saved) {
      VIRETH_WARN(kLogTarget, "Speed self-test: the measured speed was not saved: {}", saved.error());
    }
  }
  refresh();
}

void AppSpeedTestHost::store_decode_cost_table(const decode_config::DecodeCostTable& table) {
  if (services().store == nullptr) return;
  {
    std::lock_guard lock(actions::SPEED_TABLE_LOCK);
    if (auto saved = services().store->update_settings([&](settings::AppSettings& s) {
          std::erase_if(s.decode_costs, [&](const auto& t) { return t.model_id == table.model_id; });
          s.decode_costs.push_back(table);
          return true;
        });
        !saved) {
      VIRETH_WARN(kLogTarget, "Speed self-test: the decode-cost table was not saved: {}", saved.error());
    }
  }
  refresh();
}

}  // namespace vireth::self_test
