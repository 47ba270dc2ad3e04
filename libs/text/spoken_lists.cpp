// Spoken lists: the word tables, inline-list markers and runs, list assembly and merging.
#include "text/spoken_lists.h"

#include <algorithm>
#include <array>

#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {

constexpr std::array<std::string_view, 129> kItemStartWords = {
    "i", "we", "you", "they", "he", "she", "it", "let's", "lets", "let", "there", "our", "my",
    "your", "their", "we'll", "i'll", "you'll", "we're", "i'm", "you're", "we've", "i've", "buy",
    "call", "get", "send", "make", "go", "check", "write", "read", "add", "open", "review", "pick",
    "take", "book", "set", "ask", "tell", "email", "finish", "start", "clean", "pay", "update",
    "fix", "prepare", "put", "bring", "do", "find", "choose", "turn", "mix", "preheat", "cut",
    "wash", "remove", "install", "download", "create", "sign", "submit", "schedule", "confirm",
    "order", "pack", "plan", "list", "test", "run", "print", "save", "share", "invite", "collect",
    "follow", "keep", "stop", "try", "use", "visit", "wait", "watch", "sort", "move", "cook",
    "boil", "stir", "combine", "place", "bake", "chop", "heat", "pour", "serve", "grease", "back",
    "restart", "log", "click", "select", "enter", "type", "press", "drive", "walk", "meet", "talk",
    "think", "decide", "agree", "draft", "file", "hire", "train", "measure", "fill", "empty",
    "load", "unload", "lock", "close", "charge", "plug", "connect", "reply"};

constexpr std::array<std::string_view, 83> kNotMarkerBefore = {
    "the", "a", "an", "at", "my", "your", "his", "her", "our", "their", "its", "this", "that",
    "these", "those", "no", "every", "each", "any", "which", "another", "only", "very", "came",
    "come", "comes", "coming", "finished", "finish", "finishes", "placed", "ranked", "was", "were",
    "be", "been", "being", "in", "on", "for", "of", "to", "by", "from", "with", "than", "per",
    "about", "around", "under", "over", "like", "page", "chapter", "room", "gate", "floor",
    "level", "grade", "year", "size", "since", "until", "till", "back", "just", "now", "even",
    "but", "rather", "right", "will", "would", "can", "could", "only", "just", "almost", "nearly",
    "over", "number", "is", "are"};

constexpr std::array<std::string_view, 41> kListTimeWords = {
    "week", "weeks", "month", "year", "time", "to", "door", "day", "morning", "night", "weekend",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "evening",
    "afternoon", "summer", "winter", "spring", "autumn", "fall", "term", "season", "minute",
    "second", "hour", "one", "of", "but", "few", "couple", "two", "three", "is", "was", "thing",
    "things"};

constexpr std::array<std::string_view, 27> kNotFinalBefore = {
    "i", "we", "you", "they", "he", "she", "it", "has", "have", "had", "was", "is", "were", "are",
    "be", "will", "would", "can", "could", "it's", "that's", "we've", "i've", "who", "which",
    "and", "when"};

constexpr std::array<std::string_view, 33> kItemDeterminers = {
    "a", "an", "the", "some", "my", "our", "your", "his", "her", "their", "this", "that", "these",
    "those", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "more",
    "another", "new", "fresh", "extra", "all", "each", "every", "any", "no"};

