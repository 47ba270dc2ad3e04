// The rescoring hook: accept test, capture builder and the engine-backed snapshot scorer.
#include "transcription/name_check/hook.h"

#include <map>
#include <mutex>

#include "transcription/name_check/name_spans.h"
#include "text/utf8_chars.h"
#include "vireth_rescore.h"

namespace vireth::name_check {
namespace {

constexpr std::int32_t kPieceBuffer = 256;
constexpr std::int32_t kMaxPieces = 1000000;
constexpr std::string_view kWordStart = "\u2581";

using PieceTable = std::vector<std::string>;

std::mutex g_tables_mutex;
std::map<std::uintptr_t, std::shared_ptr<const PieceTable>> g_tables;

// The engine's snapshot of one utterance; freed with the capture.
class EngineScorer final : public Scorer {
 public:
  EngineScorer(RescoreSnapshot* snapshot, std::uintptr_t model) : snapshot_(snapshot), model_(model) {}
  ~EngineScorer() override { vireth_rescore_snapshot_free(snapshot_); }
  EngineScorer(const EngineScorer&) = delete;
  EngineScorer& operator=(const EngineScorer&) = delete;

  std::optional<std::vector<std::int32_t>> encode(std::string_view text) const override {
    const std::string form(text);
    std::vector<std::int32_t> ids(kEncodeCapacity);
    const std::int32_t n = vireth_rescore_encode(snapshot_, form.c_str(), ids.data(), kEncodeCapacity);
    if (n < 1) return std::nullopt;
    ids.resize(static_cast<std::size_t>(n));
    return ids;
  }
  std::int32_t score(const RescoreGroupInput* groups, std::int32_t n, float* acoustic, float* prior, std::size_t* work,
                     std::int64_t budget_us) const override {
    return vireth_rescore_score(snapshot_, groups, n, acoustic, prior, work, budget_us);
  }
  std::uintptr_t model_identity() const override { return model_; }

