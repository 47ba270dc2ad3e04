// What the Ask answer tests share: a sink that records what reaches the card, and a streaming
// model request against the loopback chat server.
#pragma once

#include <string>
#include <vector>

#include <cstdlib>
#include <thread>
#include <filesystem>

#include "assistant/ask/answer_gate.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/sim.h"
#include "models/llm_client/streaming.h"
#include "test_llm_server.h"

namespace vireth::command::ask {

// An application handle over the simulated platform, its settings in a folder of the test's home.
struct TestApp {
  platform::SimPlatform sim;
  settings::SettingsStore store{{.data_dir = std::filesystem::path(std::getenv("HOME")) / "ask"}};
  machine_facts::ComputerFacts facts{sim.platform().machine(), "0.1.0"};
  app::AppHandle app{store, facts};
};

// Records each push and reset; `shown` is what a card would show.
struct RecordingSink final : StreamSink {
  std::vector<std::string> pushes;
  std::string shown;
  int resets = 0;
  void push_streamed_text(const std::string& text) override {
    pushes.push_back(text);
    shown += text;
  }
  void reset_streamed_text() override {
    ++resets;
    shown.clear();
  }
};

// A streamed reply of these pieces.
inline test_servers::ScriptedReply streamed_reply(const std::vector<std::string>& pieces,
                                                  std::chrono::milliseconds between = std::chrono::milliseconds(0)) {
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  for (const auto& piece : pieces) reply.pieces.push_back(test_servers::stream_event(piece));
  reply.pieces.push_back(test_servers::stream_event("", "stop"));
  reply.pieces.push_back("data: [DONE]\n\n");
  reply.delay_between = between;
  return reply;
}

// Once a request holds the process-wide slot, waits `after` and lets a newer request take the
// slot, which stops the running one.
inline std::jthread stop_request_soon(std::chrono::milliseconds after) {
  return std::jthread([after] {
    for (int i = 0; i < 400 && !llm_client::current_request_token(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(after);
    llm_client::clear_request_slot(llm_client::new_request_cancel_token());
  });
}

// A model request to the server: what the Ask pipeline's request does with its AI editor.
inline std::function<std::expected<std::string, ModelFailure>(
    const std::string&, const std::vector<llm_client::ChatMessage>&, const std::vector<std::string>&, std::uint32_t,
    const llm_client::PieceConsumer&, const llm_client::RequestCancelToken&)>
server_model(const test_servers::TestLlmServer& server) {
  return [&server](const std::string& system, const std::vector<llm_client::ChatMessage>& messages,
                   const std::vector<std::string>& images, std::uint32_t max_tokens,
                   const llm_client::PieceConsumer& consumer,
                   const llm_client::RequestCancelToken& token) -> std::expected<std::string, ModelFailure> {
    llm_client::PostProcessProvider provider;
    provider.id = "custom";
    provider.base_url = server.base_url();
    auto reply = llm_client::stream_chat_with_images(provider, "m", system, messages, images, std::nullopt, max_tokens,
                                                     consumer, token);
    if (!reply) return std::unexpected(reply.error().cancelled() ? ModelFailure::cancelled : ModelFailure::failed);
    return reply->text;
  };
}

// One streaming request to the server with this system prompt and messages.
inline StreamRequest server_stream(const test_servers::TestLlmServer& server, std::string system,
                                   std::vector<llm_client::ChatMessage> messages, std::uint32_t max_tokens = 200) {
  return [model = server_model(server), system = std::move(system), messages = std::move(messages), max_tokens](
             const llm_client::PieceConsumer& consumer, const llm_client::RequestCancelToken& token) {
    return model(system, messages, {}, max_tokens, consumer, token);
  };
}

}  // namespace vireth::command::ask
