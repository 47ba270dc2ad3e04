// Requests addressed to the assistant by its name, and the split of a dictation around them.
#include "text/talk/addressed.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/char_classes.h"
#include "text/talk/control_requests.h"
#include "text/talk/edit_matcher.h"
#include "text/talk/edit_services.h"
#include "text/talk/request_tests.h"
#include "text/talk/small_talk.h"
#include "text/talk/talk_parse.h"
#include "text/talk/talk_request.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

using Tokens = std::span<const TalkToken>;
using Phrase = std::initializer_list<std::string_view>;

constexpr std::array<std::string_view, 8> kNearGreetings = {"o", "ok", "hi", "yo", "hello", "okay", "hey", "oya"};
constexpr std::array<std::string_view, 11> kOpeningGreetings = {"8",    "a",    "he",   "ike",  "hay", "kay",
                                                                "eight", "take", "fake", "hike", "hate"};
constexpr std::array<std::string_view, 14> kHesitationWords = {"oh",   "no",    "ah",     "um",   "uh",
                                                               "er",   "ahh",   "erm",    "hmm",  "oops",
                                                               "wait", "sorry", "whoops", "actually"};
const Phrase kHesitationPairs[] = {{"i", "mean"}, {"my", "bad"}, {"hold", "on"}};
const Phrase kReplaceOpeners[] = {{"replaced"}, {"replays"}, {"be", "placed"}, {"we", "placed"},
                                  {"re", "place"}, {"re-place"}, {"the", "place"}, {"replace"}};
constexpr std::array<std::string_view, 87> kMentionWords = {
    "to", "told", "tell", "tells", "telling", "ask", "asked", "asks", "asking", "the", "a", "an", "with", "use",
    "using", "used", "uses", "in", "on", "for", "from", "about", "by", "of", "my", "our", "your", "his", "her",
    "their", "its", "love", "loves", "loved", "like", "likes", "liked", "try", "tried", "trying", "called", "named",
    "that", "than", "at", "into", "via", "through", "is", "was", "open", "opened", "install", "installed",
    "download", "downloaded", "bought", "buy", "get", "got", "new", "old", "this", "said", "says", "say", "thanks",
    "and", "or", "but", "built", "build", "made", "make", "recommend", "recommended", "prefer", "see", "saw", "pay",
    "paid", "rate", "review", "reviewed", "demoed", "mention", "mentioned"};
constexpr std::array<std::string_view, 23> kOpeningVerbs = {
    "copy", "read", "grab", "find", "show", "open", "stop", "list", "paste", "reply", "write", "draft", "bring",
    "check", "search", "extract", "explain", "compose", "rewrite", "summarize", "summarise", "translate",
    "proofread"};
constexpr std::array<std::string_view, 4> kPoliteVerbs = {"can", "could", "would", "will"};
constexpr std::array<std::string_view, 8> kClauseWords = {"as",    "who",   "whom",  "when",
                                                          "like",  "which", "whose", "where"};
constexpr std::array<std::string_view, 9> kMessageWords = {"say",  "ask",   "let",    "tell",  "that",
                                                           "about", "saying", "asking", "telling"};

constexpr std::size_t kLongestHesitationRun = 5;

bool is_one_word_name(std::string_view w) { return is_wake_word(w); }

// Whether a `before` text holds a break mark once its commas are taken out.
bool breaks_without_commas(std::string_view before) {
  std::string cut(before);
  std::erase(cut, ',');
  TalkToken probe;
  probe.before = std::move(cut);
  return has_break(probe);
}

bool pair_at(Tokens t, std::size_t p, const Phrase& pair) {
  auto it = pair.begin();
  return t[p].word == *it && t[p + 1].word == *(it + 1);
}

