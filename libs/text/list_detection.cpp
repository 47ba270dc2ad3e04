// Spoken-list decisions over a WordView: list openers, item starts and unbroken runs.
#include "text/list_detection.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/fold.h"
#include "text/spoken_lists.h"

namespace vireth::text {
namespace {

// Nouns that name the things of a list; "priorities", "points", "goals" and "items" occur twice.
constexpr std::array<std::string_view, 55> kListNouns = {
    "things", "items", "steps", "points", "tasks", "reasons", "ideas", "questions", "options",
    "goals", "priorities", "rules", "tips", "ingredients", "errands", "jobs", "chores", "changes",
    "issues", "problems", "updates", "reminders", "lessons", "ways", "parts", "stages", "actions",
    "requirements", "features", "benefits", "topics", "stops", "places", "groceries", "documents",
    "decisions", "risks", "agenda", "suggestions", "takeaways", "priorities", "concerns", "points",
    "names", "books", "gifts", "dishes", "courses", "subjects", "goals", "objectives",
    "deliverables", "items", "bullets", "notes"};

// Adjectives allowed between a number and its noun.
constexpr std::array<std::string_view, 23> kCountAdjectives = {
    "big", "key", "new", "top", "main", "more", "easy", "good", "quick", "small", "other", "major",
    "basic", "great", "short", "simple", "little", "things", "specific", "separate", "important",
    "different", "essential"};

// Words before a list noun that let it open a list mid-sentence.
constexpr std::array<std::string_view, 15> kOpenerDeterminers = {
    "my", "the", "our", "few", "key", "are", "some", "your", "main", "this", "here", "these",
    "today's", "following", "tomorrow's"};

// Words that never start an item.
constexpr std::array<std::string_view, 61> kNeverItemStart = {
    "of", "or", "and", "to", "by", "than", "time", "times", "class", "place", "hand", "party",
    "thing", "things", "day", "days", "is", "was", "are", "were", "half", "quarter", "person",
    "people", "other", "off", "up", "after", "before", "on", "in", "at", "for", "with", "more",
    "less", "hundred", "thousand", "million", "percent", "o'clock", "pm", "am", "point", "minute",
    "minutes", "hour", "hours", "week", "weeks", "year", "years", "month", "months", "dollar",
    "dollars", "naira", "pound", "pounds", "euro", "euros"};

// Verbs after which a colon opens a list ("I need: …").
constexpr std::array<std::string_view, 9> kColonVerbs = {
    "buy", "get", "need", "needs", "want", "pack", "bring", "include", "includes"};

// Words that open a list wherever they stand.
constexpr std::array<std::string_view, 5> kAlwaysOpeners = {"agenda", "checklist", "groceries",
                                                            "following", "ingredients"};

constexpr std::size_t kItemSearchReach = 9;

// The word continues the run of the word before it: same segment, no mark in the gap.
bool continues_run(const WordView& v, std::size_t p) {
  return p > 0 && p < v.size() && v.words[p].segment == v.words[p - 1].segment &&
         !v.words[p].before.any_mark;
}

// Step 5: the opener phrase ends before s; where do its items begin?
ListOpener items_after(const WordView& v, std::size_t s, std::uint8_t count) {
  ListOpener o;
  o.after_opener = s;
  o.counted = count != 0 ? 1 : 0;
  o.count = count;
  const std::size_t n = v.size();
  const std::string_view w = word_text(v, s);
  if (s < n && continues_run(v, s) &&
      (w == "is" || w == "are" || w == "include" || w == "includes")) {
    o.item_start = s + 1;
    o.status = s + 1 < n ? 1 : 0;
    return o;
  }
  for (std::size_t pos = s;; ++pos) {
    if (pos >= n || pos >= s + kItemSearchReach) {
      o.item_start = pos;
      o.status = 0;
      return o;
    }
    if (!continues_run(v, pos)) {
      o.item_start = pos;
      o.status = 1;
      return o;
    }
  }
}

// Step 3: a list noun (after at most one allowed adjective) after a number word.
ListOpener noun_after_number(const WordView& v, std::size_t q, std::uint8_t count) {
  const std::size_t n = v.size();
  if (q >= n) return {};
  if (continues_run(v, q) && in_word_list(kCountAdjectives, word_text(v, q)) &&
      !in_word_list(kListNouns, word_text(v, q))) {
    ++q;
    if (q >= n) return {};
  }
  if (continues_run(v, q) && in_word_list(kListNouns, word_text(v, q))) return items_after(v, q + 1, count);
  return {};
}

// Step 4: a list noun on its own.
ListOpener list_noun(const WordView& v, std::size_t p) {
  const std::string_view w = word_text(v, p);
  if (!in_word_list(kListNouns, w)) return {};
  if (w == "things" && word_text(v, p + 1) == "to" && is_unbroken_run(v, p, 3)) {
    return items_after(v, p + 3, 0);
  }
  if (p != 0 && continues_run(v, p)) {
    if (in_word_list(kOpenerDeterminers, word_text(v, p - 1))) return items_after(v, p + 1, 0);
    return {};
  }
  if (p + 1 < v.size()) return items_after(v, p + 1, 0);
  return {};
}

// "here is …", "here are …" or "here's …" at the start of a run.
ListOpener here_lead_in(const WordView& v, std::size_t p) {
  if (!starts_word_run(v, p) || p >= v.size()) return {};
  const std::string_view w = word_text(v, p);
  std::size_t s = p + 1;
  if (w == "here" && continues_run(v, p + 1) &&
      (word_text(v, p + 1) == "is" || word_text(v, p + 1) == "are")) {
    s = p + 2;
  } else if (w != "here's") {
    return {};
  }
  for (std::size_t q = s; q < v.size() && continues_run(v, q); ++q) {
    if (const ListOpener inner = find_list_opener(v, q); inner.status != 2) return inner;
  }
  ListOpener o = items_after(v, s, 0);
  if (o.status != 1) return {};
  o.after_opener = o.item_start;  // the phrase runs to the end of its run
  return o;
}

}  // namespace

std::string_view word_text(const WordView& view, std::size_t p) {
  return p < view.size() ? std::string_view(view.words[p].text) : std::string_view();
}

bool starts_word_run(const WordView& view, std::size_t p) {
  return p == 0 || p >= view.size() || !continues_run(view, p);
}

bool is_unbroken_run(const WordView& view, std::size_t a, std::size_t k) {
  if (a + k > view.size()) return false;
  for (std::size_t i = a + 1; i < a + k; ++i) {
    if (!continues_run(view, i)) return false;
  }
  return true;
}

std::uint8_t classify_item_word(const WordView& view, std::size_t limit, std::size_t p,
                                bool be_check) {
  if (p >= limit) return kItemNeverStarts;
  const std::string_view w = word_text(view, p);
  if (in_word_list(kNeverItemStart, w)) return kItemNeverStarts;
  if (starts_word_run(view, p)) return kItemMayStart;
  if (in_word_list(kItemDeterminers, w) || in_word_list(kItemStartWords, w)) return kItemMayStart;
  if (!be_check) return kItemContinues;
  if (p + 1 >= view.size()) return kItemMayStart;
  const std::string_view next = word_text(view, p + 1);
  if (next == "is" || next == "was" || next == "are" || next == "were") return kItemContinues;
  return kItemMayStart;
}

ListOpener find_list_opener(const WordView& view, std::size_t p) {
  const std::string_view w = word_text(view, p);
  if (const std::optional<std::uint32_t> number = small_number(w); number && *number >= 2) {
    return noun_after_number(view, p + 1, static_cast<std::uint8_t>(*number));
  }
  if (w == "few" || w == "several") return noun_after_number(view, p + 1, 0);
  if (w == "couple") return noun_after_number(view, word_text(view, p + 1) == "of" ? p + 2 : p + 1, 0);
  if (in_word_list(kColonVerbs, w)) {
    if (p + 1 < view.size() && view.words[p + 1].before.colon) return items_after(view, p + 1, 0);
    return list_noun(view, p);
  }
  if (w == "list") {
    if (p != 0 && starts_word_run(view, p)) return {};
    return items_after(view, p + 1, 0);
  }
  if (in_word_list(kAlwaysOpeners, w)) return items_after(view, p + 1, 0);
  if (w == "follows" && p != 0 && word_text(view, p - 1) == "as") return items_after(view, p + 1, 0);
  return list_noun(view, p);
}

ListOpener find_list_lead_in(const WordView& view, std::size_t p) {
  if (const ListOpener opener = find_list_opener(view, p); opener.status != 2) return opener;
  return here_lead_in(view, p);
}

}  // namespace vireth::text
