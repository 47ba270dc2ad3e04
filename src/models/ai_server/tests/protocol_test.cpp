// The local model server "Vireth AI" with the hub's SmolLM2-135M-Instruct, installed by
// scripts/install-editor-model into a test layout's data folder, against the project's own
// sidecar manager and chat-completions client: the start and warm-up with the speed in the
// settings, whole and streamed completions, seeded sampling, stop strings, a cancelled stream, a
// whole reply whose client gave up, the server's own limit on a reply, concurrent requests, and
// the requests it refuses (an unknown model, damaged weights, a prompt over the context, a peer
// other than 127.0.0.1, a body over 10 MB, an address other than 127.0.0.1); and the server ends
// with the program that started it. Without the hub the tests fail in CI (CI=true) and skip
// elsewhere, naming the command that installs the model.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings/defaults.h"
#include "models/llm_client/chat_completion.h"
#include "models/llm_client/local_address.h"
#include "models/ai_server/model_slot.h"
#include "models/ai_server/model_store.h"
#include "models/llm_client/streaming.h"
#include "models/model_download_manager/editor_store.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "models/ollama_manager/tests/sidecar_layout.h"
#include "test_fixtures.h"

namespace vireth::ai_server {
namespace {

namespace fs = std::filesystem;
using ollama::testing::Layout;
using ollama::testing::read_text;
using ollama::testing::wait_until;

constexpr const char* kModel = "smollm2:135m-instruct";

struct Shell {
  int code;
  std::string out;
};

// Runs `command` in the shell, its output into a file of the test's home: the exit status and the output.
Shell shell(const std::string& command) {
  const fs::path out = ollama::testing::test_home() / "shell.out";
  const int status = std::system(("{ " + command + "; } > '" + out.string() + "' 2>&1").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
}

ollama::SidecarTimings patient() {
  ollama::SidecarTimings t;
  t.ready_timeout = std::chrono::seconds(120);
  t.probe_timeout = std::chrono::seconds(10);
  t.warmup_timeout = std::chrono::seconds(300);
  return t;
}

// One layout for the whole program: the model installed once, the server started once.
struct Installed {
  Layout layout{"real-model"};
  int status = -1;  // the install script's exit status
  std::string why;
  std::unique_ptr<ollama::SidecarManager> manager;
  std::optional<std::uint16_t> port;
  std::string model;

  Installed() {
    const Shell s = shell((test_fixtures::source_dir() / "scripts" / "install-editor-model").string() + " --build " +
                          test_fixtures::binary_dir().string() + " --data-dir " + layout.data_dir().string() +
                          " --type f16 SmolLM2-135M-Instruct");
    status = s.code;
    why = s.out;
    if (status != 0) return;
    auto settings = layout.store.get_settings();
    if (settings) model = model_download::ollama_model_from_settings(*settings);
    // The speed is recorded, not judged: a test machine busy with other tests may be slower than
    // the editor's per-token limit, which would stop the server these tests talk to.
    (void)layout.store.update_settings([](settings::AppSettings& s) {
      s.ai_editing_on_slow_computers = true;
      return true;
    });
    manager = std::make_unique<ollama::SidecarManager>(layout.app, layout.sim.platform().paths(), [] {}, patient());
    manager->start_sidecar(model);
    port = manager->sidecar_port();
  }
};

Installed& installed() {
  static Installed* i = new Installed();  // outlives the tests; the server ends with this program
  return *i;
}

#define REQUIRE_MODEL()                                                                                            \
  do {                                                                                                             \
    VIRETH_REQUIRE_HUB_MODEL(installed().status, installed().why,                                                      \
                             "scripts/install-editor-model --type f16 SmolLM2-135M-Instruct");                     \
    ASSERT_TRUE(installed().port) << "the server did not start; its log:\n"                                       \
                                  << read_text(installed().layout.sidecar_log());                                 \
  } while (0)

settings::PostProcessProvider provider() {
  return {"ollama", "Vireth AI", "http://127.0.0.1:" + std::to_string(*installed().port) + "/v1", false, {}, true};
}

// One request with the project's HTTP client: the status and the body.
std::pair<int, std::string> exchange(std::string_view path, std::string_view method, std::string body) {
  auto address = llm_client::parse_local_address("http://127.0.0.1:" + std::to_string(*installed().port) + std::string(path));
  EXPECT_TRUE(address) << address.error();
  auto client = llm_client::HttpClient::create({{"content-type", "application/json"}},
                                               {std::chrono::seconds(10), std::chrono::seconds(300)});
  EXPECT_TRUE(client);
  auto request = client->start(*address, method, std::move(body));
  auto status = request->wait_status();
  if (!status) return {-1, status.error()};
  auto reply = request->read_all(1 << 20);
  return {*status, reply ? *reply : reply.error()};
}

std::string error_message(const std::string& body) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("error")) return "(no error member) " + body;
  return j["error"].is_string() ? j["error"].get<std::string>() : j["error"].value("message", "");
}

nlohmann::json chat_body(const std::string& user, int max_tokens) {
  return {{"model", kModel},
          {"messages", {{{"role", "user"}, {"content", user}}}},
          {"temperature", 0},
          {"max_tokens", max_tokens}};
}

const llm_client::SamplingOptions kGreedy{.seed = 42, .temperature = 0.0f, .top_p = 1.0f};
const std::string kQuestion = "Name three colours of the rainbow.";

TEST(VirethAi, StartsFromTheSettingsAndRecordsTheWarmUpSpeed) {
  REQUIRE_MODEL();
  EXPECT_EQ(installed().model, kModel);
  EXPECT_EQ(installed().manager->sidecar_state(), ollama::SidecarState::Running);
  const auto s = installed().layout.store.get_settings();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ai_editor_speed.has_value());
  EXPECT_GT(s->ai_editor_speed->ms_per_token, 0.0);
  std::printf("warm-up: %.1f ms per token\n", s->ai_editor_speed->ms_per_token);
  const auto [status, body] = exchange("/api/tags", "GET", "");
  ASSERT_EQ(status, 200);
  const auto tags = nlohmann::json::parse(body);
  ASSERT_EQ(tags["models"].size(), 1u) << body;
  EXPECT_EQ(tags["models"][0]["name"], kModel);
}

