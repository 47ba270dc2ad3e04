// The model command tests' core: the core over the simulated platform with a real models folder
// (the trained speech model as "tiny", a file the engine refuses as "broken", and optionally the
// trained model under the English engine's catalogue file name), the real model and transcription
// managers over it, and the model command rows.
#pragma once

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/catalog/catalog.h"
#include "pages/commands/models/model_commands.h"
#include "pages/commands/models/model_selection.h"
#include "pages/commands/testing/sim_core.h"
#include "core/decode_config/decode_config.h"
#include "models/model_manager/model_manager.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "parakeet_fixtures.h"
#include "test_fixtures.h"

namespace vireth::commands::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

inline constexpr std::string_view kEnglishFile = "parakeet-unified-en-0.6b-Q8_0.gguf";

struct ModelCoreOptions {
  bool english_on_disk = false;
  std::vector<catalog::CatalogEntry> catalog;  // empty: the shipped catalogue
};

// The shipped catalogue with the English engine's model offered only on another platform.
inline std::vector<catalog::CatalogEntry> catalogue_without_english_here() {
  std::vector<catalog::CatalogEntry> entries(catalog::catalog_entries().begin(), catalog::catalog_entries().end());
  for (auto& e : entries) {
    if (e.id == decode_config::kEnglishModel) e.coming_soon = true;
  }
  return entries;
}

class ModelCore {
 public:
  explicit ModelCore(const std::string& name, ModelCoreOptions options = {})
      : options_(std::move(options)), core(fs::path(::testing::TempDir()) / name) {
    const fs::path folder = core.data_dir() / "models";
    fs::create_directories(folder);
    put_speech_model(folder / "tiny.gguf");
    std::ofstream(folder / "broken.gguf", std::ios::binary) << "GGUF but not really";
    if (options_.english_on_disk) put_speech_model(folder / kEnglishFile);

    model::ModelManagerContext context;
    context.data_dir = core.data_dir();
    context.resources_dir = core.sim.platform().paths().resources_dir();
    context.home = fs::path(::testing::TempDir()) / name / "home";
    context.store = core.store.get();
    context.events = &core.events;
    context.runtime = &core.runtime;
    if (!options_.catalog.empty()) context.catalog = options_.catalog;
    context.unload_model = [this] {
      if (transcription) transcription->unload_model();
    };
    auto made = model::ModelManager::create(std::move(context));
    EXPECT_TRUE(made) << (made ? "" : made.error());
    models = *made;

    transcription::TranscriptionContext tc;
    tc.store = core.store.get();
    tc.events = &core.events;
    tc.idle_tick = std::chrono::hours(1);
    tc.is_recording = [this] { return core.recording->is_recording(); };
    auto manager = transcription::TranscriptionManager::create(std::move(tc), models);
    EXPECT_TRUE(manager.has_value());
    transcription.emplace(std::move(*manager));

    core.services.add(models);
    core.services.add(std::make_shared<transcription::TranscriptionManager>(*transcription));
    core.services.add_unowned(core.runtime);
    core.services.add_unowned(follow_up);
  }

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(core.table->invoke(
        CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }}))
        << name;
    if (future.wait_for(120s) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return future.get();
  }
  settings::AppSettings settings() { return *core.store->get_settings(); }
  void change(const std::function<void(settings::AppSettings&)>& f) {
    ASSERT_TRUE(core.store->update_settings([&](settings::AppSettings& s) {
      f(s);
      return true;
    }));
  }
  static Answer error(const std::string& text) { return std::unexpected(text); }

 private:
  // The trained model when the tree has one, else a seeded parakeet file.
  static void put_speech_model(const fs::path& target) {
    const auto trained = test_fixtures::trained_model();
    if (!trained.empty()) {
      fs::copy_file(trained, target, fs::copy_options::overwrite_existing);
    } else {
      EXPECT_TRUE(transcribe::fixtures::write_parakeet({}, target.string()).has_value());
    }
  }

  ModelCoreOptions options_;

 public:
  SimCore core;
  std::shared_ptr<model::ModelManager> models;
  std::optional<transcription::TranscriptionManager> transcription;
  std::atomic<int> plans{0};
  std::atomic<int> prewarms{0};
  ModelSwitchFollowUp follow_up{[this] { ++plans; }, [this] { ++prewarms; }};
};

}  // namespace vireth::commands::testing
