// The search phrase tables, the query clean-up, and the tests behind the web-search offer: live
// events, named products and businesses, and answers that sound unsure.
#include "text/search/web_search.h"

#include <algorithm>
#include <vector>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/dated/dated_facts.h"
#include "text/fold/match_fold.h"
#include "text/pushback/pushback.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::search {
namespace {

constexpr std::string_view kSearchRequestPrefixes[] = {
    "vireth,", "vireth", "hey vireth,", "hey,", "hey", "ok,", "ok", "okay,", "please", "can you", "could you",
    "would you", "look up", "search for", "search the web for", "search", "google", "tell me", "find me",
    "find out", "i want to know", "do you know", "for me"
};
constexpr std::string_view kSearchPhrases[] = {
    "look up", "look it up", "search for", "search the web", "search online", "google", "find online",
    "check online", "on the internet", "on the web", "online for", "find me"
};
constexpr std::string_view kSearchThanks[] = {
    "thank you", "thanks", "thank u", "thx", "cheers"
};
constexpr std::string_view kSearchUpcoming[] = {
    "next", "upcoming"
};
constexpr std::string_view kSearchEventWords[] = {
    "match", "game", "fixture", "race", "fight", "election", "concert", "show", "episode"
};
constexpr std::string_view kSearchLivePhrases[] = {
    "weather in", "weather today", "weather tomorrow", "weather like", "weather this", "the weather for",
    "forecast", "will it rain", "rain today", "rain tomorrow", "temperature today", "news", "headlines",
    "the score", "final score", "live score", "match result", "match results", "fixture", "fixtures", "next match",
    "next game", "schedule", "kick off", "kickoff", "who won the", "game yesterday", "match yesterday",
    "match last night", "game last night", "today", "tonight", "this week", "right now", "currently", "current",
    "latest", "newest", "new model", "release date", "come out", "comes out", "opening hours", "open today",
    "open now", "closing time", "close today", "what time does", "near me", "nearest", "traffic", "closed today",
    "registration open", "registration dates", "deadline", "this year", "exchange rate", "rate today", "price of",
    "how much is a", "how much is the", "how much does a", "how much does the", "cost of", "fuel price",
    "petrol price"
};
constexpr std::string_view kSearchUnsure[] = {
    "i'm not sure", "im not sure", "i am not sure", "not certain", "i don't know", "i dont know", "i do not know",
    "i don't have", "i do not have", "i can't check", "i cannot check", "i can't confirm", "i cannot confirm",
    "i couldn't find", "i'm not able to", "may have changed", "might have changed", "may be out of date",
    "as of my last update", "check the latest", "check online", "check an official", "worth checking",
    "no reliable answer", "don't have a reliable answer"
};
constexpr std::string_view kSearchPlainCapitals[] = {
    "I", "I'm", "I've", "I'll", "I'd", "Vireth", "OK", "Ok", "AI", "UK", "US", "USA", "EU", "UN", "January",
    "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December",
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "English", "God"
};
constexpr std::string_view kSearchLocalBusiness[] = {
    "close", "closes", "closing", "open", "opens", "address", "located", "phone number", "contact", "branch",
    "near me"
};
constexpr std::string_view kSearchProductPhrases[] = {
    "any good", "worth buying", "reviews", "review of", "good phone", "good laptop"
};
constexpr std::string_view kSearchCodeEndings[] = {
    "am", "pm", "st", "nd", "rd", "th", "kg", "km"
};

using K = shape::AskTask;
constexpr K kNoSearchKinds[] = {K::word,  K::maths, K::writing, K::long_writing, K::rewrite,
                                K::summary, K::translate, K::joke, K::names, K::brainstorm,
                                K::plan,  K::chat,  K::support, K::game};

bool practical_kind(K kind) { return kind == K::howto || kind == K::advice || kind == K::coding; }

std::string replace_phrase(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string cleaned_query(std::string_view request) {
  const std::string_view text = trim_white_space(request);
  const std::string lower = ascii_lower(text);
  for (std::string_view prefix : kSearchRequestPrefixes) {
    if (!lower.starts_with(prefix) || lower.size() == prefix.size()) continue;
    const char after = lower[prefix.size()];
    if (after != ',' && after != ' ') continue;
    std::size_t rest = prefix.size();
    while (rest < text.size() && (text[rest] == ',' || text[rest] == ' ')) ++rest;
    return cleaned_query(text.substr(rest));
  }
  std::string_view cut = text;
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '!' || cut.back() == '.' || cut.back() == '?'))
    cut.remove_suffix(1);
  if (const auto at = cut.find(" please"); at != std::string_view::npos) cut = cut.substr(0, at);
  if (const auto at = cut.find(" for me"); at != std::string_view::npos) cut = cut.substr(0, at);
  std::string out;
  for (std::string_view word : shape::split_words(cut)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::string web_search_query(std::string_view request) { return cleaned_query(request); }

bool mentions_any_of(std::span<const std::string_view> phrases, std::string_view folded) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) {
    return fold::mentions_word(folded, trim_white_space(fold::fold_for_match(phrase)));
  });
}