namespace {

constexpr std::array<std::string_view, 10> kOrdinals = {
    "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"};
constexpr std::array<std::string_view, 10> kOrdinalAdverbs = {
    "firstly", "secondly", "thirdly", "fourthly", "fifthly",
    "sixthly", "seventhly", "eighthly", "ninthly", "tenthly"};
constexpr std::array<std::string_view, 10> kItemNumberWords = {"one", "two", "three", "four", "five",
                                                           "six", "seven", "eight", "nine", "ten"};
constexpr std::size_t kRunReach = 12;       // words between joined markers of a preferred run
constexpr std::size_t kListPieceReach = 4;  // pieces an inline list may reach back

const std::string& word_text(const DictationModel& m, std::size_t w) { return m.words()[w].text; }

bool is_cue_word(std::string_view w) {
  return ordinal_word(w).has_value() || w == "step" || w == "number" || w == "point";
}

struct Marked {
  std::size_t at;
  SpokenListMarker marker;
};

// The markers of a piece, scanning on after each one.
std::vector<Marked> piece_markers(const DictationModel& m, const SentencePiece& piece) {
  std::vector<Marked> out;
  for (std::size_t w = piece.first; w < piece.end;) {
    if (const auto mk = marker_at(m, w, piece.end)) {
      out.push_back({w, *mk});
      w += mk->words;
    } else {
      ++w;
    }
  }
  return out;
}

// Marker positions of the longest valid run of a piece that holds two cue words.
std::vector<std::size_t> preferred_run(const DictationModel& m, const SentencePiece& piece) {
  std::size_t cues = 0;
  for (std::size_t w = piece.first; w < piece.end; ++w) cues += is_cue_word(word_text(m, w)) ? 1 : 0;
  if (cues < 2) return {};
  const std::vector<Marked> markers = piece_markers(m, piece);
  if (markers.size() < 2) return {};
  std::vector<std::size_t> best;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const Marked& first = markers[i];
    if (first.marker.number != 1 || first.marker.last) continue;
    std::vector<const Marked*> run{&first};
    for (std::size_t j = i + 1; j < markers.size(); ++j) {
      const Marked& prev = *run.back();
      const Marked& next = markers[j];
      const std::size_t prev_end = prev.at + prev.marker.words;
      if (next.at < prev_end + 1) continue;
      if (next.at - prev_end > kRunReach) break;
      if (next.marker.last && run.size() >= 2) {
        run.push_back(&next);
        break;
      }
      if (next.marker.kind == first.marker.kind && !next.marker.last &&
          next.marker.number == prev.marker.number + 1) {
        run.push_back(&next);
      }
    }
    const bool short_ok = first.marker.adverb || first.marker.kind != MarkerKind::Ordinal;
    if (run.size() < (short_ok ? 2u : 3u)) continue;
    const bool items_start = std::all_of(run.begin(), run.end(), [&](const Marked* mk) {
      const std::size_t after = mk->at + mk->marker.words;
      return after < piece.end && in_word_list(kItemStartWords, word_text(m, after));
    });
    if (!items_start || run.size() <= best.size()) continue;
    best.clear();
    for (const Marked* mk : run) best.push_back(mk->at);
  }
  return best;
}

struct InlineList {
  MarkerKind kind;
  std::uint32_t expected;
  bool firm;
  std::vector<ItemRef> items;
  std::size_t last_marker_piece;
};

// The inline-list detector over all pieces in order.
class InlineLists {
 public:
  InlineLists(const DictationModel& m, std::span<const Piece> pieces) : m_(m), pieces_(pieces) {}

