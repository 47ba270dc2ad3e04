// The knowledge commands through the command table: argument decoding, the refusals of the
// commands themselves, the status of a knowledge folder and the removal of a pack.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "assistant/knowledge/update.h"
#include "knowledge/pack/knowledge_file.h"
#include "pages/commands/knowledge/knowledge_commands.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class KnowledgeCommands : public ::testing::Test {
 protected:
  KnowledgeCommands() {
    dir_ = fs::path(::testing::TempDir()) / "knowledge_commands";
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "knowledge");
    app_->data_dir = [this]() -> std::expected<fs::path, std::string> { return dir_; };
    app_->runtime = &runtime_;
    app_->server = "https://127.0.0.1:1";  // nothing listens there
    app_->now_seconds = [] { return std::int64_t{1'800'000'000}; };
    app_->sleep = [](std::chrono::milliseconds) {};
    services_.add(app_);
    services_.add_unowned(runtime_);
    table_.add(knowledge_command_rows());
  }

  Answer call(const std::string& name, OrderedJson arguments) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(table_.invoke(CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready) << name;
    return future.get();
  }

  fs::path dir_;
  std::shared_ptr<knowledge::KnowledgeApp> app_ = std::make_shared<knowledge::KnowledgeApp>();
  Services services_;
  runtime::Runtime runtime_{runtime::Runtime::Options{2, 2}};
  CommandTable table_{services_, runtime_};
};

TEST_F(KnowledgeCommands, RefusalsAndRemoval) {
  const auto missing = call("knowledge_download", OrderedJson::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("lang"), std::string::npos) << missing.error();
  EXPECT_FALSE(call("knowledge_remove", {{"lang", 3}}));
  for (const char* lang : {"facts", "EN", "english", ""}) {
    EXPECT_EQ(call("knowledge_download", {{"lang", lang}}).error(), "unknown language") << lang;
  }
  EXPECT_EQ(call("knowledge_remove", {{"lang", "EN"}}).error(), "unknown language");
  ASSERT_TRUE(knowledge::begin_knowledge_run());
  EXPECT_EQ(call("knowledge_update", OrderedJson::object()).error(), "a knowledge download is already running");
  knowledge::finish_knowledge_run();

  const auto download = call("knowledge_download", {{"lang", "pt-br"}});
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error().rfind("request failed: ", 0), 0u) << download.error();

  for (const char* name : {"de.db", "de.db.sig", "de.db.prev", "de.db.prev.sig", "de-2025-01-01.db.part"}) {
    std::ofstream(dir_ / "knowledge" / name) << "x";
  }
  EXPECT_EQ(call("knowledge_remove", {{"lang", "de"}}), Answer(OrderedJson()));
  EXPECT_TRUE(fs::is_empty(dir_ / "knowledge"));
  EXPECT_TRUE(std::holds_alternative<knowledge::NoneUsable>(knowledge::verified_files().lookup("de")));
  EXPECT_EQ(call("knowledge_remove", {{"lang", "it"}}), Answer(OrderedJson()));
}

TEST_F(KnowledgeCommands, StatusOfAFolder) {
  knowledge::KnowledgeState state;
  state.available["en"] = {"en-2025-06-01.db", std::string(64, 'c'), 4096, "2025-06-01"};
  ASSERT_TRUE(knowledge::save_knowledge_state(dir_ / "knowledge", state));
  const auto status = call("knowledge_status", OrderedJson::object());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->dump(), R"({"factsBuilt":null,"packs":[],"available":[{"lang":"en","built":"2025-06-01","sizeBytes":4096}],)"
                            R"("downloading":null,"lastError":"request failed: )" +
                                knowledge::last_knowledge_error().value_or("").substr(16) + R"("})");
}

}  // namespace
}  // namespace vireth::commands
