// The write and message requests.
#include "text/talk/write_requests.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/talk/word_helpers.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 43> kAfterWrite = {
    "a", "an", "me", "him", "her", "them", "us", "the", "my", "this", "that", "it", "something", "some", "back",
    "to", "up", "down", "his", "their", "our", "your", "two", "three", "short", "quick", "nice", "polite",
    "formal", "letter", "email", "note", "message", "reply", "thank", "thanks", "text", "post", "caption", "poem",
    "story", "list", "few"};

constexpr std::array<std::string_view, 102> kWritableThings = {
    "letter", "email", "e-mail", "mail", "post", "script", "note", "message", "essay", "poem", "story", "speech",
    "caption", "tweet", "bio", "biography", "reply", "response", "list", "outline", "proposal", "report",
    "paragraph", "toast", "invitation", "invite", "apology", "announcement", "memo", "summary", "article", "blog",
    "newsletter", "cv", "resume", "r\u00E9sum\u00E9", "profile", "description", "statement", "text", "dm",
    "thread", "song", "joke", "limerick", "haiku", "ad", "advert", "advertisement", "slogan", "tagline",
    "headline", "title", "intro", "introduction", "conclusion", "agenda", "plan", "review", "testimonial", "quote",
    "comment", "card", "greeting", "wish", "wishes", "eulogy", "sermon", "prayer", "pitch", "cover", "complaint",
    "request", "petition", "notice", "reminder", "paragraphs", "sentence", "sentences", "lines", "verse", "rap",
    "lyrics", "contract", "agreement", "policy", "minutes", "update", "recipe", "itinerary", "checklist",
    "questions", "answers", "faq", "tips", "steps", "guide", "tutorial", "proverb", "riddle", "rhyme", "quiz"};

constexpr std::array<std::string_view, 29> kWritingObjects = {
    "email", "e-mail", "mail", "message", "messages", "reply", "response", "text", "post", "caption",
    "comment", "note", "letter", "bio", "biography", "paragraph", "paragraphs", "tweet", "dm", "intro",
    "introduction", "invitation", "invite", "apology", "announcement", "memo", "update", "reminder", "rewrite"};

constexpr std::array<std::string_view, 89> kRelations = {
    "friend", "friends", "boss", "manager", "team", "mum", "mom", "mother", "dad", "father", "wife", "husband",
    "sister", "brother", "landlord", "landlady", "client", "clients", "colleague", "colleagues", "coworker",
    "coworkers", "teacher", "partner", "doctor", "group", "class", "family", "neighbour", "neighbor", "tenant",
    "tenants", "customer", "customers", "students", "staff", "supervisor", "assistant", "son", "daughter", "uncle",
    "aunt", "auntie", "cousin", "girlfriend", "boyfriend", "fiance", "fiancee", "hr", "lecturer", "pastor",
    "coach", "babe", "babes", "bestie", "crush", "guys", "everyone", "everybody", "receptionist", "plumber",
    "driver", "agent", "lawyer", "accountant", "secretary", "parents", "kids", "children", "nanny", "director",
    "ceo", "recruiter", "interviewer", "professor", "tutor", "roommate", "flatmate", "housemate", "guy", "lady",
    "man", "woman", "vendor", "supplier", "contractor", "mechanic", "dentist", "nurse"};

constexpr std::array<std::string_view, 14> kMessageNouns = {"dm", "msg", "mail", "text", "note", "email", "reply",
                                                            "e-mail", "letter", "invite", "update", "message",
                                                            "reminder", "invitation"};

constexpr std::array<std::string_view, 67> kMessageOpeners = {
    "i", "to", "im", "we", "my", "he", "if", "no", "hi", "i'm", "i'd", "the", "our", "she", "its", "how", "why",
    "not", "you", "his", "her", "all", "yes", "that", "i'll", "i've", "they", "it's", "when", "what", "good",
    "your", "well", "about", "we're", "we'll", "there", "where", "thank", "happy", "sorry", "lunch", "today",
    "their", "merry", "hello", "thanks", "saying", "asking", "you're", "dinner", "please", "there's", "whether",
    "telling", "tonight", "welcome", "congrats", "tomorrow", "goodnight", "everything", "good-night",
    "congratulations"};

constexpr std::array<std::string_view, 13> kQuestionWordsNoName = {
    "why", "how", "what", "whom", "when", "whats", "how's", "who's", "whose", "where", "which", "what's", "where's"};

