// Tokenizer decoding and BPE encoding (loading from model metadata is in tokenizer_load.cpp).
#include "tokenizer.h"

#include <queue>

#include "log.h"
#include "unicode.h"

namespace transcribe {
namespace {

constexpr char kMergeSep = '\x1F';

// Byte length of the UTF-8 character starting at `pos`, cut at the end of `s`.
size_t char_len_at(std::string_view s, size_t pos) {
  return std::min<size_t>(unicode::utf8_len(static_cast<unsigned char>(s[pos])), s.size() - pos);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Symbol {
  std::string text;
  int prev = -1, next = -1;
};

struct Candidate {
  int32_t priority;
  int left, right;
  std::string joined;
};

struct CandidateOrder {
  bool operator()(const Candidate& a, const Candidate& b) const {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.left > b.left;
  }
};

}  // namespace

void Tokenizer::index_pieces() {
  piece_to_id_.clear();
  piece_to_id_.reserve(tokens_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) piece_to_id_.emplace(tokens_[i], static_cast<int32_t>(i));
}

bool Tokenizer::can_encode() const {
  return (model_ == "gpt2" && !merges_.empty()) || (kind_ == kRawBytes && !tokens_.empty());
}

const std::string& Tokenizer::token_piece(int32_t id) const {
  static const std::string empty;
  return (id < 0 || static_cast<size_t>(id) >= tokens_.size()) ? empty : tokens_[static_cast<size_t>(id)];
}

int32_t Tokenizer::token_to_id(std::string_view piece) const {
  const std::string key(piece);
  if (auto it = piece_to_id_.find(key); it != piece_to_id_.end()) return it->second;
  if (auto it = added_tokens_.find(key); it != added_tokens_.end()) return it->second;
  return -1;
}

bool Tokenizer::is_control_token(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < token_types_.size() && token_types_[static_cast<size_t>(id)] == 3;
}

void Tokenizer::tokenizer_add_special(const std::string& piece, int32_t id) { added_tokens_[piece] = id; }

transcribe_status Tokenizer::tokenizer_set_vocab(std::vector<std::string> pieces, int32_t unk, int32_t bos,
                                                 int32_t eos, int32_t blank) {
  if (pieces.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  tokens_ = std::move(pieces);
  index_pieces();
  kind_ = kRawBytes;
  model_.clear();
  pre_.clear();
  scores_.clear();
  token_types_.clear();
  merges_.clear();
  added_tokens_.clear();
  unk_id_ = unk;
  bos_id_ = bos;
  eos_id_ = eos;
  blank_id_ = blank;
  return TRANSCRIBE_OK;
}

std::string Tokenizer::detokenize(const int32_t* ids, int32_t n) const {
  std::string out;
  if (ids == nullptr || n < 1) return out;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || static_cast<size_t>(id) >= tokens_.size()) continue;
    const std::string& piece = tokens_[static_cast<size_t>(id)];
    if (kind_ == kRawBytes) {
      out += piece;
    } else if (kind_ == kByteLevelBpe) {
      for (size_t pos = 0; pos < piece.size();) {
        const size_t len = char_len_at(piece, pos);
        const std::string_view ch(piece.data() + pos, len);
        const int b = unicode::char_to_byte(ch);
        if (b >= 0) out += static_cast<char>(b);
        else out += ch;
        pos += len;
      }
    } else {
      if (piece.size() == 6 && piece.compare(0, 3, "<0x") == 0 && piece[5] == '>' && hex_digit(piece[3]) >= 0 &&
          hex_digit(piece[4]) >= 0) {
        out += static_cast<char>(hex_digit(piece[3]) * 16 + hex_digit(piece[4]));
        continue;
      }
      for (size_t pos = 0; pos < piece.size();) {
        if (piece.compare(pos, 3, "\xE2\x96\x81") == 0) {
          out += ' ';
          pos += 3;
        } else {
          out += piece[pos++];
        }
      }
    }
  }
  return out;
}

transcribe_status Tokenizer::encode(std::string_view text, std::vector<int32_t>& out) const {
  out.clear();
  std::vector<std::string> words;
  if (kind_ == kRawBytes) {
    if (tokens_.empty()) return TRANSCRIBE_ERR_GGUF_LOAD;
    if (!pre_.empty() && pre_ != "gpt2") {
      log(TRANSCRIBE_LOG_ERROR, "tokenizer.encode: pretokenizer \"%s\" not supported with raw-bytes vocab", pre_.c_str());
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    words = unicode::pretokenize_gpt2_raw(text);
  } else {
    if (model_ != "gpt2") return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    if (merges_.empty()) {
      log(TRANSCRIBE_LOG_ERROR,
          "tokenizer.encode: \"gpt2\" tokenizer loaded without tokenizer.ggml.merges; encode unavailable");
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (pre_ == "gpt2") {
      words = unicode::pretokenize_gpt2_bytes(text);
    } else if (pre_ == "granite") {
      words = unicode::pretokenize_granite_bytes(text);
    } else if (pre_ == "smollm") {
      words = unicode::pretokenize_smollm_bytes(text);
    } else {
      if (!pre_.empty() && pre_ != "qwen2")
        log(TRANSCRIBE_LOG_WARN, "tokenizer.encode: unknown tokenizer.ggml.pre \"%s\"; falling back to qwen2",
            pre_.c_str());
      words = unicode::pretokenize_qwen2_bytes(text);
    }
  }
  for (const auto& w : words)
    if (const transcribe_status st = encode_word(w, out)) return st;
  return TRANSCRIBE_OK;
}

transcribe_status Tokenizer::encode_word(const std::string& word, std::vector<int32_t>& out) const {
  std::vector<Symbol> syms;
  for (size_t pos = 0; pos < word.size();) {
    const size_t len = kind_ == kRawBytes ? 1 : char_len_at(word, pos);
    Symbol s;
    s.text = word.substr(pos, len);
    s.prev = static_cast<int>(syms.size()) - 1;
    s.next = static_cast<int>(syms.size()) + 1;
    syms.push_back(std::move(s));
    pos += len;
  }
  if (syms.empty()) return TRANSCRIBE_OK;
  syms.back().next = -1;

  std::priority_queue<Candidate, std::vector<Candidate>, CandidateOrder> queue;
  const auto propose = [&](int left, int right) {
    if (left < 0 || right < 0) return;
    const std::string& a = syms[static_cast<size_t>(left)].text;
    const std::string& b = syms[static_cast<size_t>(right)].text;
    const auto& map = kind_ == kRawBytes ? piece_to_id_ : merges_;
    const auto it = map.find(kind_ == kRawBytes ? a + b : a + kMergeSep + b);
    if (it == map.end()) return;
    queue.push(Candidate{it->second, left, right, a + b});
  };
  for (size_t i = 0; i + 1 < syms.size(); ++i) propose(static_cast<int>(i), static_cast<int>(i + 1));

  while (!queue.empty()) {
    Candidate c = queue.top();
    queue.pop();
    Symbol& l = syms[static_cast<size_t>(c.left)];
    Symbol& r = syms[static_cast<size_t>(c.right)];
    if (l.text.empty() || r.text.empty() || l.next != c.right || l.text.size() + r.text.size() != c.joined.size() ||
        l.text + r.text != c.joined)
      continue;
    l.text = std::move(c.joined);
    r.text.clear();
    l.next = r.next;
    if (r.next >= 0) syms[static_cast<size_t>(r.next)].prev = c.left;
    propose(l.prev, c.left);
    propose(c.left, l.next);
  }

  for (int i = 0; i >= 0; i = syms[static_cast<size_t>(i)].next) {
    const std::string& t = syms[static_cast<size_t>(i)].text;
    if (auto it = piece_to_id_.find(t); it != piece_to_id_.end()) {
      out.push_back(it->second);
      continue;
    }
    for (size_t pos = 0; pos < t.size();) {
      const size_t len = kind_ == kRawBytes ? 1 : char_len_at(t, pos);
      const std::string part = t.substr(pos, len);
      const auto it = piece_to_id_.find(part);
      if (it == piece_to_id_.end()) {
        if (kind_ == kRawBytes)
          log(TRANSCRIBE_LOG_ERROR, "tokenizer.encode: byte 0x%02X not in vocab", static_cast<unsigned char>(part[0]));
        else
          log(TRANSCRIBE_LOG_ERROR, "tokenizer.encode: byte-fallback piece not in vocab (\"%s\")", part.c_str());
        return TRANSCRIBE_ERR_GGUF_LOAD;
      }
      out.push_back(it->second);
      pos += len;
    }
  }
  return TRANSCRIBE_OK;
}

transcribe_status Tokenizer::encode_with_control(std::string_view text, std::vector<int32_t>& out) const {
  out.clear();
  std::vector<std::pair<std::string_view, int32_t>> control;
  for (size_t id = 0; id < tokens_.size() && id < token_types_.size(); ++id)
    if (token_types_[id] == 3 && !tokens_[id].empty()) control.emplace_back(tokens_[id], static_cast<int32_t>(id));
  std::vector<int32_t> part;
  size_t from = 0;
  const auto flush = [&](size_t to) -> transcribe_status {
    if (to == from) return TRANSCRIBE_OK;
    const transcribe_status st = encode(text.substr(from, to - from), part);
    out.insert(out.end(), part.begin(), part.end());
    return st;
  };
  for (size_t at = 0; at < text.size(); ++at) {
    size_t best = 0;
    int32_t best_id = -1;
    for (const auto& [piece, id] : control)
      if (piece.size() > best && text.substr(at, piece.size()) == piece) best = piece.size(), best_id = id;
    if (best_id < 0) continue;
    if (const transcribe_status st = flush(at)) return st;
    out.push_back(best_id);
    from = at + best;
    at = from - 1;
  }
  return flush(text.size());
}

}  // namespace transcribe
