// The local model server's connection code on a scripted chat model made here (one llama layer of
// zero weights whose tied embedding makes every ASCII byte equally likely and the end tokens all
// but impossible, so that a sampled reply runs to its limit): a whole reply, as free text and as
// the JSON object the editor asks for, stops being generated once its client has closed the
// connection, and the next request is served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/model_download_manager/editor_store.h"
#include "models/ollama_manager/child_process.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "models/ollama_manager/tests/sidecar_layout.h"
#include "test_fixtures.h"

namespace vireth::ai_server {
namespace {

namespace fs = std::filesystem;
using ollama::testing::read_text;
using ollama::testing::wait_until;

constexpr int kWidth = 8;
constexpr int kControl = 3;  // <|endoftext|>, <|im_start|>, <|im_end|>
constexpr int kVocab = kControl + 256 + 1;  // the control tokens, the 256 bytes and one merge

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The byte-level tokenizer's character for each byte (printable ones stand for themselves, the
// others are moved above 255 in order).
std::string byte_char(int b) {
  const auto printable = [](int x) { return (x >= '!' && x <= '~') || (x >= 0xA1 && x <= 0xAC) || (x >= 0xAE && x <= 0xFF); };
  int moved = 0;
  for (int x = 0; x < b; ++x) moved += printable(x) ? 0 : 1;
  std::string out;
  append_utf8(out, static_cast<char32_t>(printable(b) ? b : 256 + moved));
  return out;
}

// A safetensors file of the F32 tensors (name, shape slowest first, values).
std::string safetensors(const std::vector<std::tuple<std::string, std::vector<int64_t>, std::vector<float>>>& tensors) {
  nlohmann::json header = nlohmann::json::object();
  std::string data;
  for (const auto& [name, shape, values] : tensors) {
    const std::size_t begin = data.size();
    data.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, data.size()}}};
  }
  const std::string json = header.dump();
  const std::uint64_t n = json.size();
  return std::string(reinterpret_cast<const char*>(&n), 8) + json + data;
}

// Writes the scripted model's hub folder into `folder`.
void write_hub_folder(const fs::path& folder) {
  fs::create_directories(folder);
  const auto put = [&](const char* name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; };
  put("config.json", nlohmann::json{{"model_type", "llama"}, {"hidden_size", kWidth}, {"num_hidden_layers", 1},
                                    {"num_attention_heads", 2}, {"num_key_value_heads", 1}, {"intermediate_size", 16},
                                    {"vocab_size", kVocab}, {"max_position_embeddings", 4096}, {"rms_norm_eps", 1e-5},
                                    {"rope_theta", 100000}, {"hidden_act", "silu"}, {"tie_word_embeddings", true},
                                    {"rope_scaling", nullptr}, {"attention_bias", false}}
                         .dump());
  nlohmann::json vocab = nlohmann::json::object();
  for (int b = 0; b < 256; ++b) vocab[byte_char(b)] = kControl + b;
  vocab["he"] = kControl + 256;
  const nlohmann::json tokenizer = {
      {"pre_tokenizer",
       {{"type", "Sequence"},
        {"pretokenizers", {{{"type", "Digits"}, {"individual_digits", true}}, {{"type", "ByteLevel"}, {"add_prefix_space", false}}}}}},
      {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"h e"}}}},
      {"added_tokens",
       {{{"id", 0}, {"content", "<|endoftext|>"}}, {{"id", 1}, {"content", "<|im_start|>"}}, {{"id", 2}, {"content", "<|im_end|>"}}}}};
  put("tokenizer.json", tokenizer.dump());
  put("tokenizer_config.json",
      nlohmann::json{{"bos_token", "<|im_start|>"}, {"eos_token", "<|im_end|>"}, {"pad_token", "<|im_end|>"},
                     {"chat_template", "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{% endfor %}"}}
          .dump());
  // Every ASCII byte's row points one way, every other row the other: after any ASCII token the
  // next one is any ASCII byte, and an end token is e^-16 times less likely than each of them.
  std::vector<float> embedding;
  for (int r = 0; r < kVocab; ++r)
    for (int c = 0; c < kWidth; ++c) embedding.push_back(r >= kControl && r < kControl + 128 ? 1.0f : -1.0f);
  const auto zeros = [](int64_t n) { return std::vector<float>(static_cast<std::size_t>(n), 0.0f); };
  const auto ones = [](int64_t n) { return std::vector<float>(static_cast<std::size_t>(n), 1.0f); };
  put("model.safetensors", safetensors({{"model.embed_tokens.weight", {kVocab, kWidth}, embedding},
                                        {"model.layers.0.input_layernorm.weight", {kWidth}, ones(kWidth)},
                                        {"model.layers.0.self_attn.q_proj.weight", {kWidth, kWidth}, zeros(kWidth * kWidth)},
                                        {"model.layers.0.self_attn.k_proj.weight", {4, kWidth}, zeros(4 * kWidth)},
                                        {"model.layers.0.self_attn.v_proj.weight", {4, kWidth}, zeros(4 * kWidth)},
                                        {"model.layers.0.self_attn.o_proj.weight", {kWidth, kWidth}, zeros(kWidth * kWidth)},
                                        {"model.layers.0.post_attention_layernorm.weight", {kWidth}, ones(kWidth)},
                                        {"model.layers.0.mlp.gate_proj.weight", {16, kWidth}, zeros(16 * kWidth)},
                                        {"model.layers.0.mlp.up_proj.weight", {16, kWidth}, zeros(16 * kWidth)},
                                        {"model.layers.0.mlp.down_proj.weight", {kWidth, 16}, zeros(16 * kWidth)},
                                        {"model.norm.weight", {kWidth}, ones(kWidth)}}));
}