 private:
  RescoreSnapshot* snapshot_;
  std::uintptr_t model_;
};

class ContextSource final : public UtteranceSource {
 public:
  explicit ContextSource(const RescoreContext* c) : c_(c) {}
  std::span<const std::int32_t> tokens() const override { return {c_->tokens, static_cast<std::size_t>(c_->n_tokens)}; }
  std::span<const std::int32_t> frames() const override { return {c_->frames, static_cast<std::size_t>(c_->n_tokens)}; }
  std::optional<std::string> piece(std::int32_t id) const override {
    char buffer[kPieceBuffer];
    const std::int32_t n = vireth_rescore_view_piece(c_, id, buffer, kPieceBuffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  std::unique_ptr<Scorer> snapshot() const override {
    RescoreSnapshot* s = vireth_rescore_snapshot(c_);
    if (!s) return nullptr;
    return std::make_unique<EngineScorer>(s, model_identity());
  }
  std::uintptr_t model_identity() const override { return reinterpret_cast<std::uintptr_t>(c_->model); }

 private:
  const RescoreContext* c_;
};

// Invalid UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto [ch, len] = text::decode_char(bytes, pos);
    text::append_char(out, ch);
    pos += len;
  }
  return out;
}

std::shared_ptr<const PieceTable> piece_table(const UtteranceSource& source) {
  {
    std::lock_guard lock(g_tables_mutex);
    if (const auto it = g_tables.find(source.model_identity()); it != g_tables.end()) return it->second;
  }
  auto table = std::make_shared<PieceTable>();
  for (std::int32_t id = 0; id < kMaxPieces; ++id) {
    auto p = source.piece(id);
    if (!p) break;
    table->push_back(valid_utf8(*p));
  }
  if (table->empty()) return nullptr;
  std::lock_guard lock(g_tables_mutex);
  g_tables[source.model_identity()] = table;
  return table;
}

bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool punctuation_piece(std::string_view p) {
  if (p.empty() || p == "'" || p == "-") return false;
  for (char c : p)
    if (static_cast<unsigned char>(c) >= 0x80 || !is_ascii_punct(static_cast<char32_t>(c))) return false;
  return true;
}

std::string range_text(std::span<const std::string> pieces, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += pieces[i];
  std::string spaced;
  for (std::size_t pos = 0; pos < out.size();) {
    if (out.compare(pos, kWordStart.size(), kWordStart) == 0) {
      spaced += ' ';
      pos += kWordStart.size();
    } else {
      spaced += out[pos++];
    }
  }
  return std::string(text::trim_white_space(spaced));
}

bool has_letter(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto [ch, len] = text::decode_char(s, pos);
    if ((ch < 0x80 && ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z')) || (ch >= 0x80 && text::is_alphabetic(ch))) return true;
    pos += len;
  }
  return false;
}

}  // namespace

std::vector<HeardWord> heard_words(std::span<const std::string> pieces) {
  std::vector<HeardWord> words;
  std::size_t s = 0;
  for (std::size_t t = 1; t <= pieces.size(); ++t) {
    if (t < pieces.size() && !pieces[t].starts_with(kWordStart)) continue;
    if (s >= pieces.size()) break;
    const std::size_t e = t;
    std::size_t u = e;
    while (u > s + 1 && punctuation_piece(pieces[u - 1])) --u;
    std::size_t core_end = u;
    if (u >= s + 3 && pieces[u - 2] == "'" && pieces[u - 1] == "s") core_end = u - 2;
    else if (u >= s + 2 && pieces[u - 1] == "'s") core_end = u - 1;
    words.push_back({range_text(pieces, s, e), range_text(pieces, s, core_end), range_text(pieces, core_end, e), s, core_end, e});
    s = t;
  }
  return words;
}

std::unique_ptr<HookCapture> build_hook_capture(const UtteranceSource& source) {
  if (!known_word_filter_installed()) return nullptr;
  std::shared_ptr<const NameList> names = current_name_list();
  const auto tokens = source.tokens();
  if (names->entries.empty() || tokens.empty()) return nullptr;
  auto capture = std::make_unique<HookCapture>();
  capture->token_ids.assign(tokens.begin(), tokens.end());
  const auto frames = source.frames();
  capture->frame_indices.assign(frames.begin(), frames.end());
  const auto table = piece_table(source);
  if (!table) return nullptr;
  std::vector<std::string> pieces;
  for (std::int32_t id : capture->token_ids)
    pieces.push_back(id >= 0 && static_cast<std::size_t>(id) < table->size() ? (*table)[static_cast<std::size_t>(id)] : std::string());
  capture->words = heard_words(pieces);
  for (std::size_t i = 0; i < capture->words.size(); ++i)
    if (has_letter(capture->words[i].core) && !is_known_word(capture->words[i].whole)) capture->unknown_words.push_back(i);
  capture->part_matches = find_part_matches(capture->words, part_keys(capture->words), *names, kPartLimit);
  capture->join_matches = find_join_matches(capture->words, join_keys(capture->words), *names, capture->part_matches);
  if (capture->unknown_words.empty() && capture->part_matches.empty() && capture->join_matches.empty()) return nullptr;
  capture->snapshot = source.snapshot();
  if (!capture->snapshot) return nullptr;
  capture->names = std::move(names);
  return capture;
}

std::int32_t rescore_accept(void*, const char* model_name) {
  try {
    if (!model_name || !name_check_armed() || !name_check_available()) return 0;
    return std::string_view(model_name) == kAcceptedModel ? 1 : 0;
  } catch (...) {
    return 0;  // nothing may reach the engine; a failed test refuses the utterance
  }
}

void capture_into_slot(const UtteranceSource& source) noexcept {
  try {
    auto capture = build_hook_capture(source);
    if (capture) store_capture(std::move(capture));
  } catch (...) {
    // A failure of the capture builder must not reach the engine: the decode goes on unchecked.
  }
}

void rescore_hook(void*, const RescoreContext* context) {
  if (context) capture_into_slot(ContextSource(context));
}

void register_rescore_hook() {
  static std::once_flag once;
  std::call_once(once, [] { vireth_rescore_set_hook(rescore_accept, rescore_hook, nullptr); });
}

void clear_piece_tables() {
  std::lock_guard lock(g_tables_mutex);
  g_tables.clear();
}

}  // namespace vireth::name_check
