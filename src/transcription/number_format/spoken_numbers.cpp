// Spoken numbers as digits: tokens, the runs the number-word parser finds, which runs are
// written as digits and in which form (money, per cent, scales, ordinals).
#include "transcription/number_format/spoken_numbers.h"

#include <algorithm>
#include <array>
#include <optional>

#include "transcription/number_format/number_words.h"
#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::number_format {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::array<std::string_view, 8> kNeverNumberParts = {
    "lakh", "crore", "million", "billion", "trillion", "millionth", "billionth", "trillionth"};
constexpr std::array<std::string_view, 7> kScaleWords = {"lakh",    "lakhs",   "crore",   "crores",
                                                         "million", "billion", "trillion"};
constexpr std::array<std::string_view, 24> kNamedCurrencies = {
    "yen",     "cedi",     "rand",   "yuan",    "peso",    "birr",    "baht",   "pound",
    "rupee",   "cedis",    "pesos",  "riyal",   "franc",   "pounds",  "rupees", "dirham",
    "riyals",  "francs",   "kwacha", "rupiah",  "dirhams", "ringgit", "shilling", "shillings"};
constexpr std::array<std::string_view, 4> kWordRunStarts = {"hundred", "thousand", "hundredth", "thousandth"};

std::optional<std::string_view> currency_symbol(std::string_view lower) {
  if (lower == "dollar" || lower == "dollars") return "$";
  if (lower == "euro" || lower == "euros") return "€";
  if (lower == "naira") return "₦";
  return std::nullopt;
}

bool is_currency_word(std::string_view lower) {
  return currency_symbol(lower) || text::in_word_list(kNamedCurrencies, lower);
}

bool is_capitalised_word(std::string_view word) {
  if (word.empty()) return false;
  bool first = true;
  for (std::size_t i = 0; i < word.size();) {
    const auto d = text::decode_char(word, i);
    if (first && !text::is_upper_letter(d.ch)) return false;
    if (!text::is_letter(d.ch)) return false;
    first = false;
    i += d.len;
  }
  return true;
}

bool is_ascii_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return text::is_ascii_digit(static_cast<unsigned char>(c)); });
}

// The first token at or after `from` that is not blank; kNone when there is none.
std::size_t next_non_blank(const std::vector<NumberToken>& tokens, std::size_t from) {
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (!tokens[i].blank) return i;
  }
  return kNone;
}

std::size_t previous_non_blank(const std::vector<NumberToken>& tokens, std::size_t before) {
  for (std::size_t i = before; i-- > 0;) {
    if (!tokens[i].blank) return i;
  }
  return kNone;
}

std::vector<NumberToken> cut_tokens(std::string_view text) {
  std::vector<NumberToken> tokens;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    const bool word_char = text::is_alphanumeric(d.ch) || (in_word && (d.ch == U'\'' || d.ch == U'-'));
    if (i > start && word_char != in_word) {
      tokens.push_back({text.substr(start, i - start), {}, false, !in_word && text::is_blank(text.substr(start, i - start))});
      start = i;
    }
    in_word = word_char;
    i += d.len;
  }
  if (start < text.size()) tokens.push_back({text.substr(start), {}, false, !in_word && text::is_blank(text.substr(start))});
  return tokens;
}

void mark_number_parts(std::vector<NumberToken>& tokens) {
  for (auto& t : tokens) {
    const bool ascii = std::all_of(t.text.begin(), t.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    t.lower = ascii ? text::ascii_lower(t.text) : text::lowercase_full(t.text);
    t.not_a_number_part = text::in_word_list(kNeverNumberParts, t.lower) || t.lower.ends_with('s');
  }
  auto nearest = [&](std::size_t i, int step) -> const NumberToken* {
    for (std::size_t j = i; step < 0 ? j-- > 0 : ++j < tokens.size();) {
      if (!is_ascii_blank(tokens[j].text)) return &tokens[j];
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].lower != "o") continue;
    const NumberToken* before = nearest(i, -1);
    const NumberToken* after = nearest(i, 1);
    const bool near_number = (before && NumberWordParser::starts_number(before->lower)) ||
                             (after && NumberWordParser::starts_number(after->lower));
    tokens[i].not_a_number_part = !near_number;
  }
}

std::vector<NumberRun> find_runs(const std::vector<NumberToken>& tokens) {
  std::vector<NumberRun> runs;
  NumberWordParser parser;
  bool decimal = false;
  auto close = [&] {
    if (auto run = parser.close()) runs.push_back(std::move(*run));
    decimal = false;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t.blank || t.text == "-") continue;
    if (t.not_a_number_part) {
      close();
      continue;
    }
    const Offer first = decimal ? parser.offer_decimal_digit(t.lower, i) : parser.offer(t.lower, i);
    if (first != Offer::Rejected) continue;
    if (!decimal && t.lower == "point" && parser.takes_decimals()) {
      parser.start_decimals();
      decimal = true;
      continue;
    }
    if (parser.in_run()) {
      close();
      parser.offer(t.lower, i);
    }
  }
  close();
  return runs;
}

enum class Kind { None, SymbolCurrency, NamedCurrency, Percent };

// How one run is written: the tokens [start, end) give way to `replacement`.
struct Rewrite {
  std::size_t start;
  std::size_t end;
  std::string replacement;
};

