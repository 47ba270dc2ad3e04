// The speech model commands on the core over the simulated platform, with a real models folder
// and the real model and transcription managers: listing, choosing the model in use by id or by
// speech engine, the load slot, failed loads, the load state, unloading, downloads and rescans.
#include "core/logging/log.h"
#include "models/model_manager/model_info.h"
#include "model_core.h"

namespace vireth::commands {
namespace {

using testing::ModelCore;
using testing::ModelCoreOptions;
using testing::Answer;
using wire::OrderedJson;
namespace fs = std::filesystem;

const std::string kEnglish(decode_config::kEnglishModel);

std::vector<std::string> state_events(ModelCore& m) {
  std::vector<std::string> out;
  for (const auto& e : m.core.heard->named("model-state-changed")) {
    std::string line = e.payload["event_type"].get<std::string>();
    for (const char* key : {"model_id", "model_name", "error"}) line += "|" + (e.payload[key].is_null() ? std::string("-") : e.payload[key].get<std::string>());
    out.push_back(line);
  }
  return out;
}

TEST(SpeechModelCommands, ListAndLookUpTheModelManagersModels) {
  ModelCore m("models-list");
  const auto listed = m.call("get_available_models");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::vector<std::string> ids;
  for (const auto& info : *listed) ids.push_back(info["id"].get<std::string>());
  std::vector<std::string> expected;
  for (const auto& info : m.models->list_models()) expected.push_back(info.id);
  EXPECT_EQ(ids, expected);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "tiny"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), kEnglish), ids.end());

  EXPECT_EQ(m.call("get_model_info", {{"modelId", "tiny"}}), Answer(model::to_json(*m.models->find_model("tiny"))));
  EXPECT_EQ(m.call("get_model_info", {{"modelId", "nothing-here"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.call("get_model_info", {{"model_id", "tiny"}}),
            ModelCore::error("invalid args `modelId` for command `get_model_info`: command get_model_info missing required key modelId"));
}

TEST(SpeechModelCommands, SelectingAModelByIdLoadsItAndKeepsTheEngineChoice) {
  ModelCore m("models-select");
  m.change([](settings::AppSettings& s) {
    s.speech_engine = catalog::SpeechEngineChoice::EnglishLight;
    s.onboarding_completed = false;
    s.model_retired_notice = "an old model was retired";
  });
  EXPECT_EQ(m.call("is_model_loading"), Answer(OrderedJson(true)));  // no model current, and no load runs
  EXPECT_EQ(m.call("get_transcription_model_status"), Answer(OrderedJson()));
  EXPECT_EQ(m.call("get_model_load_status"), Answer(OrderedJson({{"is_loaded", false}, {"current_model", nullptr}})));

  EXPECT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  const auto s = m.settings();
  EXPECT_EQ(s.selected_model, "tiny");
  EXPECT_TRUE(s.onboarding_completed);
  EXPECT_FALSE(s.model_retired_notice.has_value());
  EXPECT_EQ(s.speech_engine, catalog::SpeechEngineChoice::EnglishLight);
  EXPECT_EQ(m.call("get_current_model"), Answer(OrderedJson("tiny")));
  EXPECT_EQ(m.call("get_transcription_model_status"), Answer(OrderedJson("tiny")));
  EXPECT_EQ(m.call("is_model_loading"), Answer(OrderedJson(false)));
  EXPECT_EQ(m.call("get_model_load_status"), Answer(OrderedJson({{"is_loaded", true}, {"current_model", "tiny"}})));
  EXPECT_EQ(m.plans.load(), 1);
  EXPECT_EQ(m.prewarms.load(), 1);

  // The same id again runs the whole selection again.
  m.core.heard->clear();
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  const auto name = m.models->find_model("tiny")->name;
  EXPECT_EQ(state_events(m), (std::vector<std::string>{"loading_started|tiny|-|-", "loading_completed|tiny|" + name + "|-"}));

  m.core.heard->clear();
  EXPECT_EQ(m.call("unload_model_manually"), Answer(OrderedJson()));
  EXPECT_EQ(state_events(m), (std::vector<std::string>{"unloaded|-|-|-"}));
  EXPECT_EQ(m.call("get_model_load_status"), Answer(OrderedJson({{"is_loaded", false}, {"current_model", nullptr}})));
  EXPECT_EQ(m.call("is_model_loading"), Answer(OrderedJson(true)));
  EXPECT_EQ(m.settings().selected_model, "tiny");
}

TEST(SpeechModelCommands, SelectionsThatCannotRunChangeNothing) {
  ModelCore m("models-refused");
  ASSERT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  const std::string light(decode_config::kEnglishLightModel);
  const struct {
    std::string model_id;
    std::string error;
  } cases[] = {
      {"English", "Model not found: English"},  // not an engine name: a model id
      {"Automatic ", "Model not found: Automatic "},
      {light, "Model not downloaded: " + light},
      {"custom", "A custom engine is chosen by adding its file"},
  };
  // A refusal leaves the settings file as it was: the page puts its engine choice back to match.
  const auto file_before = m.core.store_bytes();
  for (const auto& c : cases) {
    EXPECT_EQ(m.call("set_active_model", {{"modelId", c.model_id}}), ModelCore::error(c.error)) << c.model_id;
    EXPECT_EQ(m.core.store_bytes(), file_before) << c.model_id;
    EXPECT_EQ(m.settings().selected_model, "tiny") << c.model_id;
    EXPECT_EQ(m.settings().speech_engine, catalog::SpeechEngineChoice::Automatic) << c.model_id;
  }

  // The automatic pick is not on disk: the choice is saved and nothing is loaded.
  m.change([](settings::AppSettings& s) {
    s.speech_engine = catalog::SpeechEngineChoice::EnglishLight;
    s.model_retired_notice = "retired";
  });
  m.core.heard->clear();
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "automatic"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.settings().speech_engine, catalog::SpeechEngineChoice::Automatic);
  EXPECT_FALSE(m.settings().model_retired_notice.has_value());
  EXPECT_EQ(m.settings().selected_model, "tiny");
  EXPECT_TRUE(state_events(m).empty());

  // A second selection while one holds the load slot fails at once.
  {
    auto slot = m.transcription->try_begin_loading();
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(m.call("set_active_model", {{"modelId", "broken"}}), ModelCore::error("Model load already in progress"));
    EXPECT_EQ(m.settings().selected_model, "tiny");
  }

  // A load that fails puts the previous selection back; the retired-model notice stays cleared.
  m.change([](settings::AppSettings& s) {
    s.onboarding_completed = false;
    s.model_retired_notice = "retired";
  });
  const auto failed = m.call("set_active_model", {{"modelId", "broken"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Failed to load whisper model broken: ")) << failed.error();
  EXPECT_EQ(m.settings().selected_model, "tiny");
  EXPECT_FALSE(m.settings().onboarding_completed);
  EXPECT_FALSE(m.settings().model_retired_notice.has_value());
  EXPECT_EQ(m.prewarms.load(), 1);  // only the successful selection warmed the engine
  // Every selection by id recomputes the plan, whatever its outcome (six here); "custom" is no id.
  EXPECT_EQ(m.plans.load(), 6);
}

TEST(SpeechModelCommands, UnloadSetToImmediatelySelectsWithoutLoading) {
  ModelCore m("models-immediately");
  m.change([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });
  log::Capture capture{log::Level::info};
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.settings().selected_model, "tiny");
  EXPECT_EQ(state_events(m), (std::vector<std::string>{"selection_changed|tiny|" + m.models->find_model("tiny")->name + "|-"}));
  EXPECT_FALSE(m.transcription->current_model().has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, kModelCommandsTarget,
                               "Model selection changed to tiny (not loading \u2014 unload set to Immediately)."));
}

TEST(SpeechModelCommands, EngineChoicesAreSavedAndApplied) {
  ModelCore m("models-engines", ModelCoreOptions{.english_on_disk = true});
  ASSERT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  log::Capture capture{log::Level::info};

  // While another selection holds the slot, the engine's switch is left to it.
  {
    auto slot = m.transcription->try_begin_loading();
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(m.call("set_active_model", {{"modelId", "english"}}), Answer(OrderedJson()));
    EXPECT_EQ(m.settings().speech_engine, catalog::SpeechEngineChoice::English);
    EXPECT_EQ(m.settings().selected_model, "tiny");
    EXPECT_TRUE(capture.contains(log::Level::info, kModelCommandsTarget,
                                 "Speech engine change to " + kEnglish + " left to the load in progress"));
  }

  // Applied again once the slot is free: the engine's model is on disk, so it becomes the model in use.
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "english"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.settings().selected_model, kEnglish);
  EXPECT_EQ(m.transcription->current_model(), kEnglish);
  // Nothing to switch when the model in use is already the engine's.
  m.core.heard->clear();
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "english"}}), Answer(OrderedJson()));
  EXPECT_TRUE(state_events(m).empty());
}

