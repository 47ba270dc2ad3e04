// The shell's filling of the settings commands' effects: a command of the command table reaches
// the service the shell owns (the transcription manager's reload flag, the personal dictionary over the history database).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/history_db/history_db.h"
#include "shell/program/dictation_wiring.h"
#include "platform/sim.h"
#include "core/bridge/dispatcher.h"
#include "pages/commands/general/catalogue.h"
#include "core/bridge/services.h"

namespace vireth::shell {
namespace {

using Json = wire::OrderedJson;

// The written forms of the store, oldest first.
std::vector<std::string> written_forms(const dictionary::DictionaryManager& dictionary) {
  std::vector<std::string> out;
  auto db = history_db::open_history_db(dictionary.database());
  if (!db) return out;
  auto entries = dictionary::list_entries(db->get());
  if (!entries) return out;
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    EXPECT_FALSE(it->wrong) << it->right;
    out.push_back(it->right);
  }
  return out;
}

class NullMainThread final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override { f(); }
};

TEST(DictationWiring, SettingsCommandsReachTheShellsServices) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "dictation-wiring";
  std::filesystem::remove_all(dir);
  App app(cli::CliArgs{}, false);
  app.platform = platform::make_sim_platform(platform::sim_state_in(dir / "sim"));
  app.data_dir = dir / "data";
  app.store = std::make_unique<settings::SettingsStore>(settings::StoreContext{app.data_dir, {"en-GB"}, 4, nullptr});
  app.facts = std::make_unique<machine_facts::ComputerFacts>(app.platform->machine(), "1.0.0");
  app.handle = std::make_unique<app::AppHandle>(*app.store, *app.facts);
  app.runtime = std::make_unique<runtime::Runtime>(runtime::Runtime::Options{2, 1});
  model::ModelManagerContext mc;
  mc.data_dir = app.data_dir;
  mc.store = app.store.get();
  mc.events = &app.events;
  mc.runtime = app.runtime.get();
  auto models = model::ModelManager::create(std::move(mc));
  ASSERT_TRUE(models) << models.error();
  app.models = std::move(*models);
  transcription::TranscriptionContext tc;
  tc.store = app.store.get();
  tc.events = &app.events;
  auto manager = transcription::TranscriptionManager::create(std::move(tc), app.models);
  ASSERT_TRUE(manager) << manager.error();
  app.transcription.emplace(std::move(*manager));
  app.history = std::make_unique<history::HistoryManager>(
      history::HistoryPaths{app.data_dir / "history.db", app.data_dir / "recordings", app.data_dir / "recovery"}, *app.store,
      app.events);
  ASSERT_TRUE(app.history->init_database());
  app.dictionary = std::make_unique<dictionary::DictionaryManager>(app.data_dir / "history.db");

  NullMainThread main;
  DictationWiring wiring(app, main);
  // The command table as the shell builds it, over the services these commands reach.
  commands::Services services;
  services.add_unowned(*app.store);
  services.add_unowned(app.events);
  services.add_unowned(*app.handle);
  services.add_unowned(wiring.shortcuts());
  commands::CommandTable table(services, *app.runtime);
  commands::add_command_catalogue(table);
  const auto run = [&](std::string name, Json args) {
    std::optional<wire::Result<Json>> answer;  // these commands answer at once, on this thread
    EXPECT_TRUE(table.invoke(commands::CommandCall{name, std::move(args), "main", [&](wire::Result<Json> a) { answer = std::move(a); }}))
        << name;
    EXPECT_TRUE(answer) << name;
    return answer.value_or(wire::Result<Json>(std::unexpected(std::string("no answer"))));
  };

  ASSERT_FALSE(app.transcription->reload_pending().load());
  ASSERT_TRUE(run("change_transcribe_accelerator_setting", {{"accelerator", "cpu"}}));
  EXPECT_TRUE(app.transcription->reload_pending().load());

  // The words reach the dictionary a moment after the answer (the move has a thread of its own).
  const auto forms_become = [&](const std::vector<std::string>& want) {
    for (int i = 0; i < 200 && written_forms(*app.dictionary) != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return written_forms(*app.dictionary);
  };
  ASSERT_TRUE(run("update_custom_words", {{"words", {"Kubernetes", "Grafana"}}}));
  ASSERT_EQ(wiring.editor().dictionary, app.dictionary.get());
  EXPECT_EQ(forms_become({"Kubernetes", "Grafana"}), (std::vector<std::string>{"Kubernetes", "Grafana"}));
  // Written forms compare byte for byte: "grafana" is an entry of its own.
  ASSERT_TRUE(run("update_custom_words", {{"words", {"Grafana", "grafana", "Loki"}}}));
  EXPECT_EQ(forms_become({"Kubernetes", "Grafana", "grafana", "Loki"}),
            (std::vector<std::string>{"Kubernetes", "Grafana", "grafana", "Loki"}));
  // The list keeps the words until the dictionary holds them.
  for (int i = 0; i < 200 && !app.store->get_settings()->custom_words.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(app.store->get_settings()->custom_words.empty());
}

}  // namespace
}  // namespace vireth::shell