TEST(VirethAi, WholeAndStreamedRepliesAreTheSameGreedyText) {
  REQUIRE_MODEL();
  auto whole = llm_client::send_chat_completion(provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                                std::nullopt, std::nullopt, kGreedy, 48u);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE(whole->content);
  EXPECT_FALSE(whole->content->empty());
  std::vector<std::string> pieces;
  auto streamed = llm_client::stream_chat_completion(provider(), kModel, std::nullopt, {{"user", kQuestion}}, kGreedy,
                                                     48u, [&](const std::string& p) { pieces.push_back(p); },
                                                     llm_client::new_request_cancel_token());
  ASSERT_TRUE(streamed) << streamed.error().text;
  EXPECT_EQ(streamed->text, *whole->content);
  EXPECT_GT(pieces.size(), 3u);
  EXPECT_EQ(streamed->finish_reason, whole->finish_reason);
  std::printf("reply: %s\n", whole->content->c_str());

  // Seeded sampling: the same seed gives the same reply.
  const llm_client::SamplingOptions warm{.seed = 7, .temperature = 0.9f, .top_p = 0.9f};
  std::array<std::string, 2> sampled;
  for (auto& text : sampled) {
    auto r = llm_client::send_chat_completion(provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                              std::nullopt, std::nullopt, warm, 48u);
    ASSERT_TRUE(r) << r.error();
    text = r->content.value_or("");
  }
  EXPECT_EQ(sampled[0], sampled[1]);
  EXPECT_FALSE(sampled[0].empty());
}

