// transcribe-cli end to end: each subcommand on fixtures made here.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canary_fixtures.h"
#include "canary_qwen_fixtures.h"
#include "cohere_fixtures.h"
#include "fixtures.h"
#include "funasr_nano_fixtures.h"
#include "gigaam_fixtures.h"
#include "medasr_fixtures.h"
#include "granite_fixtures.h"
#include "granite_nar_fixtures.h"
#include "moonshine_fixtures.h"
#include "moonshine_streaming_fixtures.h"
#include "qwen3_asr_fixtures.h"
#include "voxtral_fixtures.h"
#include "voxtral_realtime_fixtures.h"
#include "parakeet_fixtures.h"
#include "sensevoice_fixtures.h"
#include "whisper_fixtures.h"
#include "tensor/gguf/file.h"
#include "test_fixtures.h"
#include "tokenizer.h"
#include "transcribe.h"

namespace transcribe {
namespace {

struct Output {
  int code;
  std::string out;
};

Output run_cli(const std::string& args) {
  const std::string cli = (vireth::test_fixtures::binary_dir() / "bin" / "transcribe-cli").string();
  FILE* p = popen((cli + " " + args + " 2>&1").c_str(), "r");
  Output o{-1, {}};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
  const int st = pclose(p);
  o.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

std::string temp(const char* name) { return (std::filesystem::path(testing::TempDir()) / name).string(); }

// One second of a 440 Hz tone at `rate`.
std::string tone_wav(int rate = 16000) {
  const std::string path = temp(("tone" + std::to_string(rate) + ".wav").c_str());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> s(static_cast<size_t>(rate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * std::sin(2.0 * M_PI * 440.0 * double(i) / double(rate));
  sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  return path;
}

TEST(Cli, VersionAndStatus) {
  EXPECT_EQ(run_cli("version").out, "0.1.1\n");
  EXPECT_EQ(run_cli("status 18").out, "output truncated: decode hit the context/generation cap before end-of-stream\n");
  EXPECT_EQ(run_cli("status 99").out, "unknown status\n");
}

TEST(Cli, Devices) {
  const Output o = run_cli("devices");
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("cpu"), std::string::npos) << o.out;
}

TEST(Cli, LoadFailuresCarryTheirStatus) {
  const Output missing = run_cli("info " + temp("absent.gguf"));
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.out.find("file not found (status 3)"), std::string::npos) << missing.out;
  const std::string legacy = temp("legacy.bin");
  std::ofstream(legacy, std::ios::binary) << "lmgg" << std::string(32, '\0');
  const Output l = run_cli("info " + legacy);
  EXPECT_EQ(l.code, 4);
  EXPECT_NE(l.out.find("whisper-bin: short read on hparams"), std::string::npos) << l.out;
  const std::string model = temp("keyless.gguf");
  ASSERT_TRUE(fixtures::write_model(fixtures::tokenizer_fixture("voxtral_realtime"), model).has_value());
  const Output r = run_cli("run " + model + " " + tone_wav() + " --json");
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.out.find("voxtral_realtime: required KV \"stt.voxtral_realtime.encoder.n_layers\" missing or wrong type"),
            std::string::npos)
      << r.out;
}

TEST(Cli, GgufDumpAndTokenize) {
  const std::string model = temp("tok.gguf");
  ASSERT_TRUE(fixtures::write_model(fixtures::tokenizer_fixture("parakeet"), model).has_value());
  const Output d = run_cli("gguf-dump " + model);
  EXPECT_EQ(d.code, 0);
  EXPECT_NE(d.out.find("general.architecture: \"parakeet\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("tensor test.weight f32 [4, 3]"), std::string::npos) << d.out;
  const Output t = run_cli("tokenize " + model + " 'hello world'");
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.out, "11 15\nhello world\n");
}

// A hub folder of the given files (name → content) made under the test's folder.
std::string hub_folder(const std::string& name, const std::map<std::string, std::string>& files) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [file, content] : files) std::ofstream(dir / file, std::ios::binary) << content;
  return dir.string();
}

// convert-hf refuses a folder that holds no whisper model, or whose files do not add up, naming
// the file and field, or the weights' defect, and leaves no output file behind.
TEST(Cli, ConvertHfRefusesWhatIsNoWhisperModel) {
  const std::string sizes =
      R"("d_model":4,"encoder_layers":1,"encoder_attention_heads":1,"encoder_ffn_dim":8,"decoder_layers":1,)"
      R"("decoder_attention_heads":1,"decoder_ffn_dim":8,"num_mel_bins":80,"max_source_positions":4,)"
      R"("max_target_positions":4,"vocab_size":8,"eos_token_id":4,"decoder_start_token_id":5)";
  const std::string tokenizer =
      R"({"model":{"type":"BPE","vocab":{"a":0,"b":1,"c":2,"d":3},"merges":[]},"added_tokens":[)"
      R"({"id":4,"content":"<|endoftext|>"},{"id":5,"content":"<|startoftranscript|>"},{"id":6,"content":"<|notimestamps|>"}]})";
  std::string hostile_weights(8, '\0');
  hostile_weights[7] = '\x80';  // a header length of 2^63
  hostile_weights += "{}";
  const struct {
    const char* label;
    std::map<std::string, std::string> files;
    std::string message;
  } cases[] = {
      {"another model type", {{"config.json", R"({"model_type":"wav2vec2"})"}},
       "is not a whisper model: config.json's field \"model_type\" is \"wav2vec2\""},
      {"no model type", {{"config.json", R"({"d_model":4})"}}, "is not a whisper model: config.json has no field \"model_type\""},
      {"no config", {{"tokenizer.json", tokenizer}}, "config.json"},
      {"a size missing", {{"config.json", R"({"model_type":"whisper","d_model":4})"}},
       "config.json has no field \"encoder_layers\""},
      {"another activation", {{"config.json", R"({"model_type":"whisper",)" + sizes + R"(,"activation_function":"relu"})"}},
       "config.json: field \"activation_function\" is \"relu\", not \"gelu\""},
      {"a vocabulary with a gap",
       {{"config.json", R"({"model_type":"whisper",)" + sizes + "}"},
        {"tokenizer.json", R"({"model":{"type":"BPE","vocab":{"a":0},"merges":[]},"added_tokens":[{"id":6,"content":"<|notimestamps|>"}]})"}},
       "tokenizer.json has no piece for token id 1"},
      {"weights whose header length is 2^63",
       {{"config.json", R"({"model_type":"whisper",)" + sizes + "}"}, {"tokenizer.json", tokenizer},
        {"model.safetensors", hostile_weights}},
       "the header length 9223372036854775808 is more than the remaining 2 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = temp("refused.gguf");
    const Output o = run_cli("convert-hf " + hub_folder("hub", c.files) + " " + out + " --type f32");
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A safetensors file of F32 tensors (name → shape, slowest first), each element's value made of
// its tensor's number, row and column.
std::string f32_safetensors(const std::vector<std::pair<std::string, std::vector<int64_t>>>& tensors) {
  nlohmann::json header = nlohmann::json::object();
  std::string data;
  for (size_t t = 0; t < tensors.size(); ++t) {
    const auto& [name, shape] = tensors[t];
    const int64_t cols = shape.back(), rows = shape.size() > 1 ? shape[0] : 1;
    const size_t begin = data.size();
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) {
        const float v = static_cast<float>(t) * 1000.0f + static_cast<float>(r) * 10.0f + static_cast<float>(c) * 0.1f;
        data.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
    header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, data.size()}}};
  }
  const std::string json = header.dump();
  const uint64_t n = json.size();
  return std::string(reinterpret_cast<const char*>(&n), 8) + json + data;
}

// A llama-family chat folder of one layer: two heads of `head` (4 unless said) sharing one
// key/value head, so a width of twice that, a feed-forward width of 16 and a vocabulary of 8 with
// the chat pieces as added tokens.
struct TinyLlama {
  explicit TinyLlama(int64_t head = 4) : head(head) {}
  int64_t head;
  int64_t width = 2 * head;
  std::string config =
      R"({"model_type":"llama","hidden_size":)" + std::to_string(width) +
      R"(,"num_hidden_layers":1,"num_attention_heads":2,"num_key_value_heads":1,)"
      R"("intermediate_size":16,"vocab_size":8,"max_position_embeddings":64,"rms_norm_eps":1e-05,"rope_theta":100000,)"
      R"("hidden_act":"silu","tie_word_embeddings":true,"rope_scaling":null,"attention_bias":false})";
  std::string tokenizer =
      R"({"pre_tokenizer":{"type":"Sequence","pretokenizers":[{"type":"Digits","individual_digits":true},)"
      R"({"type":"ByteLevel","add_prefix_space":false}]},"model":{"type":"BPE","vocab":{"a":3,"b":4,"ab":5,"Ġ":6,"1":7},)"
      R"("merges":["a b"]},"added_tokens":[{"id":0,"content":"<|endoftext|>"},{"id":1,"content":"<|im_start|>"},)"
      R"({"id":2,"content":"<|im_end|>"}]})";
  std::string tokenizer_config =
      R"({"bos_token":"<|im_start|>","eos_token":"<|im_end|>","pad_token":"<|im_end|>",)"
      R"("chat_template":"{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{% endfor %}"})";
  std::vector<std::pair<std::string, std::vector<int64_t>>> weights = {
      {"model.embed_tokens.weight", {8, width}},
      {"model.layers.0.input_layernorm.weight", {width}},
      {"model.layers.0.self_attn.q_proj.weight", {width, width}},
      {"model.layers.0.self_attn.k_proj.weight", {head, width}},
      {"model.layers.0.self_attn.v_proj.weight", {head, width}},
      {"model.layers.0.self_attn.o_proj.weight", {width, width}},
      {"model.layers.0.post_attention_layernorm.weight", {width}},
      {"model.layers.0.mlp.gate_proj.weight", {16, width}},
      {"model.layers.0.mlp.up_proj.weight", {16, width}},
      {"model.layers.0.mlp.down_proj.weight", {width, 16}},
      {"model.norm.weight", {width}},
  };
  std::map<std::string, std::string> files() const {
    return {{"config.json", config}, {"tokenizer.json", tokenizer}, {"tokenizer_config.json", tokenizer_config},
            {"model.safetensors", f32_safetensors(weights)}};
  }
};

// The F32 values of tensor `name` of the GGUF file at `path`.
std::vector<float> gguf_f32(const std::string& path, const vt::gguf::File& g, const std::string& name) {
  const auto i = g.find_tensor(name);
  if (!i) return {};
  const vt::gguf::TensorInfo& t = g.tensor(*i);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(g.data_offset() + t.offset));
  std::vector<float> v(t.size / sizeof(float));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(t.size));
  return v;
}