TEST(SpeechModelCommands, AnEngineNotOfferedHereIsRefusedAndNotSaved) {
  ModelCore m("models-not-offered", ModelCoreOptions{.english_on_disk = true, .catalog = testing::catalogue_without_english_here()});
  m.change([](settings::AppSettings& s) { s.speech_engine = catalog::SpeechEngineChoice::EnglishLight; });
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "english"}}),
            ModelCore::error("This speech engine is not available on this computer yet"));
  EXPECT_EQ(m.settings().speech_engine, catalog::SpeechEngineChoice::EnglishLight);
  // By its id the model names itself.
  const auto name = m.models->find_model(kEnglish)->name;
  EXPECT_EQ(m.call("set_active_model", {{"modelId", kEnglish}}), ModelCore::error(name + " is not available on this computer yet"));
}

// The shipped catalogue carries no download addresses: an engine whose model is not on disk is
// refused with the reason and a log line, and the model the user added stays in use.
TEST(SpeechModelCommands, AnEngineThisBuildCannotDownloadIsRefusedAndSaid) {
  ModelCore m("models-no-source");
  ASSERT_EQ(m.call("set_active_model", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  const std::pair<std::string, std::string_view> engines[] = {
      {"english", decode_config::kEnglishModel},
      {"english_light", decode_config::kEnglishLightModel},
      {"many_languages", decode_config::kStreamingModel},
  };
  const auto file_before = m.core.store_bytes();
  for (const auto& [engine, id_view] : engines) {
    const std::string id(id_view);
    const auto info = m.models->find_model(id);
    ASSERT_TRUE(info.has_value()) << id;
    ASSERT_FALSE(info->is_downloaded || info->coming_soon) << id;
    log::Capture capture{log::Level::info};
    EXPECT_EQ(m.call("set_active_model", {{"modelId", engine}}),
              ModelCore::error("No download source for model " + id + ": " + info->name +
                               " is not in this build; a speech model file put into the models folder is used instead"));
    EXPECT_TRUE(capture.contains(log::Level::warn, kModelCommandsTarget,
                                 "Speech engine " + engine + " not chosen: " + info->name +
                                     " is not on this computer and this build has no download source for it"))
        << engine;
    EXPECT_EQ(m.core.store_bytes(), file_before) << engine;
    EXPECT_EQ(m.settings().speech_engine, catalog::SpeechEngineChoice::Automatic) << engine;
    EXPECT_EQ(m.settings().selected_model, "tiny") << engine;
  }
  // Automatic stays a choice: it is saved, and the model in use stays until its engine is on disk.
  EXPECT_EQ(m.call("set_active_model", {{"modelId", "automatic"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.settings().selected_model, "tiny");
}

TEST(SpeechModelCommands, DownloadsDeletionAndRescans) {
  ModelCore m("models-files");
  // A failed download answers its error after telling every window.
  EXPECT_EQ(m.call("download_model", {{"modelId", "tiny"}}), ModelCore::error("No download source for model"));
  const auto failed = m.core.heard->named("model-download-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].payload, OrderedJson({{"model_id", "tiny"}, {"error", "No download source for model"}}));
  EXPECT_FALSE(failed[0].window.has_value());

  EXPECT_EQ(m.call("cancel_download", {{"modelId", "tiny"}}), Answer(OrderedJson()));
  EXPECT_EQ(m.call("delete_model", {{"modelId", "nothing-here"}}), ModelCore::error("Model not found: nothing-here"));

  // A file added since start is adopted by the rescan.
  fs::copy_file(m.core.data_dir() / "models" / "tiny.gguf", m.core.data_dir() / "models" / "later.gguf");
  EXPECT_EQ(m.call("get_model_info", {{"modelId", "later"}}), Answer(OrderedJson()));
  m.core.heard->clear();
  EXPECT_EQ(m.call("rescan_local_models"), Answer(OrderedJson()));
  EXPECT_EQ(m.core.heard->count("models-updated"), 1u);
  const auto later = m.call("get_model_info", {{"modelId", "later"}});
  ASSERT_TRUE(later.has_value() && later->is_object());
  EXPECT_TRUE((*later)["is_downloaded"].get<bool>());

  EXPECT_EQ(m.call("delete_model", {{"modelId", "later"}}), Answer(OrderedJson()));
  EXPECT_FALSE(fs::exists(m.core.data_dir() / "models" / "later.gguf"));
  EXPECT_EQ(m.call("get_model_info", {{"modelId", "later"}}), Answer(OrderedJson()));
}

}  // namespace
}  // namespace vireth::commands