// The editor's structured reply: a JSON object of the schema's text members, whatever the model
// would have written around it; and the loaded model's context for the AI command.
TEST(VirethAi, AJsonSchemaOfTextMembersGetsThatObject) {
  REQUIRE_MODEL();
  const struct {
    std::vector<std::string> keys;
    std::string system, user;
  } cases[] = {
      {{"edited_text"},
       "Clean this transcript: remove filler words such as um, uh and like, fix punctuation and capitalisation, keep "
       "every other word.",
       "Transcript:\num so I think we should uh meet tomorrow at like ten and talk about the budget"},
      {{"subject", "body"}, "Write a short email.", "Tell Sam I will be late for the meeting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    nlohmann::json schema = {{"type", "object"}, {"properties", nlohmann::json::object()}, {"required", c.keys}};
    for (const auto& key : c.keys) schema["properties"][key] = {{"type", "string"}};
    auto reply = llm_client::send_chat_completion(provider(), "", kModel, c.system, c.user, schema, std::nullopt,
                                                  std::nullopt, kGreedy, 200u);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_TRUE(reply->content);
    const auto object = nlohmann::json::parse(*reply->content, nullptr, false);
    ASSERT_TRUE(object.is_object()) << *reply->content;
    EXPECT_EQ(object.size(), c.keys.size()) << *reply->content;
    for (const auto& key : c.keys) {
      ASSERT_TRUE(object.contains(key) && object[key].is_string()) << *reply->content;
      EXPECT_FALSE(object[key].get<std::string>().empty()) << *reply->content;
    }
    std::printf("%s\n", reply->content->c_str());
  }
  const auto [status, body] = exchange("/api/ps", "GET", "");
  ASSERT_EQ(status, 200);
  const auto ps = nlohmann::json::parse(body);
  ASSERT_EQ(ps["models"].size(), 1u) << body;
  EXPECT_EQ(ps["models"][0]["name"], kModel);
  EXPECT_EQ(ps["models"][0]["context_length"], 4096);
}

TEST(VirethAi, AStopStringEndsTheReplyBeforeIt) {
  REQUIRE_MODEL();
  const auto [status, body] = exchange("/v1/chat/completions", "POST", chat_body(kQuestion, 48).dump());
  ASSERT_EQ(status, 200) << body;
  const std::string full = nlohmann::json::parse(body)["choices"][0]["message"]["content"];
  const auto space = full.find(' ', full.size() / 2);
  ASSERT_NE(space, std::string::npos) << full;
  const std::string stop = full.substr(space, 4);
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed" : "whole");
    auto request = chat_body(kQuestion, 48);
    request["stop"] = {"never in this reply", stop};
    request["stream"] = stream;
    const auto [code, reply] = exchange("/v1/chat/completions", "POST", request.dump());
    ASSERT_EQ(code, 200) << reply;
    std::string text, finish;
    if (!stream) {
      const auto j = nlohmann::json::parse(reply);
      text = j["choices"][0]["message"]["content"];
      finish = j["choices"][0]["finish_reason"];
    } else {
      std::size_t at = 0;
      while ((at = reply.find("data: ", at)) != std::string::npos) {
        const auto end = reply.find("\n\n", at);
        if (const auto chunk = llm_client::parse_stream_chunk(reply.substr(at, end - at))) {
          text += chunk->content;
          if (chunk->finish_reason) finish = *chunk->finish_reason;
        }
        at = end;
      }
      EXPECT_NE(reply.find("data: [DONE]"), std::string::npos);
    }
    EXPECT_EQ(text, full.substr(0, full.find(stop)));
    EXPECT_EQ(finish, "stop");
  }
}

