// Sentence lists: markers that open sentences or follow a lead-in phrase ("Here are three
// things. First … Then … Finally …"), grouped into lists over one stretch of pieces.
#include "text/spoken_lists.h"

#include <algorithm>
#include <array>

#include "text/fold.h"
#include "text/list_detection.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::size_t kGroupReach = 24;     // words from one item to the next marker
constexpr std::size_t kTheNounReach = 8;    // words after "the" that may hold the verb phrase
constexpr std::size_t kEnumerationItemWords = 7;
constexpr std::size_t kEnumerationSentenceWords = 5;

constexpr std::array<std::string_view, 22> kNumberVerbs = {
    "get", "got", "has", "had", "buy", "eat", "ate", "take", "took", "need", "want",
    "have", "give", "gave", "make", "made", "pick", "takes", "needs", "wants", "drink", "bought"};
constexpr std::array<std::string_view, 16> kItemLabels = {
    "number", "step", "point", "item", "option", "reason", "task", "part",
    "rule", "tip", "idea", "question", "issue", "goal", "stage", "phase"};
constexpr std::array<std::string_view, 19> kTheNouns = {
    "one", "tip", "step", "item", "task", "part", "idea", "rule", "goal", "stop",
    "thing", "point", "issue", "reason", "option", "change", "problem", "priority", "question"};
constexpr std::array<std::string_view, 24> kTheNounVerbWords = {
    "i", "we", "you", "they", "to", "do", "can", "will", "would", "should", "need", "needs",
    "want", "have", "has", "must", "get", "got", "buy", "bring", "pack", "gotta", "like",
    "remember"};
constexpr std::array<std::string_view, 4> kBeModals = {"will", "would", "could", "should"};
constexpr std::array<std::string_view, 23> kNotThenAfter = {
    "i", "by", "we", "he", "it", "is", "now", "you", "she", "and", "but", "was",
    "till", "back", "just", "even", "only", "from", "they", "until", "since", "right", "every"};
constexpr std::array<std::string_view, 14> kLeadInSkips = {
    "so", "ok", "now", "okay", "this", "week", "today", "later", "please", "tonight",
    "morning", "evening", "tomorrow", "afternoon"};
constexpr std::array<std::string_view, 7> kSentencePronouns = {"i", "we", "he", "it",
                                                               "you", "she", "they"};

using LineMarkerKind = SentenceMarkerKind;

std::string_view text_at(const WordView& v, std::size_t p) { return run_word_text(v, p); }

// The word at p directly follows the word before it (same piece, nothing in the gap).
bool follows(const WordView& v, std::size_t p) { return p > 0 && p < v.size() && !run_boundary_before(v, p); }

bool right_after(const WordView& v, std::size_t p, auto&& pred) {
  return follows(v, p) && pred(text_at(v, p - 1));
}

bool vetted(const WordView& v, std::size_t item) {
  return item_can_start(v, v.size(), item, false) != kItemNeverStarts;
}

std::optional<SentenceMarker> the_noun_marker(const WordView& v, std::size_t p) {
  const std::size_t n = v.size();
  if (p + 3 >= n || !follows(v, p + 1) || !follows(v, p + 2)) return std::nullopt;
  const std::string_view second = text_at(v, p + 1);
  SentenceMarker m;
  m.start = p;
  if (const auto ord = ordinal_word(second)) {
    m.kind = LineMarkerKind::TheNoun;
    m.number = ord->first;
  } else if (second == "next") {
    m.kind = LineMarkerKind::Sequence;
  } else if (second == "last" || second == "final") {
    m.kind = LineMarkerKind::Final;
  } else {
    return std::nullopt;
  }
  if (!in_word_list(kTheNouns, text_at(v, p + 2))) return std::nullopt;
  if (text_at(v, p + 3) == "was" || text_at(v, p + 3) == "were") return std::nullopt;
  for (std::size_t j = p + 3; j <= p + kTheNounReach && j < n && follows(v, j); ++j) {
    const std::string_view w = text_at(v, j);
    std::optional<std::size_t> item;
    if (w == "is") item = j + 1;
    if (in_word_list(kBeModals, w) && text_at(v, j + 1) == "be" && j + 1 <= p + kTheNounReach) item = j + 2;
    if (item) {
      m.item = *item;
      m.strong = true;
      const std::string_view first = text_at(v, *item);
      m.firm = in_word_list(kItemDeterminers, first) || in_word_list(kItemStartWords, first);
      return m;
    }
    if (!in_word_list(kTheNounVerbWords, w)) break;
  }
  m.item = p + 3;
  m.firm = true;
  m.strong = false;
  return m;
}