  std::expected<std::vector<SpokenList>, std::string> run() {
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const auto* piece = std::get_if<SentencePiece>(&pieces_[k]);
      if (!piece) {
        if (auto r = end_list(); !r) return std::unexpected(r.error());
        continue;
      }
      if (current_ && k - current_->last_marker_piece > kListPieceReach) {
        if (auto r = end_list(); !r) return std::unexpected(r.error());
      }
      if (auto r = scan_piece(k, *piece); !r) return std::unexpected(r.error());
    }
    if (auto r = end_list(); !r) return std::unexpected(r.error());
    return std::move(found_);
  }

 private:
  std::expected<void, std::string> end_list() {
    if (!current_) return {};
    auto list = assemble_list(m_, pieces_, current_->items, false);
    current_.reset();
    if (!list) return std::unexpected(list.error());
    if (*list) found_.push_back(std::move(**list));
    return {};
  }

  bool gap_punct(std::size_t w) const { return m_.gaps()[w].punctuation; }

  std::expected<void, std::string> scan_piece(std::size_t k, const SentencePiece& piece) {
    const std::vector<std::size_t> preferred = preferred_run(m_, piece);
    auto in_preferred = [&](std::size_t w) {
      return std::find(preferred.begin(), preferred.end(), w) != preferred.end();
    };
    bool marker_in_piece = false;
    for (std::size_t p = piece.first; p < piece.end; ++p) {
      const bool boundary = p == piece.first || m_.gaps()[p].pause || in_preferred(p);
      if (current_) {
        if (const auto next = try_continue(k, piece, p, boundary)) {
          marker_in_piece = true;
          p = next->first - 1;
          if (next->second) {
            if (auto r = end_list(); !r) return r;
          }
          continue;
        }
      }
      const bool may_start = boundary ? (!current_ || !marker_in_piece)
                                      : (!current_ && word_text(m_, p) == "firstly");
      if (!may_start) continue;
      const auto mk = marker_at(m_, p, piece.end);
      if (!mk || mk->number != 1 || mk->last) continue;
      const std::size_t q = p + mk->words;
      bool starts = q >= piece.end;
      if (!starts && mk->kind == MarkerKind::Bare) {
        starts = gap_punct(q);
      } else if (!starts) {
        starts = mk->adverb || m_.gaps()[p].colon || in_preferred(p) || gap_punct(q) ||
                 in_word_list(kItemStartWords, word_text(m_, q));
      }
      if (!starts) continue;
      if (auto r = end_list(); !r) return r;
      current_ = InlineList{mk->kind, 2, m_.gaps()[p].colon || in_preferred(p), {{k, p, q}}, k};
      marker_in_piece = true;
      p = q - 1;
    }
    return {};
  }

  // Continues the current list at p: the position after the accepted marker and whether it was
  // a last marker ("finally"), or nothing.
  std::optional<std::pair<std::size_t, bool>> try_continue(std::size_t k, const SentencePiece& piece, std::size_t p,
                                          bool boundary) {
    std::size_t connector = 0;
    const std::string& w = word_text(m_, p);
    if (w == "or" || w == "then") {
      connector = 1;
    } else if (w == "and") {
      connector = p + 1 < piece.end && word_text(m_, p + 1) == "then" ? 2 : 1;
    }
    if (connector == 0 && !boundary) return std::nullopt;
    const std::size_t q = p + connector;
    if (q >= piece.end) return std::nullopt;
    const auto mk = marker_at(m_, q, piece.end);
    if (!mk) return std::nullopt;
    const bool fits = (mk->kind == current_->kind && !mk->last && mk->number == current_->expected) ||
                      (mk->last && current_->items.size() >= 2);
    if (!fits) return std::nullopt;
    const std::size_t r = q + mk->words;
    bool accepted = r >= piece.end;
    if (!accepted && mk->kind == MarkerKind::Bare && !mk->last) {
      accepted = gap_punct(r);
    } else if (!accepted) {
      accepted = gap_punct(r) || current_->firm || mk->adverb ||
                 in_word_list(kItemStartWords, word_text(m_, r));
    }
    if (!accepted) return std::nullopt;
    current_->items.push_back({k, p, r});
    current_->last_marker_piece = k;
    ++current_->expected;
    return std::make_pair(r, mk->last);
  }

  const DictationModel& m_;
  std::span<const Piece> pieces_;
  std::optional<InlineList> current_;
  std::vector<SpokenList> found_;
};

bool is_trailing_item_mark(char32_t c) {
  return is_white_space(c) || c == U',' || c == U'-' || c == U':' || c == U';' || c == U'\u2013' ||
         c == U'\u2014';
}

std::string trim_item_end(std::string s) {
  while (!s.empty()) {
    const std::size_t start = previous_char_start(s, s.size());
    if (!is_trailing_item_mark(decode_char(s, start).ch)) break;
    s.erase(start);
  }
  return s;
}

bool has_alphanumeric(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar d = decode_char(s, i);
    if (is_alphanumeric(d.ch)) return true;
    i += d.len;
  }
  return false;
}

}  // namespace

