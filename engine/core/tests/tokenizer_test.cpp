// The tokenizer: loading from model metadata, decoding of the three kinds, BPE encoding.
#include <gtest/gtest.h>

#include <filesystem>

#include "log_capture.h"
#include "tensor/gguf/file.h"
#include "tensor/gguf/writer.h"
#include "tokenizer.h"
#include "unicode.h"

namespace transcribe {
namespace {

vt::gguf::File parse(const vt::gguf::Writer& w) {
  auto bytes = w.serialize();
  EXPECT_TRUE(bytes.has_value());
  auto f = vt::gguf::parse(*bytes);
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
  return std::move(*f);
}

std::string bl(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += unicode::byte_to_char(c);
  return out;
}

// A byte-level vocabulary: the letters of "hello world", a space, and merges that build
// "he", "ll", "hell", "hello" and " w".
void byte_level_vocab(vt::gguf::Writer& w, bool with_merges) {
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "gpt2");
  w.set_string_array("tokenizer.ggml.tokens", {"h", "e", "l", "o", bl(" "), "w", "r", "d", "he", "ll", "hell",
                                               "hello", bl(" w"), bl("\xC3"), bl("\xA9")});
  if (with_merges)
    w.set_string_array("tokenizer.ggml.merges", {"h e", "l l", "he ll", "hell o", bl(" ") + " w", "w r"});
  w.set("tokenizer.ggml.eos_token_id", uint32_t(3));
}

TEST(Tokenizer, ByteLevelRoundTrip) {
  vt::gguf::Writer w;
  byte_level_vocab(w, true);
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);
  EXPECT_EQ(tok.kind(), Tokenizer::kByteLevelBpe);
  EXPECT_TRUE(tok.can_encode());
  EXPECT_EQ(tok.eos_id(), 3);
  std::vector<int32_t> ids;
  ASSERT_EQ(tok.encode("hello world", ids), TRANSCRIBE_OK);
  EXPECT_EQ(ids, (std::vector<int32_t>{11, 12, 3, 6, 2, 7}));
  EXPECT_EQ(tok.detokenize(ids.data(), static_cast<int32_t>(ids.size())), "hello world");
}

TEST(Tokenizer, ByteLevelWithoutMergesCannotEncode) {
  test::LogCapture cap;
  vt::gguf::Writer w;
  byte_level_vocab(w, false);
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);
  EXPECT_FALSE(tok.can_encode());
  std::vector<int32_t> ids;
  EXPECT_EQ(tok.encode("hello", ids), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains(
      "tokenizer.encode: \"gpt2\" tokenizer loaded without tokenizer.ggml.merges; encode unavailable"));
}

TEST(Tokenizer, SentencePieceDecodesAndRefusesToEncode) {
  vt::gguf::Writer w;
  w.set_string("tokenizer.ggml.model", "unigram");
  w.set_string_array("tokenizer.ggml.tokens", {"\xE2\x96\x81Hello", "\xE2\x96\x81world", "<0x21>", "<0X21>"});
  w.set_array<int32_t>("tokenizer.ggml.token_type", {1, 1, 6, 3});
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);
  const int32_t ids[] = {0, 1, 2, -1, 99, 3};
  EXPECT_EQ(tok.detokenize(ids, 6), " Hello world!<0X21>");
  EXPECT_EQ(tok.detokenize(nullptr, 3), "");
  std::vector<int32_t> out;
  EXPECT_EQ(tok.encode("hi", out), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
  EXPECT_TRUE(tok.is_control_token(3));
  EXPECT_FALSE(tok.is_control_token(2));
  EXPECT_EQ(tok.pre(), "qwen2");
}

