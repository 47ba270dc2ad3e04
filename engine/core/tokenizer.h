// The text vocabulary of a model: decoding ids to text, finding pieces, and byte-level or
// raw-bytes BPE encoding. Loaded once while the model loads; read-only afterwards and shared by
// all sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "transcribe.h"

namespace vt::gguf {
class File;
}

namespace transcribe {

class Tokenizer {
 public:
  enum Kind : int32_t { kSentencePiece = 0, kByteLevelBpe = 1, kRawBytes = 2 };

  // Reads the "tokenizer.ggml." keys: 0, 1 (null file), 2 (unknown model kind) or 4.
  transcribe_status load(const vt::gguf::File* gguf);

  // Ids of `text`; the output is cleared first and holds the ids made so far on failure.
  transcribe_status encode(std::string_view text, std::vector<int32_t>& out) const;
  bool can_encode() const;
  // The same, except that the pieces of control tokens (a chat template's markers) stand for those
  // tokens wherever they appear in `text` (the longest at each place); the text between them is
  // encoded as encode() does.
  transcribe_status encode_with_control(std::string_view text, std::vector<int32_t>& out) const;

  std::string detokenize(const int32_t* ids, int32_t n) const;
  const std::string& token_piece(int32_t id) const;
  int32_t token_to_id(std::string_view piece) const;
  bool is_control_token(int32_t id) const;

  void tokenizer_add_special(const std::string& piece, int32_t id);
  transcribe_status tokenizer_set_vocab(std::vector<std::string> pieces, int32_t unk, int32_t bos, int32_t eos,
                                        int32_t blank);

  const std::string& model() const { return model_; }
  const std::string& pre() const { return pre_; }
  void set_pre(std::string pre) { pre_ = std::move(pre); }
  Kind kind() const { return kind_; }
  size_t size() const { return tokens_.size(); }
  const std::vector<float>& scores() const { return scores_; }
  int32_t unk_id() const { return unk_id_; }
  int32_t bos_id() const { return bos_id_; }
  int32_t eos_id() const { return eos_id_; }
  int32_t blank_id() const { return blank_id_; }

 private:
  void index_pieces();
  transcribe_status encode_word(const std::string& word, std::vector<int32_t>& out) const;

  std::string model_;
  std::string pre_ = "qwen2";
  Kind kind_ = kSentencePiece;
  std::vector<std::string> tokens_;
  std::vector<float> scores_;
  std::vector<int32_t> token_types_;
  std::unordered_map<std::string, int32_t> piece_to_id_;
  std::unordered_map<std::string, int32_t> added_tokens_;
  std::unordered_map<std::string, int32_t> merges_;  // left + U+001F + right → priority
  int32_t unk_id_ = -1, bos_id_ = -1, eos_id_ = -1, blank_id_ = -1;
};

}  // namespace transcribe
