// transcribe-cli convert-hf end to end: hub checkpoint folders made here, the fixtures' own and
// hostile ones, converted and read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "tensor/gguf/file.h"
#include "tokenizer.h"
#include "transcribe.h"

namespace transcribe {
namespace {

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

// A chat model file whose head count times head size passes for its width only when the product
// is cut to 32 bits (4 × 1,073,741,826 = 2^32 + 8) is refused when it is loaded, with the reason.
TEST(Cli, AChatModelWhoseHeadSizesOverflowIsRefusedAtLoad) {
  const std::string out = temp("overflowing-llama.gguf");
  ASSERT_EQ(run_cli("convert-hf " + hub_folder("tiny-llama-overflow", TinyLlama().files()) + " " + out + " --type f32").code, 0);
  std::string file;
  {
    std::ifstream in(out, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A UINT32 key's value: after its length-prefixed name and its type.
  const auto set_u32 = [&](const std::string& key, uint32_t value) {
    const uint64_t n = key.size();
    const size_t at = file.find(std::string(reinterpret_cast<const char*>(&n), 8) + key);
    ASSERT_NE(at, std::string::npos) << key;
    std::memcpy(file.data() + at + 8 + key.size() + 4, &value, 4);
  };
  set_u32("llama.attention.head_count", 4);
  set_u32("llama.rope.dimension_count", 1'073'741'826);
  std::ofstream(out, std::ios::binary | std::ios::trunc) << file;
  const Output o = run_cli("chat " + out + " ab");
  EXPECT_NE(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("the file's head counts and sizes do not add up"), std::string::npos) << o.out;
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
      {"a chat template nested 10,000 deep",
       with("tokenizer_config.json", R"("chat_template":")",
            R"("chat_template":")" + [] {
              std::string t;
              for (int i = 0; i < 10'000; ++i) t += "{% if true %}";
              return t;
            }()),
       "the chat template cannot be used: the template nests statements or expressions more than 64 deep"},
      {"a chat template the server cannot render", with("tokenizer_config.json", "{{ m.content }}", "{{ m.content | tojson }}"),
       "the chat template cannot be used: the template's expression"},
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


// Sets the member at `pointer` ("/model/type") of the JSON file `name` of `folder`.
void edit_json(const std::filesystem::path& folder, const std::string& name, const std::string& pointer,
               const nlohmann::json& value) {
  nlohmann::json j = nlohmann::json::parse(std::ifstream(folder / name));
  j[nlohmann::json::json_pointer(pointer)] = value;
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << j.dump();
}

// What a hostile folder does to one of its files.
using Spoil = std::function<void(const std::filesystem::path&)>;

Spoil set(const std::string& file, const std::string& pointer, nlohmann::json value) {
  return [=](const std::filesystem::path& folder) { edit_json(folder, file, pointer, value); };
}

Spoil fifo(const std::string& file) {
  return [=](const std::filesystem::path& folder) {
    std::filesystem::remove(folder / file);
    ASSERT_EQ(mkfifo((folder / file).c_str(), 0600), 0);
  };
}

Spoil link_to(const std::string& file, const std::string& target) {
  return [=](const std::filesystem::path& folder) {
    std::filesystem::remove(folder / file);
    std::filesystem::create_symlink(target, folder / file);
  };
}

struct HostileCase {
  const char* label;
  Spoil spoil;
  std::string message;
};

// Runs the converter on the folder once spoiled by each case: it ends with the case's message
// (naming the file and field, or the tensor) and no output file, never by a signal or a wait.
void expect_refused(const std::string& folder, const std::vector<HostileCase>& cases) {
  const std::filesystem::path copy = std::filesystem::path(testing::TempDir()) / "hostile-hub";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(copy);
    std::filesystem::copy(folder, copy);
    c.spoil(copy);
    const std::string out = temp("hostile.gguf");
    const Output o = run_cli("convert-hf " + copy.string() + " " + out + " --type f32");
    EXPECT_EQ(o.code, TRANSCRIBE_ERR_INVALID_ARGUMENT) << o.out;
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// config.json's sizes are claims the weights must bear out (a layer count of 2^24 ends at the
// first layer the files lack, before anything is made by it), wrongly typed fields of every JSON
// file are refused naming the file and field, and a hub file that is a FIFO or a device is
// refused without waiting or reading without end.
TEST(ConvertHostile, ALlamaFolderIsRefusedNamingWhatIsWrong) {
  const std::string folder = hub_folder("tiny-llama-hostile", TinyLlama().files());
  expect_refused(folder, {
      {"2^24 layers", set("config.json", "/num_hidden_layers", 16777216),
       "the weights have no tensor \"model.layers.1.input_layernorm.weight\" (for blk.1.attn_norm.weight)"},
      {"a vocabulary of 2^24", set("config.json", "/vocab_size", 16777216),
       "tensor \"model.embed_tokens.weight\" has the shape [8, 8], the model's sizes ask for [16777216, 8]"},
      {"a head size of 2^62", set("config.json", "/head_dim", int64_t{1} << 62),
       "config.json: field \"head_dim\" is 4611686018427387904, out of range"},
      {"a layer count as text", set("config.json", "/num_hidden_layers", "1"),
       "config.json: field \"num_hidden_layers\" is not an integer"},
      {"a model type 5", set("tokenizer.json", "/model/type", 5), "tokenizer.json: field \"model.type\" is not \"BPE\""},
      {"a pre-tokeniser type 5", set("tokenizer.json", "/pre_tokenizer/pretokenizers/1/type", 5),
       "tokenizer.json: a pre-tokeniser's field \"type\" is not a string"},
      {"individual digits \"yes\"", set("tokenizer.json", "/pre_tokenizer/pretokenizers/0/individual_digits", "yes"),
       "tokenizer.json: field \"individual_digits\" is not true or false"},
      {"an end token of content 5", set("tokenizer_config.json", "/eos_token", {{"content", 5}}),
       "tokenizer_config.json: field \"eos_token\" is neither a token nor an object with a \"content\" string"},
      {"an end token id above 2^31", [](const std::filesystem::path& f) {
         edit_json(f, "tokenizer_config.json", "/eos_token", nullptr);
         edit_json(f, "config.json", "/eos_token_id", (int64_t{1} << 32) + 2);
       }, "neither tokenizer_config.json nor config.json names an end token inside the vocabulary"},
      {"config.json a FIFO", fifo("config.json"), "config.json\" is not a regular file"},
      {"tokenizer.json a FIFO", fifo("tokenizer.json"), "tokenizer.json\" is not a regular file"},
      {"tokenizer.json the endless device", link_to("tokenizer.json", "/dev/zero"), "tokenizer.json\" is not a regular file"},
      {"the weights a FIFO", fifo("model.safetensors"), "model.safetensors\" is not a regular file"},
      {"an index of 100,000 shards", [](const std::filesystem::path& f) {
         std::filesystem::remove(f / "model.safetensors");
         nlohmann::json map = nlohmann::json::object();
         for (int i = 0; i < 100000; ++i) map["t" + std::to_string(i)] = "shard-" + std::to_string(i) + ".safetensors";
         std::ofstream(f / "model.safetensors.index.json") << nlohmann::json{{"weight_map", map}}.dump();
       }, "shard-0.safetensors\": No such file or directory"},
  });
}

TEST(ConvertHostile, AWhisperFolderIsRefusedNamingWhatIsWrong) {
  const auto spec = hello_world_whisper().spec;
  const int64_t vocab = hello_world_whisper().vocab.ids.vocab_size;
  const std::string of_vocab = ", not a token id of the model's " + std::to_string(vocab) + " tokens";
  const std::string folder = hub_folder_of(spec, "whisper-hostile");
  expect_refused(folder, {
      {"2^24 decoder layers", set("config.json", "/decoder_layers", 16777216),
       "the weights have no tensor \"model.decoder.layers." + std::to_string(spec.dec_layers) + ".self_attn_layer_norm.weight\""},
      {"2^24 mel bins", [](const std::filesystem::path& f) {
         edit_json(f, "config.json", "/num_mel_bins", 16777216);
         edit_json(f, "preprocessor_config.json", "/feature_size", 16777216);
       }, "tensor \"model.encoder.conv1.weight\" has the shape"},
      {"no-timestamps id 2^31 - 1", set("generation_config.json", "/no_timestamps_token_id", 2147483647),
       "generation_config.json: field \"no_timestamps_token_id\" is 2147483647" + of_vocab},
      {"an end id above 2^32", set("generation_config.json", "/eos_token_id", (int64_t{1} << 32) + 5),
       "generation_config.json: field \"eos_token_id\" is 4294967301" + of_vocab},
      {"an end id of 2^64 - 1", set("generation_config.json", "/eos_token_id", UINT64_MAX),
       "generation_config.json: field \"eos_token_id\" is 18446744073709551615" + of_vocab},
      {"a suppressed id outside the vocabulary", set("generation_config.json", "/suppress_tokens", {1, vocab}),
       "generation_config.json: field \"suppress_tokens\" is " + std::to_string(vocab) + of_vocab},
      {"a task table that is text", set("generation_config.json", "/task_to_id", "transcribe"),
       "generation_config.json: field \"task_to_id\" is not an object"},
      {"a task id above 2^31", set("generation_config.json", "/task_to_id/transcribe", int64_t{1} << 31),
       "generation_config.json: field \"task_to_id.transcribe\" is 2147483648" + of_vocab},
      {"a language id above 2^31", set("generation_config.json", "/lang_to_id/<|de|>", int64_t{1} << 33),
       "generation_config.json: field \"lang_to_id.<|de|>\" is 8589934592" + of_vocab},
      {"a window of 2^40 samples", set("preprocessor_config.json", "/n_samples", int64_t{1} << 40),
       "preprocessor_config.json: field \"n_samples\" is 1099511627776, out of range"},
      {"generation_config.json the endless device", link_to("generation_config.json", "/dev/zero"),
       "generation_config.json\" is not a regular file"},
  });
}

// Weights that are not finite convert as they are, with a warning naming each such tensor.
TEST(ConvertHostile, WeightsThatAreNotFiniteConvertWithAWarning) {
  TinyLlama tiny;
  auto files = tiny.files();
  std::string& weights = files["model.safetensors"];
  const uint64_t header = *reinterpret_cast<const uint64_t*>(weights.data());
  const nlohmann::json index = nlohmann::json::parse(weights.substr(8, header));
  for (const auto& [name, bad] : {std::pair{"model.norm.weight", NAN}, {"model.layers.0.mlp.up_proj.weight", INFINITY}}) {
    const size_t at = 8 + header + index[name]["data_offsets"][0].get<size_t>();
    std::memcpy(weights.data() + at, &bad, sizeof bad);
  }
  const std::string out = temp("not-finite.gguf");
  const Output o = run_cli("convert-hf " + hub_folder("tiny-llama-not-finite", files) + " " + out + " --type f32");
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("convert-hf: warning: tensor \"model.norm.weight\" holds 1 of 8 values that are not finite"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find("convert-hf: warning: tensor \"model.layers.0.mlp.up_proj.weight\" holds 1 of 128 values"),
            std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("model.layers.0.mlp.gate_proj.weight"), std::string::npos) << o.out;
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace transcribe