// A llama-family folder becomes a GGUF file with the common llama keys and tensor names: the sizes,
// the vocabulary with its pre-tokeniser, special ids and chat template, the tied head left out, and
// the query and key rows of each head reordered from two halves to side-by-side rotary pairs; the
// file's tokenizer splits digits off as the folder's does.
TEST(Cli, ConvertHfWritesALlamaFamilyChatModel) {
  const TinyLlama tiny;
  const std::string out = temp("tiny-llama.gguf");
  const Output o = run_cli("convert-hf " + hub_folder("tiny-llama", tiny.files()) + " " + out + " --type f32");
  ASSERT_EQ(o.code, 0) << o.out;
  auto g = vt::gguf::open(out);
  ASSERT_TRUE(g.has_value()) << g.error().message;
  const auto u32 = [&](const char* key) -> int64_t {
    const auto id = g->find_key(key);
    if (!id) return -1;
    auto v = g->get<uint32_t>(*id);
    return v ? static_cast<int64_t>(*v) : -2;
  };
  const auto str = [&](const char* key) -> std::string {
    const auto id = g->find_key(key);
    if (!id) return "(missing)";
    auto v = g->get_string(*id);
    return v ? std::string(*v) : "(not a string)";
  };
  EXPECT_EQ(str("general.architecture"), "llama");
  EXPECT_EQ(str("tokenizer.ggml.model"), "gpt2");
  EXPECT_EQ(str("tokenizer.ggml.pre"), "smollm");
  EXPECT_EQ(str("tokenizer.chat_template"),
            "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{% endfor %}");
  const std::pair<const char*, int64_t> sizes[] = {
      {"llama.embedding_length", 8},     {"llama.block_count", 1},          {"llama.attention.head_count", 2},
      {"llama.attention.head_count_kv", 1}, {"llama.feed_forward_length", 16}, {"llama.vocab_size", 8},
      {"llama.context_length", 64},      {"llama.rope.dimension_count", 4}, {"tokenizer.ggml.bos_token_id", 1},
      {"tokenizer.ggml.eos_token_id", 2}, {"tokenizer.ggml.padding_token_id", 2}};
  for (const auto& [key, value] : sizes) EXPECT_EQ(u32(key), value) << key;
  const auto freq = g->find_key("llama.rope.freq_base");
  ASSERT_TRUE(freq.has_value());
  EXPECT_EQ(*g->get<float>(*freq), 100000.0f);
  EXPECT_FALSE(g->find_tensor("output.weight").has_value());
  EXPECT_EQ(g->tensor_count(), 11u);
  for (const char* name : {"token_embd.weight", "blk.0.attn_norm.weight", "blk.0.attn_v.weight", "blk.0.attn_output.weight",
                           "blk.0.ffn_norm.weight", "blk.0.ffn_gate.weight", "blk.0.ffn_up.weight", "blk.0.ffn_down.weight",
                           "output_norm.weight"})
    EXPECT_TRUE(g->find_tensor(name).has_value()) << name;
  // Rows of each head: the hub's 0 1 | 2 3 (two halves) become 0 2 1 3; tensor 2 is q, 3 is k.
  const auto rows = [&](const std::string& name, float tensor) {
    const std::vector<float> v = gguf_f32(out, *g, name);
    std::vector<int> order;
    for (size_t r = 0; r * 8 < v.size(); ++r) order.push_back(static_cast<int>(std::lround((v[r * 8] - tensor * 1000) / 10)));
    return order;
  };
  EXPECT_EQ(rows("blk.0.attn_q.weight", 2), (std::vector<int>{0, 2, 1, 3, 4, 6, 5, 7}));
  EXPECT_EQ(rows("blk.0.attn_k.weight", 3), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(rows("blk.0.attn_v.weight", 4), (std::vector<int>{0, 1, 2, 3}));
  const Output t = run_cli("tokenize " + out + " 'ab 11'");
  EXPECT_EQ(t.out, "5 6 7 7\nab 11\n");
}

// The rotary halves of every head are interleaved whatever the head's size: with heads of 4 and of
// 8, the hub's rows 0 … h/2-1 | h/2 … h-1 of each head become 0, h/2, 1, h/2+1, … in the file.
TEST(Cli, ConvertHfInterleavesTheRotaryHalvesOfEachHeadSize) {
  for (const int64_t head : {4, 8}) {
    SCOPED_TRACE(head);
    const TinyLlama tiny(head);
    const std::string out = temp("tiny-llama-heads.gguf");
    const Output o = run_cli("convert-hf " + hub_folder("tiny-llama-heads", tiny.files()) + " " + out + " --type f32");
    ASSERT_EQ(o.code, 0) << o.out;
    auto g = vt::gguf::open(out);
    ASSERT_TRUE(g.has_value()) << g.error().message;
    const auto rows = [&](const std::string& name, float tensor) {
      const std::vector<float> v = gguf_f32(out, *g, name);
      std::vector<int> order;
      for (size_t r = 0; r * tiny.width < v.size(); ++r)
        order.push_back(static_cast<int>(std::lround((v[r * tiny.width] - tensor * 1000) / 10)));
      return order;
    };
    const auto interleaved = [&](int heads) {
      std::vector<int> order;
      for (int h = 0; h < heads; ++h)
        for (int64_t j = 0; j < head; ++j)
          order.push_back(static_cast<int>(h * head + j / 2 + (j % 2) * (head / 2)));
      return order;
    };
    EXPECT_EQ(rows("blk.0.attn_q.weight", 2), interleaved(2));
    EXPECT_EQ(rows("blk.0.attn_k.weight", 3), interleaved(1));
  }
}

// What the runtime cannot take stops the conversion naming the file and field, and leaves no
// output file behind.
TEST(Cli, ConvertHfRefusesALlamaFolderItCannotTake) {
  const TinyLlama base;
  const auto with = [&](const std::string& file, const std::string& from, const std::string& to) {
    std::map<std::string, std::string> files = base.files();
    const size_t at = files[file].find(from);
    if (at != std::string::npos) files[file].replace(at, from.size(), to);
    return files;
  };
  const struct {
    const char* label;
    std::map<std::string, std::string> files;
    std::string message;
  } cases[] = {
      {"scaled rotary positions", with("config.json", R"("rope_scaling":null)", R"("rope_scaling":{"factor":8})"),
       "config.json: field \"rope_scaling\" is set"},
      {"attention biases", with("config.json", R"("attention_bias":false)", R"("attention_bias":true)"),
       "config.json: field \"attention_bias\" is true"},
      {"heads that do not share evenly", with("config.json", R"("num_key_value_heads":1)", R"("num_key_value_heads":3)"),
       "is not a multiple of \"num_key_value_heads\" (3)"},
      {"another activation", with("config.json", R"("hidden_act":"silu")", R"("hidden_act":"gelu")"),
       "config.json: field \"hidden_act\" is \"gelu\", not \"silu\""},
      {"no chat template", with("tokenizer_config.json", R"("chat_template")", R"("template")"),
       "tokenizer_config.json has no field \"chat_template\""},
      {"an unknown end token", with("tokenizer_config.json", R"("eos_token":"<|im_end|>")", R"("eos_token":"</s>")"),
       "\"eos_token\" names \"</s>\", no token of the vocabulary"},
      {"another pre-tokeniser", with("tokenizer.json", R"({"type":"Digits","individual_digits":true},)", R"({"type":"Metaspace"},)"),
       "the pre-tokeniser [Metaspace, ByteLevel] is not one the runtime knows"},
      {"a weight of another shape", with("config.json", R"("intermediate_size":16)", R"("intermediate_size":32)"),
       "tensor \"model.layers.0.mlp.gate_proj.weight\" has the shape [16, 8], the model's sizes ask for [32, 8]"},
      {"an untied head stored with a tied config",
       [&] {
         TinyLlama t;
         t.weights.push_back({"lm_head.weight", {8, 8}});
         return t.files();
       }(),
       "ties the output head to the embedding, but the weights hold \"lm_head.weight\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = temp("refused-llama.gguf");
    const Output o = run_cli("convert-hf " + hub_folder("tiny-llama-refused", c.files) + " " + out + " --type f32");
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Cli, Mel) {
  const Output o = run_cli("mel " + tone_wav());
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.rfind("mels 128 frames 101 ", 0), 0u) << o.out;
}

TEST(Cli, ParakeetInfoRunAndStream) {
  struct Case {
    const char* head;
    const char* style;
    std::string info;  // lines that must appear
    std::string run;   // the whole output of `run --words`
  } cases[] = {
      {"tdt", "regular", "variant: tdt-0.6b-v2\nbackend: CPU\nsample_rate: 16000\nstreaming: 0\ntranslate: 0\n"
                         "timestamps: token\nlang_detect: 0\nlanguages:\nhead: tdt\n",
       "hello world\n0-240 ms\thello\n240-400 ms\tworld\n"},
      {"rnnt", "chunked_limited", "streaming: 1\n", "hello world\n0-80 ms\thello\n0-80 ms\tworld\n"},
      {"ctc", "chunked_limited_with_rc", "head: ctc\n", ""},
      {"rnnt", "chunked_limited_with_rc", "streaming: 1\n", ""},
  };
  for (const auto& c : cases) {
    fixtures::ParakeetSpec spec;
    spec.head = c.head;
    spec.style = c.style;
    spec.att_left = 8;
    spec.att_right = 1;
    spec.chunk_left = {4};
    spec.chunk_chunk = {2};
    spec.chunk_right = {1};
    spec.conv_left = 2;
    spec.conv_right = 0;
    spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
    const std::string model = temp("parakeet.gguf");
    ASSERT_TRUE(fixtures::write_parakeet(spec, model).has_value());
    const Output info = run_cli("info " + model);
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find(c.info), std::string::npos) << c.head << "\n" << info.out;
    if (!c.run.empty()) {
      const Output run = run_cli("run " + model + " " + tone_wav() + " --words");
      EXPECT_EQ(run.code, 0);
      EXPECT_NE(run.out.find(c.run), std::string::npos) << c.head << "\n" << run.out;  // after any log lines
    }
    if (std::string(c.head) == "rnnt") {
      const Output stream = run_cli("stream " + model + " " + tone_wav());
      EXPECT_EQ(stream.code, 0);
      EXPECT_NE(stream.out.find("[1] hello world | \nfinal: hello world\n"), std::string::npos) << stream.out;
    }
  }
}

// A cohere_asr file reaches its family: the scripted decoder spells its text.
TEST(Cli, CohereRun) {
  fixtures::CohereSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  const std::string model = temp("cohere.gguf");
  ASSERT_TRUE(fixtures::write_cohere(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: cohere-asr\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A canary file reaches its family through both prompt formats: the scripted decoder spells its text.
TEST(Cli, CanaryRun) {
  for (const char* format : {"canary", "canary2"}) {
    fixtures::CanarySpec spec;
    spec.prompt_format = format;
    spec.scripted = true;
    spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
    const std::string model = temp((std::string(format) + ".gguf").c_str());
    ASSERT_TRUE(fixtures::write_canary(spec, model).has_value());
    const Output info = run_cli("info " + model);
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find("variant: canary\n"), std::string::npos) << info.out;
    const Output o = run_cli("run " + model + " " + tone_wav());
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << format << "\n" << o.out;
  }
}

// A qwen3_asr file reaches its family: the scripted decoder's language tag is cut from its text.
TEST(Cli, Qwen3AsrRun) {
  fixtures::Qwen3AsrSpec spec;
  spec.scripted = true;
  const std::string model = temp("qwen3-asr.gguf");
  ASSERT_TRUE(fixtures::write_qwen3_asr(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: qwen3-asr\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hi\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("asr_text"), std::string::npos) << o.out;
}

// A voxtral file reaches its family: the scripted decoder spells its text.
TEST(Cli, VoxtralRun) {
  fixtures::VoxtralSpec spec;
  spec.scripted = true;
  const std::string model = temp("voxtral.gguf");
  ASSERT_TRUE(fixtures::write_voxtral(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: voxtral-mini-3b-2507\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A realtime voxtral file reaches its family: the scripted decoder spells its text after the pads.
TEST(Cli, VoxtralRealtimeRun) {
  fixtures::VoxtralRealtimeSpec spec;
  spec.scripted = true;
  const std::string model = temp("voxtral-realtime.gguf");
  ASSERT_TRUE(fixtures::write_voxtral_realtime(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: voxtral-mini-4b-realtime-2602\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
  EXPECT_NE(info.out.find("streaming: 1\n"), std::string::npos) << info.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: hello world\n"), std::string::npos) << stream.out;
}

// On a seeded realtime voxtral file (one second: all positions inside the decoder's window) the
// stream's final text is the one-shot run's.
TEST(Cli, VoxtralRealtimeStreamEqualsRun) {
  const std::string model = temp("voxtral-realtime-seeded.gguf");
  ASSERT_TRUE(fixtures::write_voxtral_realtime({}, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  ASSERT_EQ(o.code, 0) << o.out;
  const size_t eol = o.out.find('\n');
  ASSERT_NE(eol, std::string::npos) << o.out;
  const std::string text = o.out.substr(0, eol);
  EXPECT_FALSE(text.empty());
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: " + text + "\n"), std::string::npos) << text << "\n" << stream.out;
}

// A canary_qwen file reaches its family: the scripted decoder's text comes back as it is, tag included.
TEST(Cli, CanaryQwenRun) {
  fixtures::CanaryQwenSpec spec;
  spec.scripted = true;
  const std::string model = temp("canary-qwen.gguf");
  ASSERT_TRUE(fixtures::write_canary_qwen(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: canary-qwen-2.5b\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("<asr_text>hi\n"), std::string::npos) << o.out;
}

// A funasr_nano file reaches its family: the scripted decoder says "hi".
TEST(Cli, FunasrNanoRun) {
  fixtures::FunasrNanoSpec spec;
  spec.scripted = true;
  const std::string model = temp("funasr-nano.gguf");
  ASSERT_TRUE(fixtures::write_funasr_nano(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: fun-asr-nano-2512\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hi\n"), std::string::npos) << o.out;
}

// A transcript that is not UTF-8 (byte pieces that form no character) is printed as JSON with a
// replacement character for each invalid sequence, the run's status as its code.
TEST(Cli, RunJsonReplacesBytesThatAreNotUtf8) {
  const struct {
    std::vector<std::string> after_hi;
    std::string text;
  } cases[] = {
      {{"ÿ"}, "hi\uFFFD"},               // 0xFF, never in UTF-8
      {{"Ã"}, "hi\uFFFD"},               // 0xC3, a lead byte with nothing after it
      {{"Ã", "©", "ÿ"}, "hi\u00E9\uFFFD"},  // "é" then 0xFF
  };
  for (const auto& c : cases) {
    fixtures::FunasrNanoSpec spec;
    spec.scripted = true;
    spec.script_after_hi = c.after_hi;
    const std::string model = temp("funasr-nano-bytes.gguf");
    ASSERT_TRUE(fixtures::write_funasr_nano(spec, model).has_value());
    const Output o = run_cli("run " + model + " " + tone_wav() + " --json");
    EXPECT_EQ(o.code, 0) << o.out;
    const auto start = o.out.find('{');
    ASSERT_NE(start, std::string::npos) << o.out;
    const auto j = nlohmann::json::parse(o.out.substr(start), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    EXPECT_EQ(j["text"], c.text) << o.out;
  }
}

// A gigaam file reaches its family: the scripted joint spells its text.
TEST(Cli, GigaamRun) {
  fixtures::GigaamSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  const std::string model = temp("gigaam.gguf");
  ASSERT_TRUE(fixtures::write_gigaam(spec, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A medasr file reaches its family: the scripted CTC head says its one piece.
TEST(Cli, MedasrRun) {
  fixtures::MedasrSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello"};
  const std::string model = temp("medasr.gguf");
  ASSERT_TRUE(fixtures::write_medasr(spec, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello\n"), std::string::npos) << o.out;
}

// A granite_speech file reaches its family; with --words the run asks for word times and the
// scripted decoder's end-time tags become the words' times (without it the tags stay in the text).
TEST(Cli, GraniteRunWithWords) {
  fixtures::GraniteSpec spec;  // spells "hello [T:45] world [T:82]"
  spec.scripted = true;
  const std::string model = temp("granite.gguf");
  ASSERT_TRUE(fixtures::write_granite(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: granite-speech\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("timestamps: word\n"), std::string::npos) << info.out;
  const Output words = run_cli("run " + model + " " + tone_wav() + " --words");
  EXPECT_EQ(words.code, 0) << words.out;
  EXPECT_NE(words.out.find("hello world\n0-450 ms\thello\n450-820 ms\tworld\n"), std::string::npos) << words.out;
  const Output plain = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_NE(plain.out.find("hello [T:45] world [T:82]\n"), std::string::npos) << plain.out;
}

// A non-autoregressive granite_speech file reaches its family: the scripted first pass gives one
// draft piece and the refinement pass turns it into the set text.
TEST(Cli, GraniteNarRun) {
  fixtures::GraniteNarSpec spec;
  spec.scripted = true;
  const std::string model = temp("granite-nar.gguf");
  ASSERT_TRUE(fixtures::write_granite_nar(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: granite-speech-nar\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find(std::string(fixtures::kGraniteNarScriptText) + "\n"), std::string::npos) << o.out;
}

// The models take 16 kHz audio and the tool does not resample: other rates are refused with both
// rates and the engine's sample-rate status, by the one-shot run and by the stream, before either
// starts.
TEST(Cli, AudioAtAnotherSampleRateIsRefused) {
  fixtures::ParakeetSpec spec;
  spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
  const std::string model = temp("rates.gguf");
  ASSERT_TRUE(fixtures::write_parakeet(spec, model).has_value());
  for (const char* command : {"run", "stream"}) {
    for (const int rate : {44100, 22050, 8000}) {
      SCOPED_TRACE(std::string(command) + " at " + std::to_string(rate) + " Hz");
      const std::string wav = tone_wav(rate);
      const Output o = run_cli(std::string(command) + " " + model + " " + wav);
      EXPECT_EQ(o.code, 9) << o.out;
      EXPECT_NE(o.out.find(wav + ": the audio is " + std::to_string(rate) +
                           " Hz, the model takes 16000 Hz: sample rate mismatch (status 9)\n"),
                std::string::npos)
          << o.out;
    }
  }
  const Output o = run_cli("run " + model + " " + tone_wav(16000));
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A FIFO given as the audio is refused at once instead of waiting for a writer.
TEST(Cli, AudioThatIsNotARegularFileIsRefused) {
  const std::string model = temp("fifo-model.gguf");
  ASSERT_TRUE(fixtures::write_parakeet({}, model).has_value());
  for (const char* command : {"run ", "stream ", "mel "}) {
    SCOPED_TRACE(command);
    Output o;
    const std::string fifo = temp("audio.fifo");
    EXPECT_TRUE(vireth::test_fixtures::returns_without_a_writer(fifo, [&](const std::string& path) {
      o = run_cli(command + (std::string(command) == "mel " ? "" : model + " ") + path);
    })) << "the tool waited for a writer";
    EXPECT_EQ(o.code, TRANSCRIBE_ERR_INVALID_ARGUMENT) << o.out;
    EXPECT_NE(o.out.find(fifo + ": cannot read audio: not a regular file\n"), std::string::npos) << o.out;
  }
}

// The full-layout multilingual fixture with a scripted decoder that takes its third language
// ("de") and says "hello world" in it, with its vocabulary and that language's id.
struct HelloWorld {
  fixtures::WhisperSpec spec;
  fixtures::WhisperVocab vocab;
  int32_t de;
};
HelloWorld hello_world_whisper() {
  const fixtures::WhisperSpec full = fixtures::full_layout_whisper(true);
  auto vocab = fixtures::whisper_vocab(true, full.languages, full.text_pieces);
  const auto piece = [&](const std::string& p) {
    return static_cast<int32_t>(std::find(vocab.pieces.begin(), vocab.pieces.end(), p) - vocab.pieces.begin());
  };
  const int32_t de = vocab.ids.first_language + 2;
  auto spec = fixtures::scripted_whisper({{de, de, de, piece("hello"), piece("\xC4\xA0world"), vocab.ids.eot}, {}, {}}, full);
  return {std::move(spec), std::move(vocab), de};
}

// A legacy whisper file and a GGUF file of the same scripted weights print the same text.
TEST(Cli, WhisperLegacyAndGgufRunAlike) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper.gguf"), legacy = temp("whisper.bin");
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  ASSERT_TRUE(fixtures::write_legacy_whisper(spec, legacy).has_value());
  for (const char* flags : {"", " --json"}) {
    const Output a = run_cli("run " + gguf + " " + tone_wav() + flags), b = run_cli("run " + legacy + " " + tone_wav() + flags);
    EXPECT_EQ(a.code, 0) << a.out;
    EXPECT_EQ(b.code, 0) << b.out;
    const std::string want = *flags ? "\"text\": \"hello world\",\n  \"language\": \"de\"" : "hello world\n";
    EXPECT_NE(a.out.find(want), std::string::npos) << a.out;
    EXPECT_NE(b.out.find(want), std::string::npos) << b.out;
  }
}

// Without timestamps the result is one segment holding the whole text with no times (with them,
// the window's segment ends where the window does); the flag does not go with --words.
TEST(Cli, RunWithoutTimestamps) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper-no-ts.gguf");
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  const Output with = run_cli("run " + gguf + " " + tone_wav() + " --json --language de");
  const Output without = run_cli("run " + gguf + " " + tone_wav() + " --json --language de --no-timestamps");
  ASSERT_EQ(with.code, 0) << with.out;
  ASSERT_EQ(without.code, 0) << without.out;
  const auto timed = nlohmann::json::parse(with.out)["segments"], plain = nlohmann::json::parse(without.out)["segments"];
  ASSERT_EQ(timed.size(), 1u) << with.out;
  EXPECT_EQ(timed[0]["t1_ms"], 30000) << with.out;
  EXPECT_EQ(plain, nlohmann::json::parse(R"([{"t0_ms": 0, "t1_ms": 0, "text": "hello world"}])")) << without.out;
  const Output both = run_cli("run " + gguf + " " + tone_wav() + " --no-timestamps --words");
  EXPECT_NE(both.code, 0) << both.out;
  EXPECT_NE(both.out.find("--words"), std::string::npos) << both.out;
}

// A list of runs goes through one loaded model in its order, each line in its own language, a
// line without one in --language's or, without that, in the one the model detects (the scripted
// decoder picks "de"; a given language is not reported as detected); a line's language the
// model does not know fails that file alone. A list that cannot be read or names no file, and
// files named both ways, are refused.
TEST(Cli, RunAListOfFilesEachInItsOwnLanguage) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper-list.gguf"), list = temp("runs.txt"), wav = tone_wav();
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  const struct {
    std::string lines;
    const char* options;
    int code;
    std::vector<std::string> detected;
  } cases[] = {
      {wav + "\tfr\n\n" + wav + "\n" + wav + "\tit\n", "", 0, {"", "de", ""}},
      {wav + "\tfr\n\n" + wav + "\n" + wav + "\tit\n", " --language es", 0, {"", "", ""}},
      {wav + "\n" + wav + "\tzz\n" + wav + "\tfr\n", "", TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, {"de", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines + c.options);
    std::ofstream(list) << c.lines;
    const Output o = run_cli("run " + gguf + " --list " + list + " --json --no-timestamps" + c.options);
    EXPECT_EQ(o.code, c.code) << o.out;
    const auto results = nlohmann::json::parse(o.out.substr(o.out.find("[\n")), nullptr, false);
    ASSERT_TRUE(results.is_array()) << o.out;
    std::vector<std::string> detected;
    for (const auto& r : results) {
      EXPECT_EQ(r["file"], wav);
      EXPECT_EQ(r["text"], "hello world");
      detected.push_back(r["language"]);
    }
    EXPECT_EQ(detected, c.detected) << o.out;
    if (c.code != 0) EXPECT_NE(o.out.find("run " + wav + ": unsupported language (status 10)\n"), std::string::npos) << o.out;
  }
  const std::string empty = temp("no-runs.txt");
  std::ofstream(empty) << "\n";
  const struct {
    std::string args, message;
  } refused[] = {
      {"--list " + temp("absent.txt"), "--list: cannot read " + temp("absent.txt") + "\n"},
      {"--list " + empty, "--list: " + empty + " names no audio file\n"},
      {"", "run: name one or more audio files, or --list\n"},
      {wav + " --list " + list, "excludes"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    const Output o = run_cli("run " + gguf + " " + r.args);
    EXPECT_NE(o.code, 0) << o.out;
    EXPECT_NE(o.out.find(r.message), std::string::npos) << o.out;
  }
}

// The hub checkpoint's name of a catalogue weight.
std::string hub_weight_name(const std::string& canonical) {
  static const std::map<std::string, std::string> fixed = {
      {"enc.conv.0", "encoder.conv1"},          {"enc.conv.1", "encoder.conv2"},
      {"enc.pos_emb", "encoder.embed_positions"}, {"enc.final_norm", "encoder.layer_norm"},
      {"dec.token_embd", "decoder.embed_tokens"}, {"dec.pos_emb", "decoder.embed_positions"},
      {"dec.final_norm", "decoder.layer_norm"}};
  const size_t leaf = canonical.rfind('.');
  const std::string stem = canonical.substr(0, leaf), end = canonical.substr(leaf);
  if (auto it = fixed.find(stem); it != fixed.end()) return "model." + it->second + end;
  static const std::map<std::string, std::string> parts = {
      {"norm_attn", "self_attn_layer_norm"}, {"norm_self", "self_attn_layer_norm"},
      {"norm_cross", "encoder_attn_layer_norm"}, {"norm_ffn", "final_layer_norm"}, {"ffn.fc1", "fc1"}, {"ffn.fc2", "fc2"},
      {"attn.q", "self_attn.q_proj"}, {"attn.k", "self_attn.k_proj"}, {"attn.v", "self_attn.v_proj"},
      {"attn.out", "self_attn.out_proj"}, {"self_attn.q", "self_attn.q_proj"}, {"self_attn.k", "self_attn.k_proj"},
      {"self_attn.v", "self_attn.v_proj"}, {"self_attn.out", "self_attn.out_proj"}, {"cross_attn.q", "encoder_attn.q_proj"},
      {"cross_attn.k", "encoder_attn.k_proj"}, {"cross_attn.v", "encoder_attn.v_proj"},
      {"cross_attn.out", "encoder_attn.out_proj"}};
  // "enc.blocks.<i>.<part>" → "model.encoder.layers.<i>.<hub part>"
  const size_t i0 = stem.find('.', 4) + 1, i1 = stem.find('.', i0);
  const std::string side = stem.rfind("enc", 0) == 0 ? "encoder" : "decoder";
  return "model." + side + ".layers." + stem.substr(i0, i1 - i0) + "." + parts.at(stem.substr(i1 + 1)) + end;
}

// The hub folder of a whisper fixture: its weights in a safetensors file under the checkpoint's
// names (the front-end tables left out: the converter makes its own), config.json,
// generation_config.json and preprocessor_config.json with the fixture's sizes and ids, and a
// tokenizer.json whose added tokens stop before the timestamps.
std::string hub_folder_of(const fixtures::WhisperSpec& spec, const std::string& name) {
  const auto v = fixtures::whisper_vocab(spec.multilingual, spec.languages, spec.text_pieces);
  const auto& id = v.ids;
  nlohmann::ordered_json header = nlohmann::ordered_json::object();
  std::string data;
  for (const auto& t : fixtures::whisper_tensors(spec)) {
    if (t.name.rfind("frontend.", 0) == 0) continue;
    const size_t begin = data.size();
    data.append(reinterpret_cast<const char*>(t.values.data()), t.values.size() * sizeof(float));
    header[hub_weight_name(t.name)] = {{"dtype", "F32"},
                                       {"shape", std::vector<int64_t>(t.ne.rbegin(), t.ne.rend())},
                                       {"data_offsets", {begin, data.size()}}};
  }
  const std::string text = header.dump();
  std::string weights;
  for (int i = 0; i < 8; ++i) weights.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xFF));
  weights += text + data;
  nlohmann::ordered_json vocab = nlohmann::ordered_json::object(), added = nlohmann::ordered_json::array();
  for (int32_t i = 0; i < id.eot; ++i) vocab[v.pieces[static_cast<size_t>(i)]] = i;
  for (int32_t i = id.eot; i < id.timestamp_begin; ++i) added.push_back({{"id", i}, {"content", v.pieces[static_cast<size_t>(i)]}});
  nlohmann::ordered_json langs = nlohmann::ordered_json::object();
  for (size_t i = 0; i < spec.languages.size(); ++i) langs["<|" + spec.languages[i] + "|>"] = id.first_language + static_cast<int32_t>(i);
  const nlohmann::ordered_json config = {
      {"_name_or_path", "tests/" + name}, {"model_type", "whisper"}, {"activation_function", "gelu"},
      {"d_model", spec.d_model}, {"encoder_layers", spec.enc_layers}, {"encoder_attention_heads", spec.n_heads},
      {"encoder_ffn_dim", spec.ffn_dim}, {"decoder_layers", spec.dec_layers}, {"decoder_attention_heads", spec.n_heads},
      {"decoder_ffn_dim", spec.ffn_dim}, {"num_mel_bins", spec.num_mels}, {"max_source_positions", spec.max_source_positions},
      {"max_target_positions", spec.max_target_positions}, {"vocab_size", id.vocab_size}, {"eos_token_id", id.eot},
      {"decoder_start_token_id", id.sot}, {"scale_embedding", false}};
  const nlohmann::ordered_json generation = {
      {"is_multilingual", spec.multilingual}, {"no_timestamps_token_id", id.no_timestamps}, {"prev_sot_token_id", id.prev},
      {"lang_to_id", langs}, {"task_to_id", {{"transcribe", id.transcribe}, {"translate", id.translate}}},
      {"suppress_tokens", {id.translate, id.transcribe, id.start_of_lm, id.prev, id.no_speech}},
      {"begin_suppress_tokens", {int32_t{' '}, id.eot}}};
  const nlohmann::ordered_json pre = {{"feature_size", spec.num_mels}, {"sampling_rate", 16000}, {"n_fft", 400},
                                      {"hop_length", 160}, {"chunk_length", 30}, {"n_samples", 480000}};
  const nlohmann::ordered_json tokenizer = {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", v.merges}}},
                                            {"added_tokens", added}};
  return hub_folder(name, {{"config.json", config.dump()}, {"generation_config.json", generation.dump()},
                           {"preprocessor_config.json", pre.dump()}, {"tokenizer.json", tokenizer.dump()},
                           {"model.safetensors", weights}});
}

// A fixture written as a hub checkpoint converts, in each weight type and in both forms, to a
// model that decodes what the fixture's own file decodes: the weights under their names, the
// control ids, the generated timestamp pieces and the language table all land where they belong.
TEST(Cli, ConvertHfGivesTheFixturesModel) {
  auto [spec, vocab, de] = hello_world_whisper();
  const auto id = vocab.ids;
  const auto piece = [&](const std::string& p) {
    return static_cast<int32_t>(std::find(vocab.pieces.begin(), vocab.pieces.end(), p) - vocab.pieces.begin());
  };
  const std::string folder = hub_folder_of(spec, "scripted-hub");
  for (const char* args : {"--type f32", "--type f16", "--type q8_0", "--type f32 --legacy", "--type q8_0 --legacy"}) {
    SCOPED_TRACE(args);
    const std::string out = temp("converted.model");
    const Output c = run_cli("convert-hf " + folder + " " + out + " " + args);
    ASSERT_EQ(c.code, 0) << c.out;
    const Output info = run_cli("info " + out);
    EXPECT_NE(info.out.find("variant: " + std::string(std::string(args).find("legacy") != std::string::npos ? "whisper" : "scripted-hub")),
              std::string::npos) << info.out;
    EXPECT_NE(info.out.find("lang_detect: 1\n"), std::string::npos) << info.out;
    const Output r = run_cli("run " + out + " " + tone_wav() + " --json --tokens");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"text\": \"hello world\",\n  \"language\": \"de\""), std::string::npos) << r.out;
  }
  // The ids of the control pieces, the generated timestamps included, as the fixture numbers them.
  const std::string out = temp("converted.gguf");
  ASSERT_EQ(run_cli("convert-hf " + folder + " " + out + " --type f32").code, 0);
  auto file = vt::gguf::open(out);
  ASSERT_TRUE(file) << file.error().message;
  Tokenizer tok;
  ASSERT_EQ(tok.load(&*file), TRANSCRIBE_OK);
  EXPECT_EQ(tok.size(), static_cast<size_t>(id.vocab_size));
  for (const auto& [p, want] : {std::pair{"<|endoftext|>", id.eot}, {"<|de|>", de}, {"<|notimestamps|>", id.no_timestamps},
                                {"<|0.00|>", id.timestamp_begin}, {"<|0.02|>", id.timestamp_begin + 1},
                                {"<|30.00|>", id.timestamp_begin + 1500}}) {
    EXPECT_EQ(tok.token_to_id(p), want) << p;
    EXPECT_TRUE(tok.is_control_token(want)) << p;
  }
  EXPECT_FALSE(tok.is_control_token(piece("hello")));
}

TEST(Cli, MoonshineInfoAndRun) {
  const auto id = fixtures::moonshine_token_ids();
  fixtures::MoonshineSpec spec;
  spec.script = {id.bos, id.space_hello, id.space_world, id.eos};
  const std::string model = temp("moonshine.gguf");
  ASSERT_TRUE(fixtures::write_moonshine(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: moonshine\nvariant: moonshine\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("streaming: 0\ntranslate: 0\ntimestamps: none\n"), std::string::npos) << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello world\n"), std::string::npos) << run.out;
}

TEST(Cli, SenseVoiceInfoRunAndNoStream) {
  fixtures::SenseVoiceSpec spec;
  spec.scripted = true;
  const std::string model = temp("sensevoice.gguf");
  ASSERT_TRUE(fixtures::write_sensevoice(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: sensevoice\nvariant: sensevoice-small\nbackend: CPU\nsample_rate: 16000\n"
                          "streaming: 0\ntranslate: 0\ntimestamps: none\nlang_detect: 0\n"
                          "languages: auto zh en yue ja ko\n"),
            std::string::npos)
      << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello\n"), std::string::npos) << run.out;
  const Output json = run_cli("run " + model + " " + tone_wav() + " --json");
  EXPECT_EQ(json.code, 0) << json.out;
  EXPECT_NE(json.out.find("\"text\": \"hello\",\n  \"language\": \"en\",\n  \"status\": 0,"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"t0_ms\": 0,\n      \"t1_ms\": 1000,"), std::string::npos) << json.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, static_cast<int>(TRANSCRIBE_ERR_NOT_IMPLEMENTED)) << stream.out;
  EXPECT_NE(stream.out.find("stream begin: "), std::string::npos) << stream.out;
}

TEST(Cli, MoonshineStreamingInfoRunAndStream) {
  fixtures::MoonshineStreamingSpec spec;
  spec.script = {fixtures::kMsStart, fixtures::kMsHello, fixtures::kMsWorld, fixtures::kMsEnd};
  const std::string model = temp("moonshine_streaming.gguf");
  ASSERT_TRUE(fixtures::write_moonshine_streaming(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: moonshine_streaming\nvariant: moonshine-streaming\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("streaming: 1\ntranslate: 0\ntimestamps: none\n"), std::string::npos) << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello world\n"), std::string::npos) << run.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: hello world\n"), std::string::npos) << stream.out;
}

TEST(Fixtures, SeededValuesRepeat) {
  EXPECT_EQ(fixtures::seeded_values(16, 3, 0.5f), fixtures::seeded_values(16, 3, 0.5f));
  EXPECT_NE(fixtures::seeded_values(16, 3, 0.5f), fixtures::seeded_values(16, 4, 0.5f));
  for (float v : fixtures::seeded_values(100, 1, 0.25f)) EXPECT_LE(std::fabs(v), 0.25f);
}

}  // namespace
}  // namespace transcribe
