// The self-tests' Ask over the loopback chat server: the Ask pipeline of a settings store in a
// fresh folder, set up as the application sets it up for a self-test, in the host the tests get.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assistant/ask/pipeline.h"
#include "assistant/command/tests/command_fixture.h"
#include "assistant/command/tests/loopback_editor.h"
#include "startup/learn_selftest/host.h"
#include "text/char_classes.h"

namespace vireth::learn_selftest {

class LoopbackAskTest : public command::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    const auto editor = command::loopback_editor(server);
    ask = std::make_unique<command::ask::AskServices>(
        command::ask::AskServices{*handle, {}, editor, {}, {}, command::ask::default_ask_stages(*handle, editor)});
    ask->self_test = true;
    host.ask = ask.get();
  }

  // What a test printed, as its lines.
  static std::vector<std::string> printed_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto piece : text::split_pieces(out, "\n"))
      if (!piece.empty()) lines.emplace_back(piece);
    return lines;
  }

  test_servers::TestLlmServer server;
  std::unique_ptr<command::ask::AskServices> ask;
  SelftestHost host;
};

}  // namespace vireth::learn_selftest