// Whether tokens b … s − 1 are all hesitation words (a pair tried first at each token).
bool hesitation_run(Tokens t, std::size_t b, std::size_t s) {
  std::size_t p = b;
  while (p < s) {
    if (p + 1 < s && std::any_of(std::begin(kHesitationPairs), std::end(kHesitationPairs),
                                 [&](const Phrase& pair) { return pair_at(t, p, pair); })) {
      p += 2;
    } else if (in_table(kHesitationWords, t[p].word)) {
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

bool marked_after_name(std::string_view before) {
  for (std::size_t i = 0; i < before.size();) {
    const DecodedChar d = decode_char(before, i);
    switch (d.ch) {
      case U'\n': case U'!': case U'.': case U',': case U':': case U'\u2013': case U'\u2014':
        return true;
      default:
        break;
    }
    i += d.len;
  }
  return false;
}

bool is_known_edit_verdict(const TalkRequest& v) { return v.kind == TalkKind::edit && !has_unrecognised_step(v); }

std::string_view trailing_marks_dropped(std::string_view s) {
  s = trim_white_space_end(s);
  while (!s.empty() && (s.back() == ',' || s.back() == '.' || s.back() == '!' || s.back() == ';')) s.remove_suffix(1);
  return s;
}

// "replays cat with dog" put back as "replace cat with dog" when the dictated text holds one of
// the two word runs.
std::string repaired_replace(std::string command, std::string_view dictated) {
  const std::vector<TalkToken> ct = tokenise(command);
  if (ct.size() < 2) return command;
  std::size_t opener = 0;
  bool single_replace = false;
  for (const Phrase& p : kReplaceOpeners) {
    if (p.size() <= opener || ct.size() <= p.size()) continue;
    if (std::equal(p.begin(), p.end(), ct.begin(), [](std::string_view a, const TalkToken& b) { return a == b.word; })) {
      opener = p.size();
      single_replace = p.size() == 1 && *p.begin() == "replace";
    }
  }
  if (opener == 0) return command;
  for (std::size_t w = opener + 1; w < ct.size(); ++w) {
    if (ct[w].word != "by" && ct[w].word != "with") continue;
    if (w + 1 >= ct.size() || single_replace) return command;
    const std::string x = command.substr(ct[opener].start, ct[w - 1].end - ct[opener].start);
    const std::string y(trailing_marks_dropped(std::string_view(command).substr(ct[w + 1].start)));
    if (contains_word_run(dictated, x) || contains_word_run(dictated, y)) return "replace " + x + " with " + y;
    return command;
  }
  return command;
}

// The message form: "Vireth to my landlord saying the heater is broken".
std::optional<std::string> message_form(std::string_view command) {
  std::size_t at = 0;
  while (at < command.size()) {
    const DecodedChar d = decode_char(command, at);
    if (is_alphabetic(d.ch) || is_numeric(d.ch)) break;
    at += d.len;
  }
  const std::string_view from = command.substr(at);
  const std::vector<TalkToken> t = tokenise(from);
  if (t.size() < 4 || t[0].word != "to") return std::nullopt;
  const auto after = find_recipient(from, t, t.size(), 1);
  if (!after || *after >= t.size()) return std::nullopt;
  for (std::size_t j = *after; j < t.size() && j < *after + 4; ++j) {
    if (in_table(kMessageWords, t[j].word)) return "write " + tidy_command_text(from);
  }
  return std::nullopt;
}

bool small_talk_before(std::string_view text) {
  const SmallTalkKind kind = small_talk_kind(text);
  return kind == SmallTalkKind::thanks || kind == SmallTalkKind::how_are_you || kind == SmallTalkKind::greeting;
}

bool upper_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return is_capital_start(decode_char(text, at).ch);
}

// Steps 4 to 11 for the name at token i (k tokens long).
std::optional<AddressedCommand> examine(std::string_view text, Tokens tokens, std::size_t i, std::size_t k) {
  std::size_t s = i;
  std::optional<std::size_t> cut;
  if (i >= 1 && in_table(kNearGreetings, tokens[i - 1].word) && !breaks_without_commas(tokens[i].before)) {
    s = i - 1;
  } else if (i == 1 && in_table(kOpeningGreetings, tokens[0].word) && !breaks_without_commas(tokens[1].before)) {
    cut = 0;
  }
  if (!cut) {
    cut = s;
    if (s >= 1) {
      const std::size_t lowest = s > kLongestHesitationRun ? s - kLongestHesitationRun : 0;
      for (std::size_t b = s - 1;; --b) {
        if (hesitation_run(tokens, b, s) && (b == 0 || has_break(tokens[b]))) cut = b;
        if (b == lowest) break;
      }
    }
  }
  const bool at_start = *cut == 0;
  const bool lead_marked = at_start || has_break(tokens[*cut]);

  const std::size_t c = i + k;
  if (c >= tokens.size()) return std::nullopt;
  std::string command(text.substr(tokens[c - 1].end));
  std::string dictated(trim_white_space_end(text.substr(0, tokens[*cut].start)));

  command = repaired_replace(std::move(command), dictated);
  const bool marked_after = marked_after_name(tokens[c].before);
  if (marked_after) {
    if (auto rewritten = is_write_request(command)) command = std::move(*rewritten);
  }

  const std::string_view w0 = tokens[c].word;
  bool addressed = false;
  if (lead_marked || *cut != i) {
    addressed = lead_marked;
  } else {
    addressed = !in_table(kMentionWords, tokens[i - 1].word) && in_table(edit_verbs(), w0) &&
                (marked_after || upper_at(text, tokens[c].start)) && looks_like_edit_command(command);
  }
  if (at_start && w0 == "to") {
    if (auto message = message_form(command)) return AddressedCommand{"", std::move(*message)};
  }
  if (!addressed) return std::nullopt;

  const std::vector<std::string> words = talk_words(command);
  if (words.empty()) return std::nullopt;
  const auto accepted = [&] { return AddressedCommand{std::move(dictated), tidy_command_text(command)}; };
  if (is_stop_request(words) || asks_for_last_answer(words)) return accepted();
  const std::string_view v = words[0];
  bool fallback = false;
  if (in_table(kRequestOpeners, v)) {
    fallback = lead_marked && marked_after;
    if (!fallback && at_start) fallback = in_table(kOpeningVerbs, v);
  }
  const bool asks = trim_white_space_end(command).ends_with('?');
  if (!marked_after) {
    if (const auto canonical = lookup_misheard_command(command)) {
      if (is_known_edit_verdict(match_edit_command(*canonical, false, false))) return accepted();
      return std::nullopt;
    }
    if (in_table(kAboutWords, v) || !in_table(kCommandStarters, v)) return std::nullopt;
  } else {
    const bool polite = in_table(kPoliteVerbs, v) && words.size() >= 2 && words[1] == "you";
    if (in_table(kAboutWords, v) && !asks && !polite) return std::nullopt;
  }
  if (is_one_word_name(v)) return std::nullopt;
  if (!asks && in_table(kClauseWords, v)) return std::nullopt;
  if (marked_after && is_labelled_question(command, false)) return accepted();
  // With the fallback every verdict accepts: the matcher need not run.
  if (fallback) return accepted();
  TalkRequest verdict = match_edit_command(command, false, true);
  if ((verdict.kind == TalkKind::dictation || verdict.kind == TalkKind::unclear) && marked_after) {
    if (const auto alike = phonetic_alike(command)) verdict = match_edit_command(*alike, false, false);
  }
  if (verdict.kind == TalkKind::dictation || verdict.kind == TalkKind::unclear) return std::nullopt;
  return accepted();
}

// Step 13: "What can Vireth do?", "Who made Vireth?".
std::optional<AddressedCommand> question_about_assistant(std::string_view text, Tokens tokens) {
  if (!trim_white_space_end(text).ends_with('?') || tokens.size() < 2 || tokens.size() > 7) return std::nullopt;
  std::optional<std::string_view> tail;
  const std::string_view last = tokens.back().word;
  if (last == "work" || last == "for" || last == "do") tail = last;
  const std::size_t e = tail ? tokens.size() - 2 : tokens.size() - 1;
  std::size_t name_start = 0;
  if (is_one_word_name(tokens[e].word)) {
    name_start = e;
  } else if (e >= 1 && is_wake_pair(tokens[e - 1].word, tokens[e].word)) {
    name_start = e - 1;
  } else {
    return std::nullopt;
  }
  if (name_start == 0) return std::nullopt;
  std::vector<std::string_view> q;
  for (std::size_t j = 0; j < name_start; ++j) q.push_back(tokens[j].word);
  if (q.size() >= 2 && q.back().size() > 1 && q.back().ends_with("'s")) q.pop_back();
  const auto is_q = [&](std::string_view a, std::string_view b) { return q[0] == a && q[1] == b; };
  bool fits = false;
  if (q.size() == 1) {
    fits = (q[0] == "whats" || q[0] == "who's" || q[0] == "what's") && (!tail || *tail == "for");
  } else if (q.size() == 2) {
    fits = ((is_q("who", "is") || is_q("what", "is")) && (!tail || *tail == "for")) ||
           (is_q("how", "does") && tail == "work") || ((is_q("what", "can") || is_q("what", "does")) && tail == "do") ||
           (q[0] == "who" && !tail &&
            (q[1] == "created" || q[1] == "built" || q[1] == "makes" || q[1] == "made" || q[1] == "owns"));
  }
  if (!fits) return std::nullopt;
  std::string command;
  for (const std::string_view w : q) {
    command += w;
    command += ' ';
  }
  command += "Vireth";
  if (tail) {
    command += ' ';
    command += *tail;
  }
  command += '?';
  return AddressedCommand{"", std::move(command)};
}

// A sentence ends after "\n", "!", "." or "?" followed by the end or ASCII white space.
std::vector<std::string_view> spoken_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  const auto keep = [&](std::string_view s) {
    s = trim_white_space(s);
    if (!s.empty()) out.push_back(s);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != '\n' && ch != '!' && ch != '.' && ch != '?') continue;
    const bool ends = i + 1 == text.size() || std::string_view("\t\n\f\r ").find(text[i + 1]) != std::string_view::npos;
    if (!ends) continue;
    keep(text.substr(from, i + 1 - from));
    from = i + 1;
  }
  keep(text.substr(from));
  return out;
}

