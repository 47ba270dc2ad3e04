// Tests of the forwarding of page invocations to the command dispatcher.
#include <gtest/gtest.h>

#include "core/settings/forward_invocation.h"

namespace vireth::settings {
namespace {

TEST(ForwardInvocation, ReturnsWhatTheDispatcherReturns) {
  int answers = 0;
  auto call = [&answers](const char* name) {
    return commands::CommandCall{name, wire::OrderedJson{{"level", "warn"}}, "main",
                                 [&answers](wire::Result<wire::OrderedJson>) { ++answers; }};
  };
  for (const char* name : {"no_such_command", "Set_Log_Level"}) {
    EXPECT_FALSE(forward_invocation(call(name))) << name;
    EXPECT_EQ(forward_invocation(call(name)), commands::invoke_dispatcher(call(name))) << name;
  }
  EXPECT_EQ(answers, 0);  // an unknown name is left to the shell to answer
}

}  // namespace
}  // namespace vireth::settings