bool asks_about_live_event(std::string_view folded) {
  if (mentions_any_of(kSearchUpcoming, folded) && mentions_any_of(kSearchEventWords, folded)) return true;
  return mentions_any_of(kSearchLivePhrases, folded);
}

bool names_specific_thing(std::string_view question, std::string_view folded) {
  std::vector<std::string_view> words;
  for (std::string_view word : shape::split_words(question)) {
    word = trim_outside(word, is_letter_or_digit);
    words.push_back(word);
  }
  bool name = false;
  for (std::size_t i = 1; i < words.size() && !name; ++i) {
    const std::string_view w = words[i];
    if (w.empty() || !is_upper_letter(decode_char(w, 0).ch)) continue;
    name = std::find(std::begin(kSearchPlainCapitals), std::end(kSearchPlainCapitals), w) ==
           std::end(kSearchPlainCapitals);
  }
  const bool code = std::any_of(words.begin(), words.end(), [](std::string_view w) {
    if (w.size() < 2 || std::none_of(w.begin(), w.end(), ascii_digit) || std::none_of(w.begin(), w.end(), ascii_letter))
      return false;
    return std::none_of(std::begin(kSearchCodeEndings), std::end(kSearchCodeEndings),
                        [&](std::string_view ending) { return w.ends_with(ending); });
  });
  const bool product = mentions_any_of(kSearchProductPhrases, folded);
  const bool local_or_product = product || mentions_any_of(kSearchLocalBusiness, folded);
  const bool who = folded.starts_with(" who is ") || folded.starts_with(" whos ");
  if (name && local_or_product) return true;
  if (code) return name || product;
  if (name && who) return shape::split_words(folded).size() <= 6;
  return false;
}

bool answer_sounds_unsure(std::string_view answer) {
  return mentions_any_of(kSearchUnsure, fold::fold_for_match(answer));
}

bool should_offer_web_search(std::string_view question, std::string_view answer, shape::AskTask kind) {
  std::string folded = fold::fold_for_match(question);
  folded = replace_phrase(std::move(folded), " credit scores ", " credit rating ");
  folded = replace_phrase(std::move(folded), " credit score ", " credit rating ");
  if (pushback::is_pushback(question)) return false;
  if (mentions_any_of(kSearchPhrases, folded)) return true;
  if (folded.size() >= 8 && folded.starts_with(" search ")) return true;
  if (std::find(std::begin(kNoSearchKinds), std::end(kNoSearchKinds), kind) != std::end(kNoSearchKinds)) return false;
  if (mentions_any_of(kSearchThanks, folded) && shape::split_words(folded).size() <= 5) return false;
  if (dated::asks_changing_fact(question) != dated::ChangingFactKind::NotChanging &&
      folded.find(" credit rating ") == std::string::npos)
    return true;
  if (!practical_kind(kind) && asks_about_live_event(folded)) return true;
  if (names_specific_thing(question, folded)) return true;
  if (practical_kind(kind)) return false;
  return answer_sounds_unsure(answer);
}

}  // namespace vireth::text::search