std::optional<std::pair<std::uint32_t, bool>> ordinal_word(std::string_view word) {
  for (std::size_t i = 0; i < kOrdinals.size(); ++i) {
    if (word == kOrdinals[i]) return std::make_pair(static_cast<std::uint32_t>(i + 1), false);
    if (word == kOrdinalAdverbs[i]) return std::make_pair(static_cast<std::uint32_t>(i + 1), true);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> small_number(std::string_view word) {
  for (std::size_t i = 0; i < kItemNumberWords.size(); ++i) {
    if (word == kItemNumberWords[i] || word == std::to_string(i + 1)) return static_cast<std::uint32_t>(i + 1);
  }
  return std::nullopt;
}

std::optional<SpokenListMarker> marker_at(const DictationModel& m, std::size_t w, std::size_t end) {
  if (w >= end) return std::nullopt;
  const std::string& word = word_text(m, w);
  if (const auto ord = ordinal_word(word)) {
    if (word == "first" && w + 1 < end && word_text(m, w + 1) == "of") return std::nullopt;
    return SpokenListMarker{1, ord->first, MarkerKind::Ordinal, ord->second, false};
  }
  if ((word == "step" || word == "point" || word == "number") && w + 1 < end &&
      !m.gaps()[w + 1].punctuation) {
    if (const auto n = small_number(word_text(m, w + 1))) {
      const MarkerKind kind = word == "step" ? MarkerKind::Step
                              : word == "point" ? MarkerKind::Point
                                                : MarkerKind::Number;
      return SpokenListMarker{2, *n, kind, false, false};
    }
  }
  if (word == "lastly" || word == "finally") return SpokenListMarker{1, 0, MarkerKind::Ordinal, false, true};
  if (const auto n = small_number(word)) return SpokenListMarker{1, *n, MarkerKind::Bare, false, false};
  return std::nullopt;
}

std::expected<std::optional<SpokenList>, std::string> assemble_list(
    const DictationModel& m, std::span<const Piece> pieces, std::span<const ItemRef> refs,
    bool bulleted) {
  if (refs.size() < 2) return std::optional<SpokenList>{};
  auto sentence = [&](std::size_t k) -> const SentencePiece* {
    return k < pieces.size() ? std::get_if<SentencePiece>(&pieces[k]) : nullptr;
  };
  for (const ItemRef& r : refs) {
    if (!sentence(r.piece)) return std::unexpected(std::string(kListCrossesBreak));
  }
  std::size_t last_piece = refs.back().piece;
  if (refs.back().item_word >= sentence(last_piece)->end && sentence(last_piece + 1)) ++last_piece;

  SpokenList list;
  list.bulleted = bulleted;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    std::size_t stop_piece = last_piece;
    std::optional<std::size_t> stop_word;
    if (i + 1 < refs.size()) {
      const ItemRef& next = refs[i + 1];
      if (next.marker_word > sentence(next.piece)->first) {
        stop_piece = next.piece;
        stop_word = next.marker_word;
      } else {
        stop_piece = std::max(next.piece, refs[i].piece + 1) - 1;
      }
    }
    std::string item;
    for (std::size_t k = refs[i].piece; k <= stop_piece && k < pieces.size(); ++k) {
      const SentencePiece* piece = sentence(k);
      if (!piece) return std::unexpected(std::string(kListCrossesBreak));
      const std::size_t from = k == refs[i].piece ? refs[i].item_word : piece->first;
      const bool cut = stop_word && k == stop_piece;
      const std::size_t to = cut ? *stop_word : piece->end;
      const std::string part = m.render_piece(*piece, from, to, !cut);
      if (part.empty()) continue;
      if (!item.empty()) item += ' ';
      item += part;
    }
    item = trim_item_end(std::move(item));
    if (!has_alphanumeric(item)) return std::optional<SpokenList>{};
    list.items.push_back(capitalise_first(item));
  }
  const SentencePiece& first = *sentence(refs[0].piece);
  if (refs[0].marker_word > first.first) {
    std::string intro = m.render_piece(first, first.first, refs[0].marker_word, false);
    if (first.trimmed) intro = capitalise_first(intro);
    list.intro = intro + ":";
  }
  list.first_piece = refs[0].piece;
  list.last_piece = last_piece;
  return std::optional<SpokenList>{std::move(list)};
}

std::vector<SpokenList> sort_lists(std::vector<SpokenList> lists) {
  std::stable_sort(lists.begin(), lists.end(), [](const SpokenList& a, const SpokenList& b) {
    return a.first_piece < b.first_piece;
  });
  return lists;
}

std::expected<std::vector<SpokenList>, std::string> find_lists(const DictationModel& model,
                                                               std::span<const Piece> pieces) {
  auto inline_lists = InlineLists(model, pieces).run();
  if (!inline_lists) return inline_lists;
  std::vector<SpokenList> all = std::move(*inline_lists);
  std::vector<std::size_t> stretch;
  for (std::size_t k = 0; k <= pieces.size(); ++k) {
    if (k < pieces.size() && std::holds_alternative<SentencePiece>(pieces[k])) {
      stretch.push_back(k);
      continue;
    }
    if (stretch.empty()) continue;
    auto lists = find_sentence_lists(model, pieces, stretch);
    if (!lists) return lists;
    all.insert(all.end(), std::make_move_iterator(lists->begin()),
               std::make_move_iterator(lists->end()));
    stretch.clear();
  }
  std::vector<SpokenList> accepted;
  for (SpokenList& list : sort_lists(std::move(all))) {
    if (accepted.empty() || list.first_piece > accepted.back().last_piece) {
      accepted.push_back(std::move(list));
    } else if (list.items.size() > accepted.back().items.size()) {
      accepted.back() = std::move(list);
    }
  }
  return accepted;
}

}  // namespace vireth::text
