// The test server as a program, standing in for the bundled local model server: run with the
// argument "serve", it listens on OLLAMA_HOST ("127.0.0.1:<port>") until SIGTERM. Its behaviour
// comes from the environment:
//   VIRETH_TEST_SERVER_MODE   "normal" (default), "exit" (ends at once with status 3), "silent"
//                             (the model list answers 503 forever), "ignore-term" (SIGTERM ignored)
//   VIRETH_TEST_SERVER_EVAL   "<eval_count>:<eval_duration>" of the generation reply
//   VIRETH_TEST_SERVER_GENERATE_STATUS   the status of the generation reply
//   VIRETH_TEST_SERVER_TAGS   the body of the model list reply
//   VIRETH_TEST_SERVER_FORWARD   a port: chat completions are relayed to the test server there
//   VIRETH_TEST_SERVER_CHAT_STREAM   a file holding a JSON array of texts: every chat completion
//                             is answered with them streamed, one event each, then the stop
//   VIRETH_TEST_SERVER_CHAT_TABLE   a file holding a JSON array of rows {"match", "reply",
//                             "status", "delay_ms", "between_ms"} (all but "reply" optional): a chat
//                             completion gets the first row whose "match" occurs in its last user
//                             message (a row without "match" answers the rest), whole or
//                             streamed as the request asks; it comes before CHAT_STREAM
//   VIRETH_TEST_SERVER_CHAT_DELAY_MS   the pause before each of those events
//   VIRETH_TEST_SERVER_CHAT_FIRST_DELAY_MS   the pause before the reply begins
//   VIRETH_TEST_SERVER_REQUEST_LOG   a file the request lines are appended to as well
// It prints one line per request with the request's body, as a real server's log might.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include <pthread.h>

#include "test_llm_server.h"

namespace {
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}
}  // namespace

int main(int argc, char** argv) {
  using vireth::test_servers::ScriptedReply;
  if (argc < 2 || std::string(argv[1]) != "serve") {
    std::fprintf(stderr, "usage: %s serve\n", argv[0]);
    return 2;
  }
  const std::string mode = env_or("VIRETH_TEST_SERVER_MODE", "normal");
  if (mode == "exit") {
    std::printf("starting up, then giving up\n");
    return 3;
  }
  const std::string host = env_or("OLLAMA_HOST", "");
  const auto colon = host.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "OLLAMA_HOST must be host:port\n");
    return 2;
  }
  const int port = std::atoi(host.c_str() + colon + 1);

  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (mode == "ignore-term") {
    std::signal(SIGTERM, SIG_IGN);
  } else {
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // threads started below inherit the mask
  }

  // Every reply is scripted before the first request is answered.
  vireth::test_servers::TestLlmServer server(static_cast<std::uint16_t>(port), false);
  if (!server.listening()) {
    std::fprintf(stderr, "could not listen on port %d\n", port);
    return 1;
  }
  if (mode == "silent") {
    ScriptedReply unavailable;
    unavailable.status = 503;
    unavailable.body = "{}";
    server.always("/api/tags", unavailable);
  }
  if (const char* tags = std::getenv("VIRETH_TEST_SERVER_TAGS")) {
    ScriptedReply list;
    list.body = tags;
    server.always("/api/tags", list);
  }
  ScriptedReply generate = vireth::test_servers::default_reply("/api/generate");
  const std::string eval = env_or("VIRETH_TEST_SERVER_EVAL", "");
  if (const auto sep = eval.find(':'); sep != std::string::npos) {
    generate.body = "{\"model\":\"test\",\"response\":\"Hi there\",\"done\":true,\"eval_count\":" + eval.substr(0, sep) +
                    ",\"eval_duration\":" + eval.substr(sep + 1) + "}";
  }
  generate.status = std::atoi(env_or("VIRETH_TEST_SERVER_GENERATE_STATUS", "200").c_str());
  server.always("/api/generate", generate);
  if (const char* stream = std::getenv("VIRETH_TEST_SERVER_CHAT_STREAM")) {
    std::ifstream in(stream);
    const auto texts = nlohmann::json::parse(in, nullptr, false);
    if (!texts.is_array()) {
      std::fprintf(stderr, "%s holds no JSON array\n", stream);
      return 2;
    }
    ScriptedReply chat;
    chat.content_type = "text/event-stream";
    for (const auto& text : texts) chat.pieces.push_back(vireth::test_servers::stream_event(text.get<std::string>()));
    chat.pieces.push_back(vireth::test_servers::stream_event("", "stop"));
    chat.pieces.push_back("data: [DONE]\n\n");
    chat.delay_between = std::chrono::milliseconds(std::atoi(env_or("VIRETH_TEST_SERVER_CHAT_DELAY_MS", "0").c_str()));
    chat.delay_before = std::chrono::milliseconds(std::atoi(env_or("VIRETH_TEST_SERVER_CHAT_FIRST_DELAY_MS", "0").c_str()));
    server.always("/chat/completions", chat);
  }
  if (const char* table_file = std::getenv("VIRETH_TEST_SERVER_CHAT_TABLE")) {
    std::ifstream in(table_file);
    const auto rows = nlohmann::json::parse(in, nullptr, false);
    std::vector<vireth::test_servers::TableRow> table;
    if (rows.is_array()) {
      for (const auto& row : rows) {
        if (!row.is_object() || !row.contains("reply") || !row["reply"].is_string()) {
          table.clear();
          break;
        }
        vireth::test_servers::TableRow parsed;
        parsed.match = row.value("match", "");
        parsed.content = row["reply"].get<std::string>();
        parsed.status = row.value("status", 200);
        parsed.delay_before = std::chrono::milliseconds(row.value("delay_ms", 0));
        parsed.delay_between = std::chrono::milliseconds(row.value("between_ms", 0));
        table.push_back(std::move(parsed));
      }
    }
    if (table.empty()) {
      std::fprintf(stderr, "%s holds no JSON array of rows with a \"reply\" text\n", table_file);
      return 2;
    }
    server.table("/chat/completions", std::move(table));
  }
  if (const char* forward = std::getenv("VIRETH_TEST_SERVER_FORWARD")) {
    server.forward("/chat/completions", static_cast<std::uint16_t>(std::atoi(forward)));
  }
  const std::string request_log = env_or("VIRETH_TEST_SERVER_REQUEST_LOG", "");
  server.on_request([request_log](const vireth::test_servers::ReceivedRequest& request) {
    const std::string line = "request " + request.method + " " + request.path + " body=" + request.body;
    std::cout << line << std::endl;
    if (!request_log.empty()) std::ofstream(request_log, std::ios::app) << line << '\n';
  });
  server.serve();
  std::cout << "listening on 127.0.0.1:" << port << std::endl;

  if (mode == "ignore-term") {
    for (;;) pause();
  }
  int signal_number = 0;
  sigwait(&term, &signal_number);
  std::cout << "stopping" << std::endl;
  server.stop();
  return 0;
}