// A copy of the built server of this test's own: a `vireth` another test starts from the build folder
// stops every server of its own executable's folder that no running Vireth started (an orphan of an
// earlier run), and would stop the servers these tests start from there.
std::string server_program() {
  static const std::string copy = [] {
    const auto to = ollama::testing::test_home() / "server-copy" / "Vireth AI";
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(test_fixtures::binary_dir() / "bin" / "Vireth AI", to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }();
  return copy;
}

// The server started by the test itself on the installed store, its output in a file (the
// sidecar's log keeps only the kind and length of each line).
struct DirectServer {
  std::optional<ollama::ChildProcess> child;
  std::uint16_t port = 0;
  fs::path output = ollama::testing::test_home() / "direct-server.log";

  DirectServer() {
    port = *ollama::allocate_port();
    const fs::path store = installed().layout.data_dir() / "ollama" / "models";
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto spawned = ollama::ChildProcess::spawn(
        server_program(), {"serve"},
        {"OLLAMA_HOST=127.0.0.1:" + std::to_string(port), "OLLAMA_MODELS=" + store.string()}, store, fd);
    ::close(fd);
    if (spawned) child.emplace(std::move(*spawned));
  }
  ~DirectServer() {
    if (child) ollama::stop_child(*child);
  }
  settings::PostProcessProvider provider() const {
    return {"ollama", "Vireth AI", "http://127.0.0.1:" + std::to_string(port) + "/v1", false, {}, true};
  }
};

// The tokens the server had generated when it found that the client of a chat completion had
// gone, from its next such line after `seen` (moved past it); -1 when none came.
int tokens_before_the_client_went(const DirectServer& server, std::size_t& seen) {
  constexpr std::string_view kLine = "POST /v1/chat/completions: the client went away after ";
  int tokens = -1;
  wait_until([&] {
    const std::string text = read_text(server.output);
    const auto at = text.find(kLine, seen);
    if (at == std::string::npos) return false;
    seen = text.find('\n', at);
    tokens = std::atoi(text.c_str() + at + kLine.size());
    return true;
  });
  return tokens;
}

// A prompt that begins as the last one did (the editor's fixed instructions) computes only its
// new tokens, and its reply is the one a prompt computed whole gets.
TEST(VirethAi, APromptsBeginningIsTakenFromTheLastOnesCache) {
  REQUIRE_MODEL();
  const std::string system =
      "You are a transcription editor. Remove filler words such as um, uh, like and basically, fix punctuation and "
      "capitalisation, and keep every other word the speaker said. Output only the cleaned text.";
  const auto generate = [&](const std::string& prompt) {
    const nlohmann::json body = {{"model", kModel}, {"system", system}, {"prompt", prompt}, {"stream", false},
                                 {"options", {{"num_predict", 24}, {"temperature", 0}}}};
    const auto [status, reply] = exchange("/api/generate", "POST", body.dump());
    EXPECT_EQ(status, 200) << reply;
    return nlohmann::json::parse(reply, nullptr, false);
  };
  const auto other = generate("So I was like really tired so I went home.");
  const auto first = generate("Basically we need to like finish the report by Friday.");
  const auto again = generate("Basically we need to like finish the report by Friday.");
  ASSERT_TRUE(first.is_object() && again.is_object() && other.is_object());
  // The system message and the chat template's lead are the same; the dictation is not.
  EXPECT_LT(first["prompt_eval_count"].get<int>(), 20) << first.dump();
  EXPECT_EQ(again["prompt_eval_count"], 1) << again.dump();
  // A model loaded anew computes the whole prompt: the replies are those of the reused rows.
  DirectServer fresh;
  ASSERT_TRUE(fresh.child);
  std::pair<int, std::string> whole;
  ASSERT_TRUE(wait_until([&] {
    const nlohmann::json body = {{"model", kModel}, {"system", system},
                                 {"prompt", "Basically we need to like finish the report by Friday."}, {"stream", false},
                                 {"options", {{"num_predict", 24}, {"temperature", 0}}}};
    auto address = llm_client::parse_local_address("http://127.0.0.1:" + std::to_string(fresh.port) + "/api/generate");
    auto client = llm_client::HttpClient::create({{"content-type", "application/json"}}, {std::chrono::seconds(10), std::chrono::seconds(300)});
    auto request = client->start(*address, "POST", body.dump());
    auto status = request->wait_status();
    if (!status) return false;
    whole = {*status, request->read_all(1 << 20).value_or("")};
    return true;
  }));
  ASSERT_EQ(whole.first, 200) << whole.second;
  const auto fresh_reply = nlohmann::json::parse(whole.second);
  EXPECT_GT(fresh_reply["prompt_eval_count"].get<int>(), 40);
  EXPECT_EQ(fresh_reply["response"], first["response"]);
  EXPECT_EQ(again["response"], first["response"]);
  std::printf("%s\n", first["response"].get<std::string>().c_str());
}

// The rows one user's request left in the prompt cache are not reported to another user's: that
// request's prompt counts whole, and the same user's next request is told of its reuse again.
TEST(VirethAi, ThePromptCacheIsNotReportedAcrossUsers) {
  REQUIRE_MODEL();
  ModelSlot slot(installed().layout.data_dir() / "ollama" / "models");
  auto held = slot.lock();
  ASSERT_TRUE(slot.load(kModel));
  const nlohmann::json messages = {{{"role", "user"}, {"content", kQuestion}}};
  auto ids = slot.prompt(messages);
  ASSERT_TRUE(ids) << ids.error().message;
  ReplyOptions options;
  options.max_tokens = 4;
  const struct {
    uid_t user;
    bool reused;
  } turns[] = {{1000, false}, {1001, false}, {1001, true}, {1000, false}};
  for (const auto& turn : turns) {
    auto r = slot.reply(*ids, options, nullptr, {}, turn.user);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->times.prompt_reused > 0, turn.reused) << "user " << turn.user << ": " << r->times.prompt_reused;
    EXPECT_EQ(r->times.prompt_tokens, static_cast<std::int32_t>(ids->size()));
  }
}