struct Context {
  Kind kind = Kind::None;
  std::size_t scale = kNone;     // the scale word after the run
  std::size_t last = kNone;      // the currency or percent word that the rewrite takes with it
};

Context cardinal_context(const std::vector<NumberToken>& tokens, const NumberRun& run) {
  Context ctx;
  std::size_t from = run.end;
  const std::size_t after = next_non_blank(tokens, run.end);
  if (after != kNone && text::in_word_list(kScaleWords, tokens[after].lower)) {
    ctx.scale = after;
    from = after + 1;
  }
  const std::size_t c = next_non_blank(tokens, from);
  if (c == kNone) return ctx;
  const auto& lower = tokens[c].lower;
  if (currency_symbol(lower)) return {Kind::SymbolCurrency, ctx.scale, c};
  if (text::in_word_list(kNamedCurrencies, lower)) return {Kind::NamedCurrency, ctx.scale, c};
  if (is_capitalised_word(tokens[c].text)) {
    std::size_t d = next_non_blank(tokens, c + 1);
    for (int capitalised = 1; d != kNone; ++capitalised) {
      if (is_currency_word(tokens[d].lower)) return {Kind::NamedCurrency, ctx.scale, d};
      if (capitalised == 2 || !is_capitalised_word(tokens[d].text)) break;
      d = next_non_blank(tokens, d + 1);
    }
  }
  if (ctx.scale == kNone) {
    if (lower == "percent") return {Kind::Percent, kNone, c};
    if (lower == "per") {
      const std::size_t cent = next_non_blank(tokens, c + 1);
      if (cent != kNone && tokens[cent].lower == "cent") return {Kind::Percent, kNone, cent};
    }
  }
  return ctx;
}

std::optional<Rewrite> decide(const std::vector<NumberToken>& tokens, const NumberRun& run, bool marked) {
  if (marked) return std::nullopt;
  if (text::in_word_list(kWordRunStarts, tokens[run.start].lower)) return std::nullopt;
  if (run.digits.size() > 1 && run.digits.starts_with('0') && !run.digits.starts_with("0.")) return std::nullopt;
  const std::size_t before = previous_non_blank(tokens, run.start);
  const std::size_t after = next_non_blank(tokens, run.end);
  if ((before != kNone && has_ascii_digit(tokens[before].text)) ||
      (after != kNone && has_ascii_digit(tokens[after].text))) {
    return std::nullopt;
  }
  const Context ctx = run.ordinal ? Context{} : cardinal_context(tokens, run);
  const bool strong = ctx.kind == Kind::Percent || ctx.kind == Kind::SymbolCurrency || ctx.scale != kNone;
  if (!run.ordinal) {
    if (run.digits.size() == 1 && !strong) return std::nullopt;
  } else if (run.value < 10) {
    if (!strong) return std::nullopt;
  } else if (tokens[run.end - 1].lower.ends_with("second")) {
    if (before == kNone || tokens[before].text != "the") return std::nullopt;
  }
  switch (ctx.kind) {
    case Kind::SymbolCurrency: {
      std::string out = std::string(*currency_symbol(tokens[ctx.last].lower)) + group_thousands(run.digits, 4);
      if (ctx.scale != kNone) {
        for (std::size_t i = run.end; i <= ctx.scale; ++i) out += tokens[i].text;
      }
      return Rewrite{run.start, ctx.last + 1, std::move(out)};
    }
    case Kind::NamedCurrency: return Rewrite{run.start, run.end, group_thousands(run.digits, 4)};
    case Kind::Percent: return Rewrite{run.start, ctx.last + 1, group_thousands(run.digits, 5) + "%"};
    case Kind::None: break;
  }
  return Rewrite{run.start, run.end, group_thousands(run.digits, 5)};
}

}  // namespace

std::vector<NumberToken> number_tokens(std::string_view text) {
  auto tokens = cut_tokens(text);
  mark_number_parts(tokens);
  return tokens;
}

std::string group_thousands(std::string_view digits, std::size_t minimum) {
  std::size_t lead = 0;
  while (lead < digits.size() && text::is_ascii_digit(static_cast<unsigned char>(digits[lead]))) ++lead;
  if (lead < minimum || lead == 0) return std::string(digits);
  std::string out;
  out.reserve(digits.size() + lead / 3);
  for (std::size_t i = 0; i < lead; ++i) {
    if (i > 0 && (lead - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out += digits.substr(lead);
  return out;
}

std::string format_numbers_as_digits(std::string_view text) {
  if (text.empty()) return std::string(text);
  const auto tokens = number_tokens(text);
  const auto runs = find_runs(tokens);
  if (runs.empty()) return std::string(text);

  std::vector<bool> marked(runs.size(), false);
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    bool blank_between = true;
    for (std::size_t i = runs[r].end; i < runs[r + 1].start && blank_between; ++i) {
      blank_between = tokens[i].blank;
    }
    if (blank_between) marked[r] = marked[r + 1] = true;
  }

  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;  // the first token not yet written
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].start < next) continue;  // taken by the rewrite of an earlier run
    const auto rewrite = decide(tokens, runs[r], marked[r]);
    if (!rewrite) continue;
    for (; next < rewrite->start; ++next) out += tokens[next].text;
    out += rewrite->replacement;
    next = rewrite->end;
  }
  for (; next < tokens.size(); ++next) out += tokens[next].text;
  return out;
}

}  // namespace vireth::number_format