std::optional<SentenceMarker> marker_here(const WordView& v, std::size_t p, bool after_bare_one) {
  const std::string_view w = text_at(v, p);
  const bool boundary = run_boundary_before(v, p);
  auto not_marker_before = [](std::string_view x) { return in_word_list(kNotMarkerBefore, x); };
  SentenceMarker m;
  m.start = p;
  m.item = p + 1;

  if (w == "the") return the_noun_marker(v, p);
  if (in_word_list(kItemLabels, w) && follows(v, p + 1) && !right_after(v, p, not_marker_before)) {
    if (const auto num = small_number(text_at(v, p + 1))) {
      m.kind = LineMarkerKind::Label;
      m.number = *num;
      m.label = static_cast<std::uint8_t>(std::find(kItemLabels.begin(), kItemLabels.end(), w) - kItemLabels.begin());
      m.item = p + 2;
      m.strong = true;
      if (vetted(v, m.item)) return m;
    }
  }
  if (const auto ord = ordinal_word(w)) {
    if (right_after(v, p, not_marker_before)) return std::nullopt;
    if (w == "first" && follows(v, p + 1) && text_at(v, p + 1) == "of" && follows(v, p + 2) &&
        text_at(v, p + 2) == "all") {
      m.item = p + 3;
    } else if (w == "first" && follows(v, p + 1) && text_at(v, p + 1) == "off") {
      m.item = p + 2;
    }
    m.kind = LineMarkerKind::Ordinal;
    m.number = ord->first;
    m.strong = ord->second;
    if (!vetted(v, m.item)) return std::nullopt;
    return m;
  }
  std::optional<std::uint32_t> number = small_number(w);
  const bool two_after_one = after_bare_one && (w == "to" || w == "too" || number == 2u);
  if (!number && two_after_one) number = 2;
  if (number) {
    const bool digits = std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    const char32_t after = v.words[p].gap_after;
    const bool pointed = digits && (after == U'.' || after == U':' || after == U')');
    m.kind = LineMarkerKind::Bare;
    m.number = *number;
    m.strong = pointed;
    const bool restricted = right_after(v, p, [](std::string_view x) {
      return in_word_list(kNotMarkerBefore, x) || in_word_list(kNumberVerbs, x);
    });
    if (restricted) {
      const bool after_be = right_after(v, p, [](std::string_view x) { return x == "is" || x == "are"; }) &&
                            run_boundary_before(v, p + 1);
      if (!pointed && !after_be && !two_after_one) return std::nullopt;
    }
    if (!vetted(v, m.item)) return std::nullopt;
    return m;
  }
  if (w == "next" && boundary && !in_word_list(kListTimeWords, text_at(v, p + 1))) {
    m.kind = LineMarkerKind::Sequence;
    const std::string_view after = text_at(v, p + 1);
    if (follows(v, p + 1) && (after == "step" || after == "item" || after == "point")) m.item = p + 2;
    return m;
  }
  if (w == "then" && !right_after(v, p, [](std::string_view x) { return in_word_list(kNotThenAfter, x); })) {
    m.kind = LineMarkerKind::Sequence;
    return m;
  }
  if (w == "after" && follows(v, p + 1) && text_at(v, p + 1) == "that") {
    m.kind = LineMarkerKind::Sequence;
    m.item = p + 2;
    return m;
  }
  if ((w == "afterward" || w == "afterwards") && boundary) {
    m.kind = LineMarkerKind::Sequence;
    return m;
  }
  if (w == "last") {
    if (text_at(v, p + 1) == "but" && text_at(v, p + 2) == "not" && text_at(v, p + 3) == "least") {
      m.kind = LineMarkerKind::Final;
      m.item = p + 4;
      return m;
    }
    if (boundary && !in_word_list(kListTimeWords, text_at(v, p + 1))) {
      m.kind = LineMarkerKind::Final;
      return m;
    }
    return std::nullopt;
  }
  if (w == "lastly" || w == "finally") {
    if (right_after(v, p, [](std::string_view x) { return in_word_list(kNotFinalBefore, x); })) {
      return std::nullopt;
    }
    m.kind = LineMarkerKind::Final;
    m.strong = true;
    return m;
  }
  if (w == "bullet") {
    const std::string_view after = text_at(v, p + 1);
    if (follows(v, p + 1) && (after == "point" || after == "points")) m.item = p + 2;
    m.kind = LineMarkerKind::Bullet;
    m.strong = true;
    return m;
  }
  if ((w == "another" || w == "new") && follows(v, p + 1)) {
    const std::string_view after = text_at(v, p + 1);
    if (after == "item" || after == "point" || after == "bullet") {
      m.kind = LineMarkerKind::Bullet;
      m.item = p + 2;
      m.strong = true;
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<SentenceMarker> find_list_marker(const WordView& run, std::size_t p, bool after_bare_one) {
  if (p >= run.size()) return std::nullopt;
  const std::string_view w = text_at(run, p);
  if ((w == "or" || w == "and") && follows(run, p + 1)) {
    if (auto m = marker_here(run, p + 1, after_bare_one)) {
      m->start = p;
      return m;
    }
  }
  return marker_here(run, p, after_bare_one);
}

namespace {

WordView build_view(const DictationModel& m, std::span<const Piece> pieces,
                    std::span<const std::size_t> stretch) {
  WordView v;
  for (std::size_t segment = 0; segment < stretch.size(); ++segment) {
    const SentencePiece& piece = std::get<SentencePiece>(pieces[stretch[segment]]);
    for (std::size_t w = piece.first; w < piece.end; ++w) {
      const Gap& gap = m.gaps()[w];
      ViewWord word;
      word.text = m.words()[w].text;
      word.before = GapMarks{gap.sentence_break, gap.pause, gap.colon, gap.newline, gap.punctuation};
      word.segment = segment;
      word.piece = stretch[segment];
      word.word = w;
      const std::string_view after = m.gap_text(w + 1);
      word.gap_after = after.empty() ? 0 : decode_char(after, 0).ch;
      v.words.push_back(std::move(word));
    }
  }
  return v;
}

bool compatible(const SentenceMarker& first, const SentenceMarker& m) {
  const auto ordinal_like = [](LineMarkerKind k) { return k == LineMarkerKind::Ordinal || k == LineMarkerKind::TheNoun; };
  if (ordinal_like(first.kind) && ordinal_like(m.kind)) return true;
  if (first.kind == LineMarkerKind::Label) return m.kind == LineMarkerKind::Label && m.label == first.label;
  return first.kind == m.kind;
}

bool starts_group(const SentenceMarker& m) {
  return m.kind == LineMarkerKind::Bullet ||
         (m.number == 1 && (m.kind == LineMarkerKind::Ordinal || m.kind == LineMarkerKind::TheNoun ||
                            m.kind == LineMarkerKind::Bare || m.kind == LineMarkerKind::Label));
}

enum class Mode { Open, Numbered, Sequence, Bullet };

struct Group {
  std::vector<SentenceMarker> markers;
  Mode mode = Mode::Open;
};

Group grow_group(std::span<const SentenceMarker> markers, std::size_t first) {
  Group g;
  g.markers.push_back(markers[first]);
  if (markers[first].kind == LineMarkerKind::Bullet) g.mode = Mode::Bullet;
  std::size_t item = markers[first].item;
  for (std::size_t j = first + 1; j < markers.size(); ++j) {
    const SentenceMarker& m = markers[j];
    if (m.start <= item) continue;
    if (m.start > item + kGroupReach) break;
    const bool counts_on = compatible(g.markers[0], m) && m.number != 0 &&
                           m.number == g.markers.size() + 1;
    bool fits = false;
    switch (g.mode) {
      case Mode::Bullet: fits = m.kind == LineMarkerKind::Bullet; break;
      case Mode::Open:
        fits = counts_on || m.kind == LineMarkerKind::Sequence || m.kind == LineMarkerKind::Final;
        if (fits) g.mode = counts_on ? Mode::Numbered : Mode::Sequence;
        break;
      case Mode::Numbered: fits = counts_on || m.kind == LineMarkerKind::Final; break;
      case Mode::Sequence:
        fits = counts_on || m.kind == LineMarkerKind::Sequence || m.kind == LineMarkerKind::Final;
        break;
    }
    if (!fits) continue;
    g.markers.push_back(m);
    item = m.item;
    if (m.kind == LineMarkerKind::Final) break;
  }
  return g;
}

// Every lead-in of the view with the word it starts at, in order: looked for once, so that a text
// of many markers in one long piece is not searched again from its start for each of them.
using LeadIns = std::vector<std::pair<std::size_t, ListOpener>>;

LeadIns find_lead_ins(const WordView& v) {
  LeadIns out;
  for (std::size_t p = 0; p < v.size(); ++p) {
    if (const ListOpener lead = find_list_lead_in(v, p); lead.status != 2) out.emplace_back(p, lead);
  }
  return out;
}

// A lead-in ending at or before the first marker, in its piece or the piece before.
std::optional<ListOpener> lead_in_before(const WordView& v, const LeadIns& leads, const SentenceMarker& first) {
  const std::size_t segment = v.words[first.start].segment;
  std::size_t from = first.start;
  while (from > 0 && v.words[from - 1].segment + 1 >= segment) --from;
  auto it = std::lower_bound(leads.begin(), leads.end(), from, [](const auto& l, std::size_t p) { return l.first < p; });
  for (; it != leads.end() && it->first < first.start; ++it) {
    if (it->second.after_opener <= first.start) return it->second;
  }
  return std::nullopt;
}

bool within_one(std::size_t a, std::size_t b) { return (a > b ? a - b : b - a) <= 1; }

bool group_valid(const Group& g, const std::optional<ListOpener>& lead) {
  const std::size_t size = g.markers.size();
  if (size < 2) return false;
  if (!lead && !std::all_of(g.markers.begin(), g.markers.end(),
                            [](const SentenceMarker& m) { return m.firm; })) {
    return false;
  }
  const bool strong = g.markers[0].strong;
  switch (g.mode) {
    case Mode::Bullet: return true;
    case Mode::Numbered: return size >= 3 || lead || strong;
    case Mode::Sequence:
      if (strong) return size >= 3 || lead;
      return lead && (!lead->counted || within_one(size, lead->count));
    case Mode::Open: return false;
  }
  return false;
}

ItemRef ref_at(const WordView& v, std::size_t marker_pos, std::size_t item_pos) {
  const ViewWord& marker = v.words[marker_pos];
  // An item that starts past the marker's piece begins with the next piece.
  std::size_t item_word = marker.word + (item_pos - marker_pos);
  if (item_pos < v.size() && v.words[item_pos].segment == marker.segment) item_word = v.words[item_pos].word;
  return ItemRef{marker.piece, marker.word, item_word};
}

// A list after a lead-in in its sequence form: items at the next sequence or final markers.
std::vector<ItemRef> sequence_form(const WordView& v, std::span<const SentenceMarker> markers,
                                   const ListOpener& lead) {
  std::size_t q = lead.after_opener;
  while (q < v.size() && in_word_list(kLeadInSkips, text_at(v, q))) ++q;
  if (q >= v.size()) return {};
  const std::string_view first = text_at(v, q);
  if (!in_word_list(kItemDeterminers, first) && !in_word_list(kItemStartWords, first)) return {};
  std::vector<ItemRef> refs{ref_at(v, q, q)};
  std::size_t item = q;
  for (const SentenceMarker& m : markers) {
    if (m.start <= item) continue;
    if (m.start > item + kGroupReach) break;
    if (m.kind != LineMarkerKind::Sequence && m.kind != LineMarkerKind::Final) continue;
    refs.push_back(ref_at(v, m.start, m.item));
    item = m.item;
    if (m.kind == LineMarkerKind::Final) break;
  }
  if (refs.size() < 2 || (lead.counted && !within_one(refs.size(), lead.count))) return {};
  return refs;
}

// A counted lead-in followed by short items separated by pauses or "and"/"or" ("I need three
// things: milk, eggs and bread"); a following sentence continues it only when it is short and
// has no subject pronoun. The number of items must be the announced count.
std::vector<ItemRef> enumeration_form(const WordView& v, const ListOpener& lead) {
  const std::size_t start = lead.item_start;
  if (!lead.counted || lead.status != 1 || start >= v.size()) return {};
  std::vector<ItemRef> refs{ref_at(v, start, start)};
  std::size_t words = 0;
  for (std::size_t p = start; p < v.size(); ++p) {
    const ViewWord& word = v.words[p];
    if (p > start && word.segment != v.words[p - 1].segment) {
      std::size_t end = p;
      bool pronoun = false;
      while (end < v.size() && v.words[end].segment == word.segment) {
        pronoun = pronoun || in_word_list(kSentencePronouns, text_at(v, end));
        ++end;
      }
      if (end - p > kEnumerationSentenceWords || pronoun) break;
      refs.push_back(ref_at(v, p, p));
      words = 0;
    } else if (p > start && word.before.pause) {
      refs.push_back(ref_at(v, p, p));
      words = 0;
    }
    if (p > start && (word.text == "and" || word.text == "or")) {
      if (p + 1 >= v.size() || v.words[p + 1].segment != word.segment) return {};
      if (words == 0) refs.pop_back();  // ", and eggs": the connector opens the item
      refs.push_back(ref_at(v, p, p + 1));
      words = 0;
      continue;
    }
    if (++words > kEnumerationItemWords) return {};
  }
  if (refs.size() != lead.count) return {};
  return refs;
}

}  // namespace

std::expected<std::vector<SpokenList>, std::string> find_sentence_lists(
    const DictationModel& model, std::span<const Piece> pieces, std::span<const std::size_t> stretch) {
  const WordView v = build_view(model, pieces, stretch);
  std::vector<SpokenList> out;
  if (v.size() <= 3) return out;

  std::vector<SentenceMarker> markers;
  for (std::size_t p = 0; p < v.size();) {
    const bool after_one = !markers.empty() && markers.back().kind == LineMarkerKind::Bare &&
                           markers.back().number == 1 && markers.back().item < p + 1;
    if (auto m = find_list_marker(v, p, after_one)) {
      p = std::max(m->item, p + 1);
      markers.push_back(*m);
    } else {
      ++p;
    }
  }

  std::vector<std::pair<std::size_t, std::size_t>> covered;  // run ranges taken by lists
  const LeadIns leads = markers.empty() ? LeadIns() : find_lead_ins(v);
  std::size_t next_start = 0;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (markers[i].start < next_start || !starts_group(markers[i])) continue;
    const Group g = grow_group(markers, i);
    std::optional<ListOpener> lead;
    if (g.markers[0].start != 0) lead = lead_in_before(v, leads, g.markers[0]);
    if (!group_valid(g, lead)) continue;
    std::vector<ItemRef> refs;
    for (const SentenceMarker& m : g.markers) refs.push_back(ref_at(v, m.start, m.item));
    auto list = assemble_list(model, pieces, refs, g.mode == Mode::Bullet);
    if (!list) return std::unexpected(list.error());
    const std::size_t last_segment = v.words[g.markers.back().start].segment;
    next_start = g.markers.back().start;
    while (next_start < v.size() && v.words[next_start].segment == last_segment) ++next_start;
    covered.emplace_back(g.markers[0].start, next_start);
    if (*list) out.push_back(std::move(**list));
  }

  for (std::size_t p = 0; p < v.size(); ++p) {
    const bool inside = std::any_of(covered.begin(), covered.end(),
                                    [&](const auto& r) { return p >= r.first && p < r.second; });
    if (inside) continue;
    const ListOpener lead = find_list_lead_in(v, p);
    if (lead.status == 2) continue;
    std::vector<ItemRef> refs = sequence_form(v, markers, lead);
    if (refs.empty()) refs = enumeration_form(v, lead);
    if (refs.empty()) continue;
    auto list = assemble_list(model, pieces, refs, false);
    if (!list) return std::unexpected(list.error());
    if (!*list) continue;
    out.push_back(std::move(**list));
    std::size_t end = p;
    while (end < v.size() && v.words[end].piece <= out.back().last_piece) ++end;
    covered.emplace_back(p, end);
    p = end - 1;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SpokenList& a, const SpokenList& b) { return a.first_piece < b.first_piece; });
  return out;
}

}  // namespace vireth::text