// Puts the GGUF file `model` into the store at `root` as "tiny:latest" (a digest-named blob, its
// configuration and the manifest naming both).
void install(const fs::path& model, const fs::path& root) {
  const auto digest = model_download::hash_file_sha256(model);
  ASSERT_TRUE(digest) << digest.error();
  fs::create_directories(root / "blobs");
  fs::copy_file(model, root / "blobs" / ("sha256-" + *digest), fs::copy_options::overwrite_existing);
  const std::string config = R"({"model_format":"gguf","model_family":"llama","model_type":"f32","source":"test"})";
  const fs::path config_file = root / "blobs" / "config.part";
  std::ofstream(config_file, std::ios::binary) << config;
  const auto config_digest = model_download::hash_file_sha256(config_file);
  ASSERT_TRUE(config_digest) << config_digest.error();
  fs::rename(config_file, root / "blobs" / ("sha256-" + *config_digest));
  const fs::path manifest = root / "manifests" / "registry.ollama.ai" / "library" / "tiny" / "latest";
  fs::create_directories(manifest.parent_path());
  std::ofstream(manifest, std::ios::binary)
      << nlohmann::json{{"schemaVersion", 2},
                        {"mediaType", "application/vnd.docker.distribution.manifest.v2+json"},
                        {"config", {{"mediaType", "application/vnd.docker.container.image.v1+json"},
                                    {"digest", "sha256:" + *config_digest}, {"size", config.size()}}},
                        {"layers", {{{"mediaType", "application/vnd.ollama.image.model"}, {"digest", "sha256:" + *digest},
                                     {"size", fs::file_size(model)}}}}}
             .dump();
}

// Sends `body` to the chat completions of the server on `port` and, when `wait` is false, closes
// the connection at once, as a client at its time limit does; else returns the whole answer.
std::string post(std::uint16_t port, const nlohmann::json& body, bool wait) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
    const std::string text = body.dump();
    const std::string request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Connection: close\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) && wait) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

TEST(VirethAiConnection, AWholeReplyStopsOnceItsClientHasClosedTheConnection) {
  const fs::path work = fs::path(::testing::TempDir()) / "client-gone";
  fs::remove_all(work);
  write_hub_folder(work / "hub");
  const fs::path model = work / "tiny.gguf";
  const std::string convert = "'" + test_fixtures::built_program("transcribe-cli") + "' convert-hf '" + (work / "hub").string() +
                              "' '" + model.string() + "' --type f32 > '" + (work / "convert.out").string() + "' 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0) << read_text(work / "convert.out");
  ASSERT_NO_FATAL_FAILURE(install(model, work / "store"));

  const auto port = ollama::allocate_port();
  ASSERT_TRUE(port) << port.error();
  const fs::path output = work / "server.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto server = ollama::ChildProcess::spawn(test_fixtures::built_program("Vireth AI"), {"serve"},
                                            {"OLLAMA_HOST=127.0.0.1:" + std::to_string(*port),
                                             "OLLAMA_MODELS=" + (work / "store").string()},
                                            work, fd);
  ::close(fd);
  ASSERT_TRUE(server) << server.error().text;
  const nlohmann::json messages = {{{"role", "user"}, {"content", "hello"}}};
  // The first request loads the model (the server may still be starting).
  std::string loaded;
  ASSERT_TRUE(wait_until([&] {
    loaded = post(*port, {{"model", "tiny"}, {"messages", messages}, {"max_tokens", 4}, {"temperature", 1}, {"seed", 1}}, true);
    return loaded.find(" 200 ") != std::string::npos;
  })) << loaded << read_text(output);

  const nlohmann::json object_format = {
      {"type", "json_schema"},
      {"json_schema",
       {{"name", "transcription_output"},
        {"strict", true},
        {"schema", {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}, {"required", {"text"}}}}}}};
  constexpr int kLimit = 4000;  // far more than the server makes before it looks at the connection
  std::size_t seen = 0;
  for (const bool object : {false, true}) {
    SCOPED_TRACE(object ? "a JSON object" : "free text");
    nlohmann::json body = {{"model", "tiny"}, {"messages", messages}, {"max_tokens", kLimit}, {"temperature", 1}, {"seed", 7}};
    if (object) body["response_format"] = object_format;
    (void)post(*port, body, false);
    // The next request is served, and the given-up one is reported with what it had made.
    const std::string next =
        post(*port, {{"model", "tiny"}, {"messages", messages}, {"max_tokens", 4}, {"temperature", 1}, {"seed", 1}}, true);
    EXPECT_NE(next.find(" 200 "), std::string::npos) << next;
    constexpr std::string_view kLine = "POST /v1/chat/completions: the client went away after ";
    std::string text;
    const bool reported = wait_until([&] {
      text = read_text(output);
      return text.find(kLine, seen) != std::string::npos;
    });
    ASSERT_TRUE(reported) << text;
    const auto at = text.find(kLine, seen);
    seen = at + kLine.size();
    EXPECT_LT(std::atoi(text.c_str() + seen), kLimit) << text;
  }
  ollama::stop_child(*server);
}

}  // namespace
}  // namespace vireth::ai_server
