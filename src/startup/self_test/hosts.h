// The speed self-test's two hosts: the running application's, which sees the recording and keeps
// what was measured in the settings, and the command-line mode's, which never sees a recording
// and keeps nothing. Both decode through the transcription manager and time a separate instance
// of the selected model for the table.
#pragma once

#include <cstdint>
#include <functional>

#include "core/machine_facts/machine_facts.h"
#include "core/runtime/clock.h"
#include "core/settings/store.h"
#include "startup/self_test/speed.h"
#include "transcription/transcription_manager/transcription_manager.h"

namespace vireth::self_test {

// What both hosts read; every pointer must outlive the host.
struct HostServices {
  settings::SettingsStore* store = nullptr;
  const transcription::TranscriptionManager* transcription = nullptr;
  const machine_facts::ComputerFacts* facts = nullptr;
  std::int32_t thread_cap = 0;  // the process-wide decode thread cap
  runtime::Clock* clock = &runtime::steady_clock();
};

// The command-line mode's host: no recording is ever live and nothing is stored.
class HeadlessSpeedTestHost : public SpeedTestHost {
 public:
  explicit HeadlessSpeedTestHost(HostServices services) : services_(services) {}

  bool recording_live() const override { return false; }
  std::string selected_model_id() const override;
  std::optional<std::string> loaded_backend() const override;
  std::vector<settings::MeasuredTranscriptionSpeed> measured_speeds() const override;
  std::expected<SelfTestRun, std::string> transcribe_clip(std::span<const float> samples, std::int32_t threads,
                                                          const engine_abort::AbortFlag& cancel) override;
  void store_measured_speeds(std::vector<settings::MeasuredTranscriptionSpeed>) override {}
  std::expected<std::vector<decode_config::DecodeCost>, std::string> time_backend(
      bool cpu, std::span<const std::int32_t> threads, std::span<const float> short_clip,
      std::span<const float> long_clip, const engine_abort::AbortFlag& cancel) override;
  void store_decode_cost_table(const decode_config::DecodeCostTable&) override {}
  std::string fingerprint() const override;
  bool c_decision_applies() const override;
  std::vector<decode_config::DictationCuts> recent_dictations() const override;
  double session_speed_factor(std::span<const decode_config::DecodeCost> configs, std::size_t chosen) const override;

 protected:
  settings::AppSettings settings() const;
  const HostServices& services() const { return services_; }

 private:
  HostServices services_;
};

// The running application's host: the recording manager's state and the dictations in progress
// count as live; measurements go into the settings and refresh the session cut plan.
class AppSpeedTestHost final : public HeadlessSpeedTestHost {
 public:
  AppSpeedTestHost(HostServices services, std::function<bool()> recording_live, std::function<void()> refresh_cut_plan)
      : HeadlessSpeedTestHost(services), recording_live_(std::move(recording_live)),
        refresh_cut_plan_(std::move(refresh_cut_plan)) {}

  bool recording_live() const override { return recording_live_ && recording_live_(); }
  void store_measured_speeds(std::vector<settings::MeasuredTranscriptionSpeed> speeds) override;
  void store_decode_cost_table(const decode_config::DecodeCostTable& table) override;

 private:
  void refresh() const {
    if (refresh_cut_plan_) refresh_cut_plan_();
  }

  // The constructor's: `measure` in prewarm.cpp (this folder), from its PrewarmContext.
  std::function<bool()> recording_live_;
  std::function<void()> refresh_cut_plan_;
};

}  // namespace vireth::self_test