std::string space_joined(std::span<const std::string_view> pieces) {
  std::string out;
  for (const std::string_view p : pieces) {
    if (!out.empty()) out.push_back(' ');
    out += p;
  }
  return out;
}

bool ends_with_final_mark(std::string_view s) {
  return s.ends_with('.') || s.ends_with('!') || s.ends_with('?') || s.ends_with("\u2026");
}

std::optional<AddressedCommand> parse_addressed(std::string_view text, bool opening_only) {
  const MatchScope scope;
  const std::vector<TalkToken> tokens = tokenise(text);
  if (tokens.empty()) return std::nullopt;
  const std::size_t n = tokens.size();
  if (n >= 2 && wake_word_at(tokens, n - 1) == 1) {
    const std::string_view before = text.substr(0, tokens[n - 1].start);
    if (small_talk_before(before)) return AddressedCommand{"", tidy_command_text(before)};
  } else if (n >= 3 && wake_word_at(tokens, n - 2) == 2) {
    const std::string_view before = text.substr(0, tokens[n - 2].start);
    if (small_talk_before(before)) return AddressedCommand{"", tidy_command_text(before)};
  }
  for (std::size_t i = 0; i < n;) {
    // A name later than this cannot start the address: its greeting and hesitation run reach
    // back at most this far.
    if (opening_only && i > kLongestHesitationRun + 1) return std::nullopt;
    const std::size_t k = wake_word_at(tokens, i);
    if (k == 0) {
      ++i;
      continue;
    }
    if (i > 0 && wake_word_at(tokens, i - 1) != 0) {
      i += k;
      continue;
    }
    if (auto found = examine(text, tokens, i, k)) return found;
    i += k;
  }
  return question_about_assistant(text, tokens);
}

}  // namespace

