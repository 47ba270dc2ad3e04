// The street address recogniser: a line that starts with a house number or marker and names a
// street, with up to three following lines that carry the town, postcode or country.
#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/ascii_chars.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 32> kStreetWords = {
    "street", "st",      "road",   "rd",      "avenue",  "ave",    "close",   "crescent",   "cres",    "lane", "ln",
    "way",    "drive",   "dr",     "boulevard", "blvd",  "court",  "ct",      "place",      "pl",      "terrace",
    "square", "sq",      "highway", "hwy",    "parkway", "estate", "expressway", "street,", "row",     "mews", "gardens"};
constexpr std::array<std::string_view, 10> kAbbreviations = {"plot", "cres", "ave", "p.o", "blk", "st", "rd", "no", "dr", "po"};
constexpr std::array<std::string_view, 25> kPlaceWords = {
    "lagos",  "abuja",         "ibadan", "port harcourt", "kano",  "enugu", "nigeria", "london", "uk",
    "united kingdom", "usa",   "united states", "ghana",  "accra", "kenya", "nairobi", "canada", "state",
    "fct",    "city",          "lekki",  "ikeja",         "victoria island", "england", "south africa"};
constexpr std::size_t kStreetReach = 7;
constexpr std::size_t kContinuationLines = 3;
constexpr std::size_t kContinuationWords = 8;

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool is_street_word(std::string_view word) {
  std::string n = normalise_word(word);
  while (n.ends_with(',')) n.pop_back();
  return std::ranges::find(kStreetWords, n) != kStreetWords.end();
}

bool numeric_house_word(std::string_view normalised) {
  if (normalised.empty() || normalised.size() >= 8 || !is_ascii_digit(normalised[0])) return false;
  std::string_view rest = normalised;
  while (!rest.empty() && ((rest.back() >= 'a' && rest.back() <= 'z') || ascii_upper(rest.back()))) rest.remove_suffix(1);
  return std::ranges::all_of(rest, [](char c) { return is_ascii_digit(c) || c == '-' || c == '/'; });
}

bool name_word(std::string_view word) {
  if (!word.empty() && std::ranges::all_of(word, [](char c) { return is_ascii_digit(c) || c == ','; })) return true;
  return begins_with_capital(word);
}

// Where the street name begins for a start at word t, or none when word t starts no address.
bool starts_address(const std::vector<SpannedWord>& w, std::size_t t) {
  const std::string m = normalise_word(w[t].text);
  if ((m == "po" || m == "p.o" || m == "p.o.") && t + 1 < w.size() && normalise_word(w[t + 1].text) == "box") return true;
  std::size_t s = 0;
  if (m == "no" || m == "blk" || m == "plot" || m == "flat" || m == "house" || m == "suite" || m == "block") s = t + 2;
  else if (numeric_house_word(m)) s = t + 1;
  else return false;
  for (std::size_t u = s; u < t + kStreetReach && u < w.size(); ++u) {
    if (u <= s || !is_street_word(w[u].text) || !begins_with_capital(w[u].text)) continue;
    bool names = true;
    for (std::size_t k = s; k < u; ++k) names = names && name_word(w[k].text);
    if (names) return true;
  }
  return false;
}

std::string_view cut_at_sentence_end(std::string_view s) {
  for (std::size_t p = 1; p < s.size(); ++p) {
    if (s[p] != '.' || p + 2 >= s.size() || s[p + 1] != ' ' || !ascii_upper(s[p + 2]) || s.size() - p - 1 < 2) continue;
    const std::string_view before = s.substr(0, p);
    const std::size_t blank = before.rfind(' ');
    const std::string last = lowercase_full(blank == std::string_view::npos ? before : before.substr(blank + 1));
    if (std::ranges::find(kAbbreviations, last) != kAbbreviations.end()) continue;
    return s.substr(0, p);
  }
  return s;
}

std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t p = 0; p <= line.size(); ++p) {
    const bool edge = p == line.size() || line[p] == ',' || line[p] == ' ' || line[p] == '\t';
    if (edge && start != std::string_view::npos) tokens.push_back(line.substr(start, p - start));
    if (edge) start = std::string_view::npos;
    else if (start == std::string_view::npos) start = p;
  }
  return tokens;
}

bool british_postcode(const std::vector<std::string_view>& tokens) {
  for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
    const auto a = tokens[k];
    const auto b = tokens[k + 1];
    const bool first = a.size() >= 2 && a.size() <= 4 && ascii_upper(a[0]) && std::ranges::any_of(a, is_ascii_digit) &&
                       std::ranges::all_of(a, [](char c) { return ascii_upper(c) || is_ascii_digit(c); });
    const bool second = b.size() == 3 && is_ascii_digit(b[0]) && ascii_upper(b[1]) && ascii_upper(b[2]);
    if (first && second) return true;
  }
  return false;
}

bool postal_number(const std::vector<std::string_view>& tokens) {
  return std::ranges::any_of(tokens, [](std::string_view t) {
    const std::string_view head = t.substr(0, t.find('-'));
    return (head.size() == 5 || head.size() == 6) && std::ranges::all_of(head, is_ascii_digit);
  });
}

bool continues_address(std::string_view line) {
  line = trim_white_space(line);
  if (line.empty() || words_with_spans(line).size() >= kContinuationWords) return false;
  const auto tokens = tokens_of(line);
  if (british_postcode(tokens) || postal_number(tokens)) return true;
  const std::string lower = lowercase_full(line);
  return std::ranges::any_of(kPlaceWords, [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

std::string_view trim_commas(std::string_view s, bool stops) {
  while (!s.empty() && (s.back() == ',' || (stops && s.back() == '.'))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> find_addresses(std::string_view text) {
  const auto lines = item_lines(text);
  std::vector<std::string> out;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    const auto w = words_with_spans(line);
    for (std::size_t t = 0; t < w.size(); ++t) {
      if (!starts_address(w, t)) continue;
      std::string address(cut_at_sentence_end(trim_white_space(line.substr(w[t].start))));
      std::size_t next = li + 1;
      while (next < lines.size() && next <= li + kContinuationLines && continues_address(lines[next])) {
        std::string_view more = trim_white_space(lines[next]);
        while (more.ends_with('.')) more.remove_suffix(1);
        address = std::string(trim_commas(address, false)) + ", " + std::string(more);
        ++next;
      }
      out.emplace_back(trim_commas(address, true));
      li = next - 1;
      break;
    }
  }
  return out;
}

}  // namespace vireth::text::extract
