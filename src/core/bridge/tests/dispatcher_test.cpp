// Tests of the command table and the dispatcher: exact name matching, argument decoding with the
// bridge's messages, service lookup, and where synchronous commands and tasks run.
#include <array>
#include <future>
#include <sstream>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge/arguments.h"
#include "core/bridge/dispatcher.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

// A service of the test rows: counts the bodies that ran.
struct BodyCounter {
  std::atomic<int> runs{0};
};

// binding_id (required string), count (required u32), label (optional string), then a service.
Answer describe_binding(const Arguments& a) {
  auto binding = a.value<std::string>("bindingId");
  if (!binding) return std::unexpected(binding.error());
  auto count = a.value<std::uint32_t>("count");
  if (!count) return std::unexpected(count.error());
  auto label = a.optional<std::string>("label");
  if (!label) return std::unexpected(label.error());
  auto counter = a.service<BodyCounter>("counter");
  if (!counter) return std::unexpected(counter.error());
  ++(*counter)->runs;
  return OrderedJson{{"binding", *binding}, {"count", *count}, {"label", *label ? OrderedJson(**label) : OrderedJson()}};
}

Answer needs_missing_service(const Arguments& a) {
  auto missing = a.service<std::string>("notes");
  if (!missing) return std::unexpected(missing.error());
  return OrderedJson();
}

Answer no_arguments(const Arguments& a) { return OrderedJson(std::string(a.command())); }

Answer thread_id(const Arguments&) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return OrderedJson(id.str());
}

// Two tasks: "first_task" waits until "second_task" has answered.
std::latch* second_answered = nullptr;
Answer first_task(const Arguments&) {
  second_answered->wait();
  return OrderedJson("first");
}
Answer second_task(const Arguments&) { return OrderedJson("second"); }

// A body that writes a record of outside text with nlohmann's strict dump, which throws on bytes
// that are not UTF-8.
Answer writes_invalid_text(const Arguments&) { return OrderedJson(OrderedJson("caf\xE9").dump()); }

constexpr CommandRow kRows[] = {
    {"describe_binding", false, describe_binding}, {"needs_missing_service", false, needs_missing_service},
    {"no_arguments", false, no_arguments},         {"where_sync", false, thread_id},
    {"where_task", true, thread_id},               {"first_task", true, first_task},
    {"second_task", true, second_task},            {"writes_sync", false, writes_invalid_text},
    {"writes_task", true, writes_invalid_text},
};

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest() : table_(services_, runtime_) {
    services_.add_unowned(counter_);
    table_.add(kRows);
  }

  // Invokes on this thread and waits for the answer; nothing when the table did not take it.
  std::optional<Answer> call(const std::string& name, OrderedJson arguments, std::optional<std::string> raw = std::nullopt) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    CommandCall c{name, std::move(arguments), "main", [promise](Answer a) { promise->set_value(std::move(a)); }, std::move(raw)};
    if (!table_.invoke(std::move(c))) return std::nullopt;
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  }

  runtime::Runtime runtime_{runtime::Runtime::Options{2, 1}};
  Services services_;
  BodyCounter counter_;
  CommandTable table_;
};

TEST_F(CommandTableTest, NamesMatchWholeAndCaseSensitively) {
  for (const char* name : {"Describe_binding", "describe_bindin", "describe_binding ", "describe", ""}) {
    EXPECT_FALSE(call(name, OrderedJson::object()).has_value()) << name;
  }
  EXPECT_TRUE(call("no_arguments", OrderedJson::object()).has_value());
}

TEST_F(CommandTableTest, ArgumentsDecodeByTheirCamelCaseKeys) {
  const std::string missing_binding =
      "invalid args `bindingId` for command `describe_binding`: command describe_binding missing required key bindingId";
  const struct {
    const char* what;
    OrderedJson body;
    std::optional<std::string> raw;
    Answer expected;
  } cases[] = {
      {"all given", {{"bindingId", "transcribe"}, {"count", 2}, {"label", "x"}}, {},
       OrderedJson{{"binding", "transcribe"}, {"count", 2}, {"label", "x"}}},
      {"optional left out", {{"bindingId", "b"}, {"count", 1}}, {}, OrderedJson{{"binding", "b"}, {"count", 1}, {"label", nullptr}}},
      {"optional as null", {{"bindingId", "b"}, {"count", 1}, {"label", nullptr}}, {},
       OrderedJson{{"binding", "b"}, {"count", 1}, {"label", nullptr}}},
      {"extra members ignored", {{"bindingId", "b"}, {"count", 1}, {"other", true}}, {},
       OrderedJson{{"binding", "b"}, {"count", 1}, {"label", nullptr}}},
      {"snake_case key counts as missing", {{"binding_id", "b"}, {"count", 1}}, {}, std::unexpected(missing_binding)},
      {"empty object", OrderedJson::object(), {}, std::unexpected(missing_binding)},
      {"array body", OrderedJson::array({"b", 1}), {}, std::unexpected(missing_binding)},
      {"string body", OrderedJson("b"), {}, std::unexpected(missing_binding)},
      {"raw byte body", OrderedJson(), std::string("\x01\x02"),
       std::unexpected(std::string("invalid args `bindingId` for command `describe_binding`: command describe_binding expected a "
                                   "value for key bindingId but the IPC call used a bytes payload"))},
      {"second argument missing", {{"bindingId", "b"}}, {},
       std::unexpected(std::string("invalid args `count` for command `describe_binding`: command describe_binding missing "
                                   "required key count"))},
      {"wrong type", {{"bindingId", 5}, {"count", 1}}, {},
       std::unexpected(std::string("invalid args `bindingId` for command `describe_binding`: invalid type: integer `5`, "
                                   "expected a string"))},
      {"out of range", {{"bindingId", "b"}, {"count", -1}}, {},
       std::unexpected(std::string("invalid args `count` for command `describe_binding`: invalid value: integer `-1`, "
                                   "expected u32"))},
      {"optional of the wrong type", {{"bindingId", "b"}, {"count", 1}, {"label", false}}, {},
       std::unexpected(std::string("invalid args `label` for command `describe_binding`: invalid type: boolean `false`, "
                                   "expected a string"))},
      {"null for a required value", {{"bindingId", nullptr}, {"count", 1}}, {},
       std::unexpected(std::string("invalid args `bindingId` for command `describe_binding`: invalid type: unit value, "
                                   "expected a string"))},
  };
  int ran = 0;
  for (const auto& c : cases) {
    const auto answer = call("describe_binding", c.body, c.raw);
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(*answer, c.expected) << c.what;
    if (c.expected) ++ran;
    EXPECT_EQ(counter_.runs.load(), ran) << c.what << ": a refused call must not run the body";
  }
}