std::optional<AddressedCommand> parse_addressed_command(std::string_view text) { return parse_addressed(text, false); }

std::optional<AddressedCommand> parse_opening_address(std::string_view text) {
  std::optional<AddressedCommand> a = parse_addressed(text, true);
  if (a && !a->dictated.empty()) return std::nullopt;
  return a;
}

AddressedSplit find_addressed_command(std::string_view text) {
  const MatchScope scope;
  const std::optional<AddressedCommand> a = parse_addressed_command(text);
  if (!a || is_blank(a->command)) return NoRequest{};
  if (!is_blank(a->dictated)) {
    const TalkRequest v = parse_talk_request(a->command, TalkParseOptions{});
    switch (v.kind) {
      case TalkKind::write: case TalkKind::ask: case TalkKind::small_talk: case TalkKind::read_aloud:
      case TalkKind::show_last_answer: case TalkKind::stop_speaking:
        return DictatedThenRequest{std::string(trim_white_space_end(a->dictated)), a->command};
      default:
        return NoRequest{};
    }
  }
  const auto [command, following] = addressed_command_tail(a->command);
  if (following.empty() || !looks_like_edit_command(command)) return WholeRequest{a->command};
  if (trim_white_space_end(a->command).ends_with('?')) return WholeRequest{a->command};
  return NoRequest{};
}

std::pair<std::string, std::string> addressed_command_tail(std::string_view text) {
  const MatchScope scope;
  std::vector<std::string_view> sentences = spoken_sentences(text);
  if (sentences.size() < 2) return {tidy_command_text(text), ""};
  std::size_t k = 1;
  while (k < sentences.size() && looks_like_edit_command(sentences[k])) ++k;
  std::vector<std::string_view> following(sentences.begin() + static_cast<std::ptrdiff_t>(k), sentences.end());
  if (!following.empty() && small_talk_kind(following.back()) == SmallTalkKind::thanks) following.pop_back();
  std::string rest = space_joined(following);
  if (!rest.empty() && !ends_with_final_mark(rest)) rest.push_back('.');
  return {tidy_command_text(space_joined(std::span(sentences).first(k))), std::move(rest)};
}

}  // namespace vireth::text::talk