TEST(VirethAi, ACancelledStreamStopsGenerating) {
  REQUIRE_MODEL();
  DirectServer server;
  ASSERT_TRUE(server.child);
  auto token = llm_client::new_request_cancel_token();
  int pieces = 0;
  std::optional<std::expected<llm_client::StreamedAnswer, llm_client::RequestError>> r;
  // The first request may find the server still starting.
  ASSERT_TRUE(wait_until([&] {
    r = llm_client::stream_chat_completion(
        server.provider(), kModel, std::nullopt, {{"user", "Write a very long story about a lighthouse keeper."}},
        kGreedy, 2000u,
        [&](const std::string&) {
          if (++pieces == 3) token->set();
        },
        token);
    return pieces > 0;
  }));
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().cancelled());
  // The next request is served once the cancelled generation has stopped.
  auto next = llm_client::send_chat_completion(server.provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                               std::nullopt, std::nullopt, kGreedy, 8u);
  ASSERT_TRUE(next) << next.error();
  std::size_t seen = 0;
  const int tokens = tokens_before_the_client_went(server, seen);
  EXPECT_GE(tokens, 3) << read_text(server.output);
  EXPECT_LT(tokens, 200) << read_text(server.output);
}

// A reply sent whole stops being generated when its client gives up on it (the editor's request
// at its time limit), in the free text and in the JSON object the editor asks for, and the next
// request is served at once.
TEST(VirethAi, AWholeReplyWhoseClientGaveUpStopsGenerating) {
  REQUIRE_MODEL();
  DirectServer server;
  ASSERT_TRUE(server.child);
  // The first request may find the server still starting; it loads the model.
  ASSERT_TRUE(wait_until([&] {
    return bool(llm_client::send_chat_completion(server.provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                                 std::nullopt, std::nullopt, kGreedy, 1u));
  }));
  const nlohmann::json text_schema = {{"type", "object"},
                                      {"properties", {{"text", {{"type", "string"}}}}},
                                      {"required", {"text"}}};
  const std::optional<nlohmann::json> schemas[] = {std::nullopt, text_schema};
  std::size_t seen = 0;
  for (const auto& schema : schemas) {
    SCOPED_TRACE(schema ? "a JSON object" : "free text");
    const auto given_up = llm_client::send_chat_completion(
        server.provider(), "", kModel, std::nullopt, "Write a very long story about a lighthouse keeper.", schema,
        std::nullopt, std::nullopt, kGreedy, 2000u, {std::chrono::seconds(10), std::chrono::milliseconds(1500)});
    ASSERT_FALSE(given_up) << given_up->content.value_or("");
    EXPECT_TRUE(given_up.error().starts_with("HTTP request failed: ")) << given_up.error();
    auto next = llm_client::send_chat_completion(server.provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                                 std::nullopt, std::nullopt, kGreedy, 8u);
    ASSERT_TRUE(next) << next.error();
    const int tokens = tokens_before_the_client_went(server, seen);
    EXPECT_GT(tokens, 0) << read_text(server.output);
    EXPECT_LT(tokens, 400) << read_text(server.output);
  }
}

// A request that sets no limit (as the editor's edits do) gets a reply of at most twice the
// tokens of its last message and a margin: a story asked for in nine words ends there, as free
// text and as the JSON object the editor asks for.
TEST(VirethAi, AReplyWithoutALimitEndsAtTheServersOwn) {
  REQUIRE_MODEL();
  const std::string user = "Write a very long story about a lighthouse keeper.";  // 10 tokens
  const nlohmann::json text_format = {
      {"type", "json_schema"},
      {"json_schema",
       {{"name", "transcription_output"},
        {"strict", true},
        {"schema", {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}, {"required", {"text"}}}}}}};
  for (const bool object : {false, true}) {
    SCOPED_TRACE(object ? "a JSON object" : "free text");
    nlohmann::json body = {{"model", kModel}, {"messages", {{{"role", "user"}, {"content", user}}}}, {"temperature", 0}};
    if (object) body["response_format"] = text_format;
    const auto [status, reply] = exchange("/v1/chat/completions", "POST", body.dump());
    ASSERT_EQ(status, 200) << reply;
    const auto j = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_TRUE(j.is_object()) << reply;
    EXPECT_EQ(j["choices"][0]["finish_reason"], "length") << reply;
    EXPECT_EQ(j["usage"]["completion_tokens"].get<int>(), 2 * 10 + kReplyLimitMargin) << reply;
  }
}

