// The voice commands' undo_inserted command over the undo of a Write insertion: without a
// registered service nothing is undone; with one, the last insertion is undone once.
#include <future>

#include "pages/commands/stand_in_owners.h"
#include "pages/commands/voice_commands/inserted_undo.h"

#include "assistant/write/tests/undo_fixture.h"

namespace vireth::command::write {
namespace {

class UndoTest : public testing::UndoFixture {};

TEST_F(UndoTest, TheCommandRunsTheRegisteredUndo) {
  commands::Services registry;
  runtime::Runtime tasks{runtime::Runtime::Options{1, 1}};
  commands::CommandTable table{registry, tasks};
  table.add(commands::voice_command_rows());
  auto call = [&] {
    std::promise<wire::Result<wire::OrderedJson>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(table.invoke(commands::CommandCall{"undo_inserted", wire::OrderedJson::object(), "main",
                                                   [&](wire::Result<wire::OrderedJson> a) { answer.set_value(std::move(a)); }}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  };
  insert("Hi Sam, see you soon.", "see you soon.");
  EXPECT_EQ(call(), wire::OrderedJson(false));  // no service registered: nothing is undone
  EXPECT_EQ(undo_clicks(), 0);
  registry.add(std::make_shared<commands::InsertedTextUndo>(commands::InsertedTextUndo{[this] { return undo_inserted(services); }}));
  EXPECT_EQ(call(), wire::OrderedJson(true));
  EXPECT_EQ(undo_clicks(), 1);
  EXPECT_EQ(call(), wire::OrderedJson(false));
}

}  // namespace
}  // namespace vireth::command::write