constexpr std::array<std::string_view, 12> kRunTogetherWrites = {"ritea",  "ridea",  "ridish",  "rydish",
                                                                 "radish", "redish", "writea",  "righta",
                                                                 "reddish", "writish", "wrighta", "rightish"};

bool is(std::string_view w, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), w) != set.end();
}

bool holds_mark(std::string_view gap, std::string_view marks) { return gap.find_first_of(marks) != std::string_view::npos; }
bool holds_sentence_end(std::string_view gap) { return holds_mark(gap, "!.?"); }

// "write" and the text after token w, when the next word may follow "write".
std::optional<std::string> write_from(std::string_view text, std::span<const TalkToken> tokens, std::size_t w) {
  if (w + 1 >= tokens.size() || has_break(tokens[w + 1]) || !in_table(kAfterWrite, tokens[w + 1].word)) {
    return std::nullopt;
  }
  return "write" + std::string(text.substr(tokens[w].end));
}

// A capital (ASCII or any Unicode letter that lower-casing changes) where the word starts.
bool looks_like_name(std::string_view text, const TalkToken& token) {
  if (is(token.word, {"i", "i'm", "i'd", "i'll", "i've"}) || holds_sentence_end(token.before)) return false;
  const DecodedChar d = decode_char(text, token.start);
  if (d.ch >= U'A' && d.ch <= U'Z') return true;
  if (d.ch < 0x80 || !is_alphabetic(d.ch)) return false;
  const std::string_view first = text.substr(token.start, d.len);
  return lowercase_full(first) != first;
}

std::vector<TalkToken> without_name_forms(std::vector<TalkToken> tokens) {
  std::erase_if(tokens, [](const TalkToken& t) { return is_wake_word(t.word); });
  return tokens;
}

}  // namespace

bool has_writable_object(std::span<const TalkToken> tokens, std::size_t k) {
  for (std::size_t i = k; i < tokens.size() && i < k + 4; ++i) {
    if (in_table(kWritableThings, tokens[i].word) || is(tokens[i].word, {"text", "email", "e-mail"})) return true;
  }
  return false;
}

std::optional<std::string> is_write_request(std::string_view text) {
  const std::vector<TalkToken> tokens = tokenise(text);
  if (tokens.size() < 2 || has_break(tokens[1])) return std::nullopt;
  const std::string_view a = tokens[0].word;
  const std::string_view b = tokens[1].word;
  if (is(a, {"rite", "right", "wright"})) return write_from(text, tokens, 0);
  if (is(a, {"ride", "rate", "rides"}) && is(b, {"a", "an", "me"}) && has_writable_object(tokens, 1)) {
    return write_from(text, tokens, 0);
  }
  if (in_table(kRunTogetherWrites, a)) {
    if (!in_table(kAfterWrite, b) || !has_writable_object(tokens, 1)) return std::nullopt;
    return std::string("write") + (is(b, {"a", "an"}) ? "" : " a") + std::string(text.substr(tokens[0].end));
  }
  if (is(a, {"i", "we"}) && is(b, {"rite", "write", "right", "wright"})) return write_from(text, tokens, 1);
  if (a == "you" && in_table(kRequestOpeners, b) &&
      !is(b, {"go", "do", "say", "let", "get", "look", "take", "keep", "help", "speak", "please", "kindly"})) {
    return std::string(text.substr(tokens[1].start));
  }
  if (is(a, {"i", "he", "we", "she", "you"}) && is(b, {"red", "read", "rode", "rote", "ride", "wrote"}) &&
      has_writable_object(tokens, 2)) {
    return write_from(text, tokens, 1);
  }
  return std::nullopt;
}

