// Tests of the dispatcher: a name without a command leaves the call unanswered.
#include <memory>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"

namespace vireth::commands {
namespace {

TEST(Dispatcher, ANameWithoutACommandIsReleasedUnanswered) {
  for (const char* name : {"get_app_settings", "Get_App_Settings", ""}) {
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

}  // namespace
}  // namespace vireth::commands