TEST(VirethAi, ConcurrentRequestsWaitTheirTurn) {
  REQUIRE_MODEL();
  std::array<std::string, 3> replies;
  std::vector<std::thread> threads;
  for (auto& reply : replies)
    threads.emplace_back([&reply] {
      auto r = llm_client::send_chat_completion(provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                                std::nullopt, std::nullopt, kGreedy, 24u);
      reply = r ? r->content.value_or("(none)") : r.error();
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(replies[0].empty());
  EXPECT_EQ(replies[0], replies[1]);
  EXPECT_EQ(replies[1], replies[2]);
}

std::string sha256_hex(const std::string& text) {
  return shell("printf '%s' '" + text + "' | sha256sum | cut -c1-64").out.substr(0, 64);
}

// Writes a manifest for `name` ("broken:<tag>") naming the weights `digest` of `size` bytes.
void write_manifest(const fs::path& store, const std::string& tag, const std::string& digest, std::uint64_t size) {
  const fs::path dir = store / "manifests" / "registry.ollama.ai" / "library" / "broken";
  fs::create_directories(dir);
  std::ofstream(dir / tag) << nlohmann::json{{"schemaVersion", 2},
                                             {"layers",
                                              {{{"mediaType", "application/vnd.ollama.image.model"},
                                                {"digest", "sha256:" + digest},
                                                {"size", size}}}}}
                                  .dump();
}

TEST(VirethAi, RefusedRequestsGetAnErrorThatSaysWhy) {
  REQUIRE_MODEL();
  const fs::path store = installed().layout.data_dir() / "ollama" / "models";
  const auto real = find_model(store, kModel);
  ASSERT_TRUE(real) << real.error().message;
  // Weights whose content is not the digest they are filed under, a blob shorter than its
  // manifest says, and a blob that is not there.
  const std::string other = sha256_hex("other"), short_one = sha256_hex("short"), gone = sha256_hex("gone");
  fs::remove(store / "blobs" / ("sha256-" + other));
  fs::create_hard_link(real->blob, store / "blobs" / ("sha256-" + other));
  std::ofstream(store / "blobs" / ("sha256-" + short_one)) << std::string(100, 'x');
  write_manifest(store, "digest", other, real->size);
  write_manifest(store, "size", short_one, real->size);
  write_manifest(store, "missing", gone, real->size);

  std::string words;
  for (int i = 0; i < 6000; ++i) words += "word ";
  auto with_json = [](nlohmann::json body, const char* key, nlohmann::json value) {
    body[key] = std::move(value);
    return body;
  };
  auto with = [&](nlohmann::json body, const char* key, nlohmann::json value) {
    return with_json(std::move(body), key, std::move(value)).dump();
  };
  const auto question = chat_body(kQuestion, 8);
  const auto format = [](nlohmann::json properties) {
    nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    return nlohmann::json{{"type", "json_schema"}, {"json_schema", {{"schema", schema}}}};
  };
  const auto array_format = format({{"changes", {{"type", "array"}}}});
  const auto text_format = format({{"a", {{"type", "string"}}}});
  const struct {
    const char* what;
    std::string path, body;
    int status;
    std::string message;
  } cases[] = {
      {"unknown model", "/v1/chat/completions", with(question, "model", "nothing:here"), 404, "model 'nothing:here' not found"},
      {"unknown model (warm-up)", "/api/generate", R"({"model":"nothing:here","prompt":"Hello","stream":false})", 404,
       "model 'nothing:here' not found"},
      {"weights of another digest", "/v1/chat/completions", with(question, "model", "broken:digest"), 500,
       "the weights of model 'broken:digest' are damaged: the blob's SHA-256 is not the manifest's"},
      {"weights cut short", "/v1/chat/completions", with(question, "model", "broken:size"), 500,
       "the weights of model 'broken:size' are damaged: the blob holds 100 bytes, the manifest says " +
           std::to_string(real->size)},
      {"weights missing", "/api/generate", R"({"model":"broken:missing","prompt":"Hello","stream":false})", 500,
       "the weights of model 'broken:missing' are missing from the store"},
      {"a name outside the store", "/v1/chat/completions", with(question, "model", "../../x:y"), 400,
       "'../../x:y' is not a model name"},
      {"prompt over the context", "/v1/chat/completions", chat_body(words, 8).dump(), 400,
       "more than the model's context of 4096 leaves room for"},
      {"a temperature that is no number", "/v1/chat/completions", with(question, "temperature", "hot"), 400,
       "\"temperature\" must be a number from 0 to 2"},
      {"a body over 10 MB", "/v1/chat/completions", std::string(10 * 1024 * 1024 + 1, ' '), 413,
       "the request body is larger than 10485760 bytes"},
      {"not JSON", "/api/generate", "{", 400, "the request body is not a JSON object"},
      {"a schema of other than text members", "/v1/chat/completions", with(question, "response_format", array_format),
       400, "this server follows only a \"json_schema\" response format of an object whose properties are all strings"},
      {"a streamed reply to a schema", "/v1/chat/completions",
       with(with_json(question, "stream", true), "response_format", text_format), 400,
       "a reply to a JSON schema is served whole only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [status, body] = exchange(c.path, "POST", c.body);
    EXPECT_EQ(status, c.status) << body;
    EXPECT_NE(error_message(body).find(c.message), std::string::npos) << body;
  }
  // The client reports the status; the server is still there and serves the real model.
  auto unknown = llm_client::send_chat_completion(provider(), "", "nothing:here", std::nullopt, kQuestion, std::nullopt,
                                                  std::nullopt, std::nullopt, kGreedy, 8u);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("status 404"), std::string::npos) << unknown.error();
  auto still = llm_client::send_chat_completion(provider(), "", kModel, std::nullopt, kQuestion, std::nullopt,
                                                std::nullopt, std::nullopt, kGreedy, 8u);
  EXPECT_TRUE(still && still->content && !still->content->empty());
  fs::remove_all(store / "manifests" / "registry.ollama.ai" / "library" / "broken");
  for (const auto& d : {other, short_one}) fs::remove(store / "blobs" / ("sha256-" + d));
}

// A connection from a loopback address other than 127.0.0.1 (a peer from another computer cannot
// reach a socket on 127.0.0.1 at all) is answered 403.
TEST(VirethAi, APeerOtherThan127001IsRefused) {
  REQUIRE_MODEL();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(*installed().port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request = "GET /api/tags HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string reply;
  std::array<char, 4096> buf{};
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) reply.append(buf.data(), static_cast<size_t>(n));
  close(fd);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply;
  EXPECT_NE(reply.find("requests are served from 127.0.0.1 only"), std::string::npos) << reply;
  EXPECT_EQ(reply.find(kModel), std::string::npos) << reply;
}

TEST(VirethAi, OnlyTheLoopbackAddressIsListenedOn) {
  for (const char* host : {"0.0.0.0:11434", "localhost:11434", "192.0.2.1:80", "127.0.0.1:99999", "127.0.0.1:x"}) {
    SCOPED_TRACE(host);
    const Shell s = shell(std::string("OLLAMA_HOST='") + host + "' '" + server_program() + "' serve");
    EXPECT_EQ(s.code, 2) << s.out;
    EXPECT_NE(s.out.find("OLLAMA_HOST must be 127.0.0.1:<port>; this server listens on the loopback address only"),
              std::string::npos)
        << s.out;
  }
}

TEST(VirethAi, TheServerEndsWithTheProgramThatStartedIt) {
  const auto port = ollama::allocate_port();
  ASSERT_TRUE(port);
  // The shell starts the server and ends a moment later.
  const Shell s = shell("OLLAMA_HOST=127.0.0.1:" + std::to_string(*port) + " OLLAMA_MODELS=" +
                        (ollama::testing::test_home() / "no-models").string() + " '" + server_program() +
                        "' serve >/dev/null 2>&1 & echo $!; sleep 1");
  const pid_t pid = std::atoi(s.out.c_str());
  ASSERT_GT(pid, 0) << s.out;
  const bool ended = wait_until([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(30));
  if (!ended) kill(pid, SIGKILL);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vireth::ai_server