std::optional<std::size_t> find_recipient(std::string_view text, std::span<const TalkToken> tokens, std::size_t n,
                                          std::size_t k) {
  if (k >= n || k >= tokens.size()) return std::nullopt;
  if (k > 0 && holds_sentence_end(tokens[k].before)) return std::nullopt;
  const auto word = [&](std::size_t i) { return i < n && i < tokens.size() ? std::string_view(tokens[i].word) : ""; };
  const auto name_at = [&](std::size_t i) { return i < n && i < tokens.size() && looks_like_name(text, tokens[i]); };
  const std::string_view w = tokens[k].word;
  if (is(w, {"a", "me", "us", "it", "you", "this", "that", "myself", "yourself"})) return std::nullopt;
  if (is(w, {"him", "her", "them", "mum", "mom", "dad", "everyone", "everybody"})) return k + 1;
  if (is(w, {"my", "your", "the", "our"})) {
    if (word(k + 1).empty()) return std::nullopt;
    if (in_table(kRelations, word(k + 1))) return name_at(k + 2) ? k + 3 : k + 2;
    if (in_table(kRelations, word(k + 2))) return name_at(k + 3) ? k + 4 : k + 3;
    return std::nullopt;
  }
  if (!name_at(k) || in_table(kCommandStarters, w) || in_table(kQuestionWordsNoName, w)) return std::nullopt;
  if (name_at(k + 1) && tokens[k + 1].before.find(',') == std::string::npos) return k + 2;
  return k + 1;
}

bool is_message_request(std::span<const std::string> words, std::string_view text) {
  const std::vector<TalkToken> tokens = without_name_forms(tokenise(text));
  const std::size_t n = words.size();
  if (n < 3 || tokens.size() != n) return false;
  const std::size_t i = n - strip_leading_fillers(words).size();
  const std::string_view v = words[i];
  const auto word = [&](std::size_t j) { return j < n ? std::string_view(words[j]) : std::string_view(); };
  const auto recipient = find_recipient(text, tokens, n, i + 1);
  const std::size_t e = recipient.value_or(n);
  if (is(v, {"dm", "msg", "sms", "text", "ping", "message", "whatsapp"})) return recipient && e < n;
  if (v == "let") return recipient && word(e) == "know" && e + 1 < n;
  if (is(v, {"tell", "warn", "remind", "inform", "notify", "update"})) {
    return recipient && e < n && in_table(kMessageOpeners, word(e));
  }
  if (v == "ask") {
    return recipient && is(word(e), {"to", "if", "why", "how", "for", "when", "what", "where", "whether"});
  }
  if (v == "thank") return recipient && word(e) == "for";
  if (is(v, {"reply", "write", "respond"})) {
    if (word(i + 1) != "to") return false;
    const auto to = find_recipient(text, tokens, n, i + 2);
    return to && *to < n;
  }
  if (is(v, {"send", "drop", "shoot"})) {
    if (recipient) {
      if (!is(word(e), {"a", "an", "the"})) return false;
      for (std::size_t j = e; j < n && j <= e + 3; ++j) {
        if (in_table(kMessageNouns, words[j])) return true;
      }
      return false;
    }
    if (!is(word(i + 1), {"a", "an", "my", "some", "quick"})) return false;
    for (std::size_t j = i + 1; j < n && j <= i + 4; ++j) {
      if (!in_table(kMessageNouns, words[j])) continue;
      return word(j + 1) == "to" && find_recipient(text, tokens, n, j + 2).has_value();
    }
    return false;
  }
  return false;
}

bool is_email_request(std::span<const std::string> words) {
  if (words.size() < 4 || !is(words[0], {"email", "e-mail"})) return false;
  if (is(words[1], {"it", "me", "this", "that", "these", "those", "address", "addresses"})) return false;
  for (std::size_t j = 2; j < words.size() && j < 8; ++j) {
    if (is(words[j], {"to", "and", "that", "with", "about", "saying", "asking", "telling", "letting", "thanking",
                      "inviting", "regarding", "reminding"})) {
      return true;
    }
  }
  return false;
}

bool is_compose_request(std::string_view text) {
  const std::string_view u = trim_white_space(strip_wake_word(text));
  const std::optional<std::string> rewritten = is_write_request(u);
  const std::string_view r = rewritten ? std::string_view(*rewritten) : u;
  std::vector<std::string> v = talk_words(r);
  std::erase_if(v, [](const std::string& w) { return is_wake_word(w); });
  if (is_message_request(v, r)) return true;
  const std::span<const std::string> w = strip_leading_fillers(v);
  if (is_email_request(w)) return true;
  for (std::size_t j = 0; j < w.size() && j < 9; ++j) {
    if (in_table(kWritingObjects, w[j])) return true;
  }
  return !w.empty() && is(w[0], {"reword", "rephrase", "rewrite"});
}

bool holds_translate_word(std::span<const std::string> words) {
  return std::find(words.begin(), words.end(), "translate") != words.end();
}

}  // namespace vireth::text::talk