TEST_F(CommandTableTest, ACommandWithoutArgumentsAcceptsAnyBody) {
  for (const auto& body : {OrderedJson::object(), OrderedJson{{"x", 1}}, OrderedJson::array({1}), OrderedJson()}) {
    EXPECT_EQ(call("no_arguments", body), Answer(OrderedJson("no_arguments"))) << body.dump();
  }
}

TEST_F(CommandTableTest, AnUnregisteredServiceNamesItsKeyAndCommand) {
  EXPECT_EQ(call("needs_missing_service", OrderedJson::object()),
            Answer(std::unexpected(unregistered_service("notes", "needs_missing_service"))));
  EXPECT_NE(unregistered_service("notes", "needs_missing_service").find("`notes`"), std::string::npos);
  EXPECT_NE(unregistered_service("notes", "needs_missing_service").find("`needs_missing_service`"), std::string::npos);
}

TEST_F(CommandTableTest, SynchronousCommandsRunOnTheCallingThreadAndTasksOnWorkers) {
  std::ostringstream here;
  here << std::this_thread::get_id();
  EXPECT_EQ(call("where_sync", OrderedJson::object()), Answer(OrderedJson(here.str())));
  const auto task = call("where_task", OrderedJson::object());
  ASSERT_TRUE(task && *task);
  EXPECT_NE(**task, OrderedJson(here.str()));
}

TEST_F(CommandTableTest, SynchronousAnswersComeInCallOrderTasksInTheirOwn) {
  std::vector<std::string> order;
  std::mutex mutex;
  auto record = [&](Answer a) {
    std::lock_guard lock(mutex);
    order.push_back(a ? a->get<std::string>() : a.error());
  };
  for (const char* name : {"no_arguments", "where_sync", "no_arguments"}) {
    ASSERT_TRUE(table_.invoke(CommandCall{name, OrderedJson::object(), "main", [&, name](Answer) { record(OrderedJson(name)); }}));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"no_arguments", "where_sync", "no_arguments"}));

  order.clear();
  std::latch latch(1);
  second_answered = &latch;
  std::promise<void> both;
  std::atomic<int> answers{0};
  auto reply = [&](Answer a) {
    record(std::move(a));
    if (++answers == 2) both.set_value();
  };
  ASSERT_TRUE(table_.invoke(CommandCall{"first_task", OrderedJson::object(), "main", reply}));
  ASSERT_TRUE(table_.invoke(CommandCall{"second_task", OrderedJson::object(), "main", [&](Answer a) {
                                          reply(std::move(a));
                                          latch.count_down();
                                        }}));
  ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

// A body that throws on writing its value answers with an error, wherever it runs: the page is
// never left without an answer.
TEST_F(CommandTableTest, ABodyThatCannotWriteItsValueAnswersAnError) {
  for (const char* name : {"writes_sync", "writes_task"}) {
    const auto answer = call(name, OrderedJson::object());
    ASSERT_TRUE(answer.has_value()) << name;
    ASSERT_FALSE(answer->has_value()) << name;
    EXPECT_TRUE(answer->error().starts_with("Command " + std::string(name) + " could not write its reply: ")) << answer->error();
  }
}

TEST(Dispatcher, ANameWithoutACommandIsReleasedUnanswered) {
  runtime::Runtime runtime(runtime::Runtime::Options{1, 1});
  Services services;
  CommandTable table(services, runtime);
  table.add(kRows);
  for (const CommandTable* installed : std::array<const CommandTable*, 2>{nullptr, &table}) {
    install_command_table(installed);
    for (const char* name : {"get_app_settings", "Get_App_Settings", "No_arguments", ""}) {
      int answers = 0;
      auto held = std::make_shared<int>(0);  // owned by the call's reply
      CommandCall call{name, wire::OrderedJson::object(), "main",
                       [&answers, held](wire::Result<wire::OrderedJson>) { ++answers; }};
      const std::weak_ptr<int> watch = held;
      held.reset();
      EXPECT_FALSE(invoke_dispatcher(std::move(call))) << name;
      EXPECT_EQ(answers, 0) << name;
      EXPECT_TRUE(watch.expired()) << name;  // the call was not kept anywhere
    }
  }
  int answers = 0;
  EXPECT_TRUE(invoke_dispatcher(CommandCall{"no_arguments", OrderedJson::object(), "main", [&](Answer) { ++answers; }}));
  EXPECT_EQ(answers, 1);
  install_command_table(nullptr);
  EXPECT_FALSE(invoke_dispatcher(CommandCall{"no_arguments", OrderedJson::object(), "main", [&](Answer) { ++answers; }}));
  EXPECT_EQ(command_not_found("Get_app_settings"), "Command Get_app_settings not found");
}

}  // namespace
}  // namespace vireth::commands
