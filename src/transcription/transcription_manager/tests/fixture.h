// The transcription manager tests' fixture: the model manager's test environment, a speech model
// in its models folder (the trained model when the tree has one, else a seeded parakeet file),
// a wall clock the test moves, and a manager built on demand.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "models/model_manager/recording_file.h"
#include "models/model_manager/tests/fixture.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "parakeet_fixtures.h"
#include "test_fixtures.h"

namespace vireth::transcription::testing {

namespace fs = std::filesystem;

using vireth::test_fixtures::trained_model;

// A wall clock the test sets; starts at a fixed time after the epoch.
struct TestWallClock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000);
  WallClock clock() const {
    return [ms = ms]() -> std::expected<std::uint64_t, std::string> {
      const auto v = ms->load();
      if (v < 0) return std::unexpected(std::string("the system clock is set before the Unix epoch"));
      return static_cast<std::uint64_t>(v);
    };
  }
  void advance(std::int64_t by) { ms->fetch_add(by); }
};

// A cache-aware streaming model whose decoder says "hello world".
inline transcribe::fixtures::ParakeetSpec streaming_spec() { return transcribe::fixtures::cache_aware_streaming_spec(true); }

struct TranscriptionEnv : model::testing::Env {
  TestWallClock wall;
  TranscriptionContext context_base() {
    TranscriptionContext c;
    c.store = &store;
    c.events = &bus;
    c.wall_ms = wall.clock();
    c.idle_tick = std::chrono::hours(1);  // the tests tick by hand unless they ask otherwise
    return c;
  }

  // Puts a speech model into the models folder as `<id>.gguf`; the trained one when present.
  std::string add_model(const std::string& id, const transcribe::fixtures::ParakeetSpec& spec = {}) {
    fs::create_directories(models());
    const auto target = models() / (id + ".gguf");
    const auto trained = trained_model();
    if (!trained.empty() && spec.style == "regular") {
      fs::copy_file(trained, target, fs::copy_options::overwrite_existing);
    } else {
      auto written = transcribe::fixtures::write_parakeet(spec, target.string());
      EXPECT_TRUE(written.has_value());
    }
    return id;
  }

  // espeak-ng speaking `text` as a 16 kHz mono WAV at `wav`, read back as samples.
  std::vector<float> speak(const std::string& text, const fs::path& wav) {
    fs::create_directories(wav.parent_path());
    const int code = std::system(("espeak-ng -v en-us -s 150 --stdout '" + text + "' | sox -D -t wav - -r 16000 -c 1 -b 16 " +
                                  wav.string() + " 2>/dev/null")
                                     .c_str());
    EXPECT_EQ(code, 0) << "espeak-ng or sox failed";
    auto samples = model::read_wav_samples(wav);
    EXPECT_TRUE(samples.has_value()) << (samples ? "" : samples.error());
    return samples.value_or(std::vector<float>{});
  }

  std::shared_ptr<model::ModelManager> models_manager;
  std::optional<TranscriptionManager> manager;
  TranscriptionManager& make(TranscriptionContext c) {
    models_manager = Env::manager();
    auto m = TranscriptionManager::create(std::move(c), models_manager);
    EXPECT_TRUE(m.has_value());
    manager.emplace(std::move(*m));
    return *manager;
  }
  TranscriptionManager& make() { return make(context_base()); }

  // The "model-state-changed" events as "type:id:name:error" lines ("-" for null).
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : events->named("model-state-changed")) {
      std::string line;
      for (const char* key : {"event_type", "model_id", "model_name", "error"}) {
        if (!line.empty()) line += "|";
        line += e.payload[key].is_null() ? "-" : e.payload[key].get<std::string>();
      }
      out.push_back(line);
    }
    return out;
  }
  bool logged_here(log::Level level, std::string_view message) const {
    return logs.contains(level, kLogTarget, message);
  }
};

}  // namespace vireth::transcription::testing
