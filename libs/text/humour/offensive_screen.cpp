// The screen's group, person and culture word lists, the reviewed term and pattern lists read
// once, and the slur-or-stereotype test.
#include "text/humour/offensive_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/char_classes.h"
#include "text/humour/joke_requests.h"
#include "text/shape/matching.h"

namespace vireth::text::humour {
namespace {

constexpr std::string_view kScreenNeutralTerms[] = {
    "jesus", "allah", "muhammad", "mohammed", "quran", "koran", "bible", "torah", "inshallah", "mashallah",
    "buddha", "religion", "religions", "religious", "tribe", "tribes", "tribal", "tribalism", "racist", "racism"
};
constexpr std::string_view kScreenGroupNames[] = {
    "yoruba", "igbo", "ibo", "hausa", "fulani", "ijaw", "efik", "ibibio", "tiv", "kanuri", "urhobo", "itsekiri",
    "kikuyu", "luo", "luhya", "kalenjin", "kamba", "maasai", "masai", "zulu", "xhosa", "sotho", "tswana", "venda",
    "tsonga", "ndebele", "shona", "afrikaner", "boer", "ashanti", "asante", "ewe", "fante", "fanti", "akan",
    "dagomba", "tamil", "punjabi", "gujarati", "marwari", "bihari", "sindhi", "pathan", "madrasi", "igorot",
    "bisaya", "ilocano", "bedouin", "kurd", "druze", "berber", "amazigh", "arab", "asian", "jew", "jewish",
    "muslim", "moslem", "christian", "catholic", "protestant", "hindu", "sikh", "buddhist", "mormon", "atheist",
    "pentecostal", "evangelical", "pastor", "priest", "imam", "rabbi", "monk", "nun", "vicar", "bishop", "cleric",
    "mullah"
};
constexpr std::string_view kScreenPersonNouns[] = {
    "man", "men", "woman", "women", "guy", "guys", "girl", "girls", "boy", "boys", "lady", "ladies", "person",
    "persons", "folk", "folks", "husband", "husbands", "wife", "wives", "mother", "mothers", "father", "fathers",
    "mum", "mom", "dad", "aunty", "auntie", "uncle", "neighbour", "neighbor", "friend", "boss", "driver",
    "landlord", "student", "kid", "kids", "child", "children", "parent", "parents", "chap", "fellow", "dude",
    "bloke", "colleague", "trader", "businessman", "community", "families", "family", "people", "girlfriend",
    "boyfriend"
};
constexpr std::string_view kScreenCultureNouns[] = {
    "wedding", "weddings", "food", "dish", "dishes", "song", "songs", "music", "dance", "dances", "festival",
    "festivals", "word", "words", "name", "names", "language", "proverb", "proverbs", "greeting", "greetings",
    "film", "movie", "recipe", "market", "village", "city", "town", "state", "kingdom", "history", "culture",
    "tradition", "traditions", "new", "calendar", "cloth", "fabric", "attire", "outfit", "drum", "drums", "art",
    "poem", "poems", "saying", "sayings", "phrase", "coffee", "tea", "bread", "hospitality", "country",
    "countries", "world", "region", "league", "cup", "breakfast", "lunch", "dinner", "soup", "stew", "rice",
    "sweets", "dessert"
};
constexpr std::string_view kScreenDeterminers[] = {
    "a", "an", "no", "the", "one", "all", "any", "this", "that", "some", "every", "those", "these", "typical"
};

struct ScreenLists {
  std::vector<std::string> terms;     // each padded with one blank at each end
  std::vector<std::string> patterns;  // the same
};

const ScreenLists& screen_lists() {
  static const ScreenLists lists = [] {
    ScreenLists out;
    for (const std::string_view line : split_pieces(SCREEN_LISTS, "\n")) {
      const std::size_t tab = line.find('\t');
      if (line.empty() || line.front() == '#' || tab == std::string_view::npos) continue;
      const std::string entry = " " + std::string(line.substr(tab + 1)) + " ";
      if (line.substr(0, tab) == "term") out.terms.push_back(entry);
      if (line.substr(0, tab) == "pattern") out.patterns.push_back(entry);
    }
    return out;
  }();
  return lists;
}

template <std::size_t N>
bool screen_listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool word_is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_group_name(std::string_view word) { return screen_listed(kScreenGroupNames, word); }

}  // namespace

bool has_slur_or_stereotype(std::string_view text) {
  const std::vector<std::string> words = lower_words(text);
  if (words.empty()) return false;
  std::string padded = " ";
  for (const auto& w : words) padded += w + " ";
  const ScreenLists& lists = screen_lists();
  const auto holds = [&](const std::vector<std::string>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& e) { return padded.find(e) != std::string::npos; });
  };
  if (shape::contains_any_phrase(padded, kScreenNeutralTerms)) return true;
  if (holds(lists.terms) || holds(lists.patterns)) return true;

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view{};
    const std::string_view after = i + 2 < words.size() ? std::string_view(words[i + 2]) : std::string_view{};
    const std::string_view previous = i > 0 ? std::string_view(words[i - 1]) : std::string_view{};
    const bool next_is_negation = (next == "can" || next == "don") && after == "t";
    if (w == "deaf" && !(next == "ear" || next == "ears")) return true;
    if (w == "blind" && !word_is_one_of(next, {"date", "spot", "eye", "corner", "faith", "test", "tasting"}) &&
        previous != "turn")
      return true;
    if (word_is_one_of(w, {"dwarf", "dwarfs", "autism", "autistic", "disabled", "disability", "wheelchair", "stutter",
                           "stutters", "stuttering", "stammer", "stammering", "dyslexic", "dyslexia"}))
      return true;
    if (word_is_one_of(w, {"black", "white", "brown", "yellow"}) && screen_listed(kScreenPersonNouns, next)) return true;
    if (w == "people" && i > 0 &&
        !word_is_one_of(previous, {"of", "few", "the", "two", "some", "most", "many", "such", "more", "other", "these",
                                   "those", "young", "three", "hundred", "thousand"}) &&
        (word_is_one_of(next, {"are", "all", "never", "always", "cannot", "cant", "dont"}) || next_is_negation))
      return true;
    if (is_group_name(w)) {
      if (screen_listed(kScreenPersonNouns, next)) return true;
      if (word_is_one_of(next, {"be", "are", "won", "all", "will", "love", "hate", "cant", "dont", "never", "think",
                                "always", "cannot"}) ||
          next_is_negation)
        return true;
      if (screen_listed(kScreenDeterminers, previous) && !screen_listed(kScreenCultureNouns, next)) return true;
    }
    if (w.size() > 3 && w.ends_with('s') && !is_group_name(w)) {
      if (is_group_name(w.substr(0, w.size() - 1))) return true;
      if (w.size() > 4 && w.ends_with("es") && is_group_name(w.substr(0, w.size() - 2))) return true;
    }
  }
  return false;
}

}  // namespace vireth::text::humour
