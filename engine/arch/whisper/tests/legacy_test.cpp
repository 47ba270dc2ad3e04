// Whisper models in the older single-file format: the three vocabulary layouts, variant names,
// every parse defect with its message (one table over patched copies of one fixture), the
// mapping's missing, extra and duplicate tensors, and the same transcript as the GGUF file of the
// same weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "legacy.h"
#include "log_capture.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

using Bytes = std::string;
using fixtures::WhisperSpec;

constexpr size_t kWordsAt = 56 + 804 * 80;  // the word count of an 80-mel file

void put_i32(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
int32_t get_i32(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
Bytes i32(int32_t v) { return Bytes(reinterpret_cast<const char*>(&v), 4); }

// Where the tensor records begin: after the word count and every length-prefixed piece.
size_t tensors_at(const Bytes& b) {
  size_t at = kWordsAt + 4;
  for (int32_t i = 0, n = get_i32(b, kWordsAt); i < n; ++i) at += 4 + static_cast<uint32_t>(get_i32(b, at));
  return at;
}

const Bytes& multilingual_bytes() {
  static const Bytes b = fixtures::legacy_whisper_bytes(fixtures::full_layout_whisper(true));
  return b;
}

std::string write_bytes(const Bytes& b, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".bin";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
  return path;
}

struct ParseCase {
  const char* what;
  std::function<void(Bytes&)> edit;
  transcribe_status status;
  std::string message;  // empty: no error line expected
};

TEST(LegacyWhisper, EveryParseDefectHasItsMessage) {
  const Bytes& base = multilingual_bytes();
  const size_t t0 = tensors_at(base);
  const auto cut = [](size_t n) { return [n](Bytes& b) { b.resize(n); }; };
  const auto at = [](size_t off, int32_t v) { return [off, v](Bytes& b) { put_i32(b, off, v); }; };
  // The first tensor record, the three-dimensional first convolution: n_dims at t0, name_len at t0 + 4, ttype at t0 + 8, sizes from t0 + 12.
  const auto first_record_end = [&](const Bytes& b) {
    const int32_t n_dims = get_i32(b, t0), name_len = get_i32(b, t0 + 4);
    size_t count = 1;
    for (int32_t d = 0; d < n_dims; ++d) count *= static_cast<size_t>(get_i32(b, t0 + 12 + 4 * static_cast<size_t>(d)));
    return t0 + 12 + 4 * static_cast<size_t>(n_dims) + static_cast<size_t>(name_len) + count * 4;  // F32
  };
  const std::vector<ParseCase> cases = {
      {"complete file", [](Bytes&) {}, TRANSCRIBE_OK, ""},
      {"short magic", cut(2), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: short read on magic"},
      {"bad magic", at(0, 0x46554747), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: bad magic 0x46554747 (expected 0x67676d6c for legacy whisper .bin)"},
      {"short header", cut(30), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: short read on hparams"},
      {"vocabulary one short", at(4, 51863), TRANSCRIBE_ERR_UNSUPPORTED_ARCH,
       "whisper-bin: hparams do not match a known Whisper geometry (n_audio_layer=2 n_text_layer=2 n_mels=80 "
       "n_vocab=51863) — refusing to load as Whisper"},
      {"vocabulary one long", at(4, 51867), TRANSCRIBE_ERR_UNSUPPORTED_ARCH,
       "whisper-bin: hparams do not match a known Whisper geometry (n_audio_layer=2 n_text_layer=2 n_mels=80 "
       "n_vocab=51867) — refusing to load as Whisper"},
      {"64 mels", at(40, 64), TRANSCRIBE_ERR_UNSUPPORTED_ARCH,
       "whisper-bin: hparams do not match a known Whisper geometry (n_audio_layer=2 n_text_layer=2 n_mels=64 "
       "n_vocab=51865) — refusing to load as Whisper"},
      {"65 decoder layers", at(36, 65), TRANSCRIBE_ERR_UNSUPPORTED_ARCH,
       "whisper-bin: hparams do not match a known Whisper geometry (n_audio_layer=2 n_text_layer=65 n_mels=80 "
       "n_vocab=51865) — refusing to load as Whisper"},
      {"width not divisible by heads", at(16, 3), TRANSCRIBE_ERR_UNSUPPORTED_ARCH, ""},
      {"zero text heads", at(32, 0), TRANSCRIBE_ERR_UNSUPPORTED_ARCH, ""},
      {"audio context too long", at(8, 4097), TRANSCRIBE_ERR_UNSUPPORTED_ARCH, ""},
      {"negative weight type", at(44, -1), TRANSCRIBE_ERR_UNSUPPORTED_ARCH, ""},
      {"weight type 31", at(44, 31), TRANSCRIBE_ERR_UNSUPPORTED_ARCH, ""},
      {"weight type 1001 counts as 1", at(44, 1001), TRANSCRIBE_OK, ""},
      {"short filter dims", cut(50), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: short read on mel filter dims"},
      {"filter rows disagree", at(40, 128), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: mel filter n_mel=80 disagrees with hparams n_mels=128"},
      {"no filter columns", at(52, 0), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: invalid mel filter dims n_mel=80 n_fft=0"},
      {"257 filter columns", at(52, 257), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: mel filter n_fft=257 is not 201 (whisper canonical n_fft=400 → n_fft/2+1=201); refusing to load"},
      {"short filterbank", cut(56 + 400), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: short read on mel filterbank (16080 floats)"},
      {"short word count", cut(kWordsAt + 2), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: short read on vocab count"},
      {"no words", at(kWordsAt, 0), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: implausible vocab count 0 (hparams n_vocab=51865)"},
      {"65 words too many", at(kWordsAt, 51865 + 65), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: implausible vocab count 51930 (hparams n_vocab=51865)"},
      {"64 words more than the vocabulary",
       [&](Bytes& b) {
         Bytes extra;
         for (int i = 0; i < 51865 + 64 - 50257; ++i) extra += i32(1) + "z";
         put_i32(b, kWordsAt, 51865 + 64);
         b.insert(t0, extra);
       },
       TRANSCRIBE_OK, ""},
      {"short piece length", cut(kWordsAt + 4 + 2), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: short read on vocab token 0 length"},
      {"short piece body", cut(kWordsAt + 4 + 5 + 5 + 4), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: short read on vocab token 2 body"},  // pieces 0 and 1 are one byte each
      {"piece of 1025 bytes",
       [&](Bytes& b) {
         b.erase(kWordsAt + 4, 5);
         b.insert(kWordsAt + 4, i32(1025) + Bytes(1025, 'a'));
       },
       TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: vocab token 0 claims absurd length 1025"},
      {"piece of 1024 bytes",
       [&](Bytes& b) {
         b.erase(kWordsAt + 4, 5);
         b.insert(kWordsAt + 4, i32(1024) + Bytes(1024, 'a'));
       },
       TRANSCRIBE_OK, ""},
      {"no tensors", cut(t0), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: file declares no tensors"},
      {"cut in the first tensor header", cut(t0 + 2), TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: truncated tensor header (after 0 tensors)"},
      {"cut in the second tensor header", [&](Bytes& b) { b.resize(first_record_end(b) + 6); },
       TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: truncated tensor header (after 1 tensors)"},
      {"five dimensions", at(t0, 5), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: tensor n_dims=5 out of range"},
      {"name of 257 bytes", at(t0 + 4, 257), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: tensor name_len=257 out of range"},
      {"type 9", at(t0 + 8, 9), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: unknown ttype 9"},
      {"type 31", at(t0 + 8, 31), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: unknown ttype 31"},
      {"zero size", at(t0 + 12, 0), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: tensor dim ne[0]=0 non-positive"},
      {"cut in the sizes", cut(t0 + 14), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: truncated tensor dims"},
      {"cut in the name", cut(t0 + 12 + 12 + 3), TRANSCRIBE_ERR_GGUF_LOAD, "whisper-bin: truncated tensor name"},
      {"q4_0 of 48 values",
       [](Bytes& b) { b += fixtures::legacy_tensor_record("extra", vt::Type::Q4_0, {48}, std::vector<float>(64)); },
       TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: tensor \"extra\" has 0 nbytes (type=q4_0, ne=[48,1,1,1] not a multiple of block size)"},
      {"sizes past 64 bits",
       [](Bytes& b) { b += fixtures::legacy_tensor_record("huge", vt::Type::F32, {1 << 30, 1 << 30, 1 << 30, 1 << 30}, {}); },
       TRANSCRIBE_ERR_GGUF_LOAD,
       "whisper-bin: tensor \"huge\" has 0 nbytes (type=f32, ne=[1073741824,1073741824,1073741824,1073741824] not a "
       "multiple of block size)"},
      {"last payload cut short", [](Bytes& b) { b.pop_back(); }, TRANSCRIBE_ERR_GGUF_LOAD, ""},
  };
  for (const ParseCase& c : cases) {
    Bytes b = base;
    c.edit(b);
    const std::string path = write_bytes(b, "parse");
    transcribe::test::LogCapture cap;
    LegacyWhisperFile f;
    EXPECT_EQ(parse_legacy_whisper(path.c_str(), f), c.status) << c.what;
    if (!c.message.empty()) {
      EXPECT_TRUE(cap.contains(c.message)) << c.what;
    }
    if (c.status == TRANSCRIBE_OK) {
      EXPECT_TRUE(cap.lines().empty()) << c.what;
    }
  }
}

TEST(LegacyWhisper, TruncatedPayloadNamesItsTensor) {
  Bytes b = multilingual_bytes();
  const std::string name = "decoder.blocks.1.mlp.2.bias";  // the last record: 16 floats
  ASSERT_EQ(b.compare(b.size() - 64 - name.size(), name.size(), name), 0);
  const size_t offset = b.size() - 64;
  b.resize(b.size() - 1);
  transcribe::test::LogCapture cap;
  LegacyWhisperFile f;
  EXPECT_EQ(parse_legacy_whisper(write_bytes(b, "cut").c_str(), f), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains("whisper-bin: tensor \"" + name + "\" payload runs past end of file (offset=" +
                           std::to_string(offset) + " nbytes=64) — file is truncated"));
}

TEST(LegacyWhisper, ArgumentsAndMissingFiles) {
  LegacyWhisperFile f;
  EXPECT_EQ(parse_legacy_whisper(nullptr, f), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(parse_legacy_whisper((testing::TempDir() + "/absent.bin").c_str(), f), TRANSCRIBE_ERR_FILE_NOT_FOUND);
  transcribe_model_load_params p;
  transcribe_model_load_params_init(&p);
  transcribe_model* m = nullptr;
  EXPECT_EQ(load_legacy_whisper(nullptr, &p, &m), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(load_legacy_whisper("x", nullptr, &m), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(load_legacy_whisper("x", &p, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(LegacyWhisper, VariantNames) {
  struct Case {
    int32_t audio_layers, text_layers, mels, vocab;
    const char* variant;
  } cases[] = {
      {4, 4, 80, 51865, "whisper-tiny"},          {6, 6, 80, 51864, "whisper-base.en"},
      {12, 12, 80, 51865, "whisper-small"},       {24, 24, 80, 51864, "whisper-medium.en"},
      {32, 4, 128, 51866, "whisper-large-v3-turbo"}, {32, 32, 80, 51865, "whisper-large"},
      {32, 32, 128, 51866, "whisper-large-v3"},   {2, 2, 80, 51865, "whisper"},
      {2, 2, 80, 51864, "whisper.en"},
  };
  for (const Case& c : cases) {
    LegacyWhisperFile h;
    h.n_audio_layer = c.audio_layers;
    h.n_text_layer = c.text_layers;
    h.n_mels = c.mels;
    h.n_vocab = c.vocab;
    h.multilingual = c.vocab > 51864;
    EXPECT_EQ(legacy_variant(h), c.variant) << c.audio_layers << "/" << c.text_layers << "/" << c.mels;
  }
}

TEST(LegacyWhisper, SizesAndWindow) {
  const int64_t four[4] = {64, 2, 1, 1}, odd[4] = {48, 1, 1, 1}, k[4] = {512, 1, 1, 1};
  EXPECT_EQ(legacy_tensor_nbytes(0, four), 512u);
  EXPECT_EQ(legacy_tensor_nbytes(1, four), 256u);
  EXPECT_EQ(legacy_tensor_nbytes(2, four), 4u * 18u);  // Q4_0: 18 bytes per 32 values
  EXPECT_EQ(legacy_tensor_nbytes(2, odd), 0u);
  EXPECT_EQ(legacy_tensor_nbytes(12, k), 2u * 144u);  // Q4_K: 144 bytes per 256 values
  EXPECT_EQ(legacy_tensor_nbytes(12, four), 0u);
  EXPECT_EQ(legacy_tensor_nbytes(99, four), 0u);
  const auto w = periodic_hann(400);
  ASSERT_EQ(w.size(), 400u);
  EXPECT_FLOAT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[200], 1.0f);
  EXPECT_NEAR(w[100], 0.5f, 1e-7);
  EXPECT_NEAR(w[399], w[1], 1e-7);
}

const WhisperModel& wm(const Loaded& l) { return *static_cast<const WhisperModel*>(l.model); }

void load_legacy(const WhisperSpec& spec, const std::string& name, Loaded& l, int threads = 2) {
  const std::string path = testing::TempDir() + "/" + name + ".bin";
  ASSERT_TRUE(fixtures::write_legacy_whisper(spec, path).has_value());
  transcribe::test::load_file(path, l, threads);
}

TEST(LegacyWhisper, LayoutsGiveTheirIdsAndLanguages) {
  struct Case {
    const char* what;
    bool multilingual, hundred;
    int32_t vocab, eot, translate, transcribe, prev, no_timestamps, first_timestamp;
    size_t languages;
    const char* variant;
  } cases[] = {
      {"multilingual", true, false, 51865, 50257, 50358, 50359, 50361, 50363, 50364, 99, "whisper"},
      {"hundred languages", true, true, 51866, 50257, 50359, 50360, 50362, 50364, 50365, 100, "whisper"},
      {"English only", false, false, 51864, 50256, -1, -1, 50360, 50362, 50363, 1, "whisper.en"},
  };
  for (const Case& c : cases) {
    Loaded l;
    load_legacy(fixtures::full_layout_whisper(c.multilingual, c.hundred), "layout", l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    const WhisperModel& m = wm(l);
    const WhisperHParams& hp = m.hparams;
    EXPECT_EQ(m.variant, c.variant) << c.what;
    EXPECT_EQ(hp.vocab_size, c.vocab) << c.what;
    EXPECT_EQ(hp.sot_token_id, c.eot + 1) << c.what;
    EXPECT_EQ(hp.decoder_start_token_id, c.eot + 1) << c.what;
    EXPECT_EQ(hp.translate_token_id, c.translate) << c.what;
    EXPECT_EQ(hp.transcribe_token_id, c.transcribe) << c.what;
    EXPECT_EQ(hp.prev_sot_token_id, c.prev) << c.what;
    EXPECT_EQ(hp.no_timestamps_token_id, c.no_timestamps) << c.what;
    EXPECT_EQ(hp.suppress_tokens.size(), 88u) << c.what;
    EXPECT_EQ(hp.begin_suppress_tokens, (std::vector<int32_t>{220, c.eot})) << c.what;
    EXPECT_EQ(hp.enc_ffn_dim, 64) << c.what;
    const Tokenizer& tok = m.tokenizer_;
    EXPECT_EQ(tok.token_to_id("<|endoftext|>"), c.eot) << c.what;
    EXPECT_EQ(tok.eos_id(), c.eot) << c.what;
    EXPECT_EQ(tok.token_to_id("<|nospeech|>"), c.prev + 1) << c.what;
    EXPECT_EQ(tok.token_to_id("<|0.00|>"), c.first_timestamp) << c.what;
    EXPECT_EQ(tok.token_to_id("<|0.02|>"), c.first_timestamp + 1) << c.what;
    EXPECT_EQ(tok.token_to_id("<|30.00|>"), c.first_timestamp + 1500) << c.what;
    EXPECT_EQ(tok.token_to_id("<|translate|>"), c.translate) << c.what;
    EXPECT_EQ(tok.token_piece(1), "\x01") << c.what;  // raw bytes, not byte-level characters
    EXPECT_EQ(m.language_codes.size(), c.languages) << c.what;
    EXPECT_EQ(m.caps.n_languages, static_cast<int32_t>(c.languages)) << c.what;
    EXPECT_EQ(m.caps.lang_detect, c.multilingual ? 1 : 0) << c.what;
    EXPECT_EQ(m.caps.translate, c.multilingual ? 1 : 0) << c.what;
    EXPECT_EQ(m.language_token_ids.size(), c.multilingual ? c.languages : 0u) << c.what;
    if (c.multilingual) {
      EXPECT_EQ(m.language_token_ids.back(), 50259 + static_cast<int32_t>(c.languages) - 1) << c.what;
      EXPECT_EQ(tok.token_to_id("<|" + m.language_codes.back() + "|>"), m.language_token_ids.back()) << c.what;
    } else {
      EXPECT_EQ(m.language_codes, std::vector<std::string>{"en"});
    }
    ASSERT_NE(m.tensors.conv0_bias, nullptr) << c.what;  // stored as [1, width], flattened
    EXPECT_EQ(m.tensors.conv0_bias->ne[0], 16) << c.what;
    EXPECT_EQ(m.tensors.conv0_bias->ne[1], 1) << c.what;
  }
  // The last of the hundred languages is "yue".
  Loaded l;
  load_legacy(fixtures::full_layout_whisper(true, true), "yue", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_EQ(wm(l).tokenizer_.token_to_id("<|yue|>"), 50358);
}

struct LoadCase {
  const char* what;
  std::function<void(WhisperSpec&)> spec;
  std::function<void(Bytes&)> bytes;
  transcribe_status status;
  std::vector<std::string> messages;
};

TEST(LegacyWhisper, MappingDefects) {
  const auto none = [](Bytes&) {};
  const auto keep = [](WhisperSpec&) {};
  const std::vector<LoadCase> cases = {
      {"missing final norm bias", [](WhisperSpec& s) { s.omit_tensors.push_back("dec.final_norm.bias"); }, none,
       TRANSCRIBE_ERR_GGUF_LOAD,
       {"whisper-bin: missing tensor \"decoder.ln.bias\" (canonical \"dec.final_norm.bias\") — .bin is incomplete or "
        "not a whisper model"}},
      {"unknown extra tensor", keep,
       [](Bytes& b) { b += fixtures::legacy_tensor_record("decoder.extra.weight", vt::Type::F32, {4}, {1, 2, 3, 4}); },
       TRANSCRIBE_ERR_GGUF_LOAD,
       {"whisper-bin: unconsumed .bin tensor \"decoder.extra.weight\" — this loader does not yet support it"}},
      {"duplicate tensor", keep,
       [](Bytes& b) { b += fixtures::legacy_tensor_record("decoder.ln.bias", vt::Type::F32, {16}, std::vector<float>(16)); },
       TRANSCRIBE_ERR_GGUF_LOAD, {"whisper-bin: duplicate tensor \"decoder.ln.bias\" in .bin"}},
      {"projection of a refused type",
       [](WhisperSpec& s) {
         s.d_model = 256;
         s.n_heads = 4;
         s.ffn_dim = 1024;
         s.tensor_types["enc.blocks.0.attn.q.weight"] = vt::Type::Q2_K;
       },
       none, TRANSCRIBE_ERR_GGUF_LOAD, {"whisper: tensor \"enc.blocks.0.attn.q.weight\" type mismatch: expected one of {"}},
      {"one-dimensional convolution bias", [](WhisperSpec& s) { s.tensor_shapes["enc.conv.1.bias"] = {16}; }, none,
       TRANSCRIBE_OK, {}},
      {"F16 weights", [](WhisperSpec& s) { s.weight_type = vt::Type::F16; }, none, TRANSCRIBE_OK, {}},
      // Widths pass the geometry check (any width divisible by its heads) but four times them does not fit.
      {"huge encoder width", keep, [](Bytes& b) { put_i32(b, 12, 1 << 30); }, TRANSCRIBE_ERR_GGUF_LOAD,
       {"whisper-bin: model width too large (n_audio_state=1073741824 n_text_state=16)"}},
      {"huge decoder width", keep, [](Bytes& b) { put_i32(b, 28, INT32_MAX / 4 + 1); }, TRANSCRIBE_ERR_GGUF_LOAD,
       {"whisper-bin: model width too large (n_audio_state=16 n_text_state=536870912)"}},
  };
  for (const LoadCase& c : cases) {
    WhisperSpec spec = fixtures::full_layout_whisper(true);
    c.spec(spec);
    Bytes b = fixtures::legacy_whisper_bytes(spec);
    c.bytes(b);
    transcribe::test::LogCapture cap;
    Loaded l;
    transcribe::test::load_file(write_bytes(b, "mapping"), l);
    EXPECT_EQ(l.status, c.status) << c.what;
    for (const std::string& msg : c.messages) EXPECT_TRUE(cap.contains_prefix(msg)) << c.what << ": " << msg;
    if (c.status != TRANSCRIBE_OK) {
      EXPECT_EQ(l.model, nullptr) << c.what;
    }
  }
}

std::vector<float> sweep(double seconds) {
  std::vector<float> v(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * (300.0 + 200.0 * double(i) / double(v.size())) * double(i) / 16000.0));
  return v;
}

TEST(LegacyWhisper, SameTranscriptAsTheGgufFile) {
  WhisperSpec spec = fixtures::full_layout_whisper(true);
  Loaded gguf, legacy;
  load_legacy(spec, "same", legacy, 1);
  ASSERT_EQ(legacy.status, TRANSCRIBE_OK);
  // The GGUF file states the suppression lists the legacy loader derives.
  const WhisperHParams& hp = wm(legacy).hparams;
  spec.omit_keys = {"stt.whisper.suppress_tokens", "stt.whisper.begin_suppress_tokens"};
  spec.edit_keys = [&hp](vt::gguf::Writer& w) {
    w.set_array<int32_t>("stt.whisper.suppress_tokens", hp.suppress_tokens);
    w.set_array<int32_t>("stt.whisper.begin_suppress_tokens", hp.begin_suppress_tokens);
  };
  load(spec, "same", gguf, 1);
  ASSERT_EQ(gguf.status, TRANSCRIBE_OK);
  const auto audio = sweep(3.0);
  for (auto ts : {TRANSCRIBE_TIMESTAMPS_NONE, TRANSCRIBE_TIMESTAMPS_SEGMENT}) {
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.timestamps = ts;
    transcribe_whisper_run_ext e;  // one greedy attempt per window
    transcribe_whisper_run_ext_init(&e);
    e.temperature_increment = 0.0f;
    e.seed = 1;
    p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
    for (Loaded* l : {&gguf, &legacy})
      ASSERT_EQ(transcribe_run(l->session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
    const WhisperSession& a = *static_cast<const WhisperSession*>(gguf.session);
    const WhisperSession& b = *static_cast<const WhisperSession*>(legacy.session);
    EXPECT_EQ(a.text, b.text) << ts;
    EXPECT_FALSE(b.text.empty()) << ts;
    EXPECT_EQ(a.detected_language, b.detected_language) << ts;
    ASSERT_EQ(a.segments.size(), b.segments.size()) << ts;
    for (size_t i = 0; i < a.segments.size(); ++i) {
      EXPECT_EQ(a.segments[i].t0_ms, b.segments[i].t0_ms) << ts;
      EXPECT_EQ(a.segments[i].t1_ms, b.segments[i].t1_ms) << ts;
    }
  }
}

}  // namespace
}  // namespace transcribe::whisper::test