TEST(Tokenizer, LoadFailures) {
  test::LogCapture cap;
  struct Case {
    const char* what;
    void (*edit)(vt::gguf::Writer&);
    transcribe_status want;
  } cases[] = {
      {"unknown model", [](vt::gguf::Writer& w) { w.set_string("tokenizer.ggml.model", "wordpiece"); },
       TRANSCRIBE_ERR_NOT_IMPLEMENTED},
      {"model not a string", [](vt::gguf::Writer& w) { w.set("tokenizer.ggml.model", uint32_t(1)); },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"short scores",
       [](vt::gguf::Writer& w) { w.set_array<float>("tokenizer.ggml.scores", std::vector<float>(14, 0.0f)); },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"merge without separator",
       [](vt::gguf::Writer& w) { w.set_string_array("tokenizer.ggml.merges", {"h e", " x"}); },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"id of wrong type", [](vt::gguf::Writer& w) { w.set("tokenizer.ggml.bos_token_id", 1.0f); },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"empty tokens", [](vt::gguf::Writer& w) { w.set_string_array("tokenizer.ggml.tokens", {}); },
       TRANSCRIBE_ERR_GGUF_LOAD},
  };
  for (const auto& c : cases) {
    vt::gguf::Writer w;
    byte_level_vocab(w, true);
    c.edit(w);
    const auto file = parse(w);
    Tokenizer tok;
    EXPECT_EQ(tok.load(&file), c.want) << c.what;
  }
  EXPECT_TRUE(cap.contains("tokenizer.load: merge 1 has no space separator: \" x\""));
  Tokenizer tok;
  EXPECT_EQ(tok.load(nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(Tokenizer, MergeSplitsAtFirstSpaceFromSecondByte) {
  vt::gguf::Writer w;
  w.set_string("tokenizer.ggml.model", "gpt2");
  w.set_string("tokenizer.ggml.pre", "gpt2");
  w.set_string_array("tokenizer.ggml.tokens", {"a", "b", "c", "ab"});
  w.set_string_array("tokenizer.ggml.merges", {"a b c"});  // left "a", right "b c": never applies to "ab"
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);
  std::vector<int32_t> ids;
  ASSERT_EQ(tok.encode("ab", ids), TRANSCRIBE_OK);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1}));
}

TEST(Tokenizer, RawBytesVocabulary) {
  Tokenizer tok;
  EXPECT_EQ(tok.tokenizer_set_vocab({}, -1, -1, -1, -1), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(tok.tokenizer_set_vocab({"a", "aa"}, 0, -1, 1, -1), TRANSCRIBE_OK);
  std::vector<int32_t> ids;
  ASSERT_EQ(tok.encode("aaa", ids), TRANSCRIBE_OK);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 0}));  // equal priorities merge left to right
  EXPECT_EQ(tok.detokenize(ids.data(), 2), "aaa");
  test::LogCapture cap;
  EXPECT_EQ(tok.encode("ab", ids), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_EQ(ids, (std::vector<int32_t>{0}));
  EXPECT_TRUE(cap.contains("tokenizer.encode: byte 0x62 not in vocab"));
  EXPECT_EQ(tok.token_piece(-1), "");
  EXPECT_EQ(tok.token_piece(2), "");
  EXPECT_EQ(tok.token_to_id("zz"), -1);
  tok.tokenizer_add_special("<|end|>", 50);
  EXPECT_EQ(tok.token_to_id("<|end|>"), 50);
  EXPECT_TRUE(tok.can_encode());
}

TEST(Tokenizer, RawBytesWithOtherPretokenizerIsRefused) {
  vt::gguf::Writer w;
  w.set_string("tokenizer.ggml.model", "char");
  w.set_string_array("tokenizer.ggml.tokens", {"a"});
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);  // pre defaults to "qwen2"
  test::LogCapture cap;
  std::vector<int32_t> ids;
  EXPECT_EQ(tok.encode("a", ids), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(cap.contains("tokenizer.encode: pretokenizer \"qwen2\" not supported with raw-bytes vocab"));
}

TEST(Tokenizer, ByteFallbackAndUnknownPretokenizer) {
  vt::gguf::Writer w;
  byte_level_vocab(w, true);
  w.set_string("tokenizer.ggml.pre", "mystery");
  const auto file = parse(w);
  Tokenizer tok;
  ASSERT_EQ(tok.load(&file), TRANSCRIBE_OK);
  test::LogCapture cap;
  std::vector<int32_t> ids;
  ASSERT_EQ(tok.encode("\xC3\xA9", ids), TRANSCRIBE_OK);
  EXPECT_EQ(ids, (std::vector<int32_t>{13, 14}));
  EXPECT_EQ(tok.detokenize(ids.data(), 2), "\xC3\xA9");
  ASSERT_EQ(tok.encode("wr", ids), TRANSCRIBE_OK);  // merged "wr" is not a piece: one id per character
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 6}));
  EXPECT_TRUE(cap.contains("tokenizer.encode: unknown tokenizer.ggml.pre \"mystery\"; falling back to qwen2"));
  EXPECT_EQ(cap.lines()[0].level, TRANSCRIBE_LOG_WARN);
  EXPECT_EQ(tok.encode("x", ids), TRANSCRIBE_ERR_GGUF_LOAD);
}

}  // namespace
}  // namespace transcribe
