// The reply clean-ups (see the header).
#include "assistant/write/reply_cleanups.h"

#include <algorithm>
#include <array>

#include "assistant/command/plain_text.h"
#include "assistant/write/write_request.h"
#include "core/strings/strings.h"
#include "models/llm_client/stream_helpers.h"
#include "core/logging/log.h"
#include "text/ascii_chars.h"
#include "text/email_parts.h"
#include "text/register_helpers.h"
#include "text/source_evidence.h"
#include "text/utf8_chars.h"

namespace vireth::command::write {
namespace {

constexpr std::array<std::string_view, 42> kPromisePhrases = {
    "i will check", "i'll check", "i will confirm", "i'll confirm", "i will get back", "i'll get back",
    "i will look into", "i'll look into", "i will let you know", "i'll let you know", "i will follow up",
    "i'll follow up", "i will find out", "i'll find out", "i will think about", "i'll think about",
    "i will consider", "i'll consider", "i will review", "i'll review", "i will be in touch", "i'll be in touch",
    "will get back to you", "let you know", "get back to you", "look into it", "look into this", "check on",
    "check about", "i will register", "i'll register", "i will sign up", "i'll sign up", "i'd be happy to",
    "i would be happy to", "i will send", "i'll send", "i will try", "i'll try", "i will keep you posted",
    "i'll keep you posted", "circle back"};

constexpr std::size_t kMaxGreetingChars = 60;

// Lower case, with the curly apostrophe read as the straight one.
std::string compare_form(std::string_view text) {
  std::string lower = text::lowercase_full(text);
  for (auto at = lower.find("\u2019"); at != std::string::npos; at = lower.find("\u2019", at + 1)) lower.replace(at, 3, "'");
  return lower;
}

std::vector<std::string> content_word_list(std::string_view lower) {
  std::vector<std::string> words;
  for (const auto w : text::content_words(lower)) words.emplace_back(w);
  return words;
}

bool listed(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Greeting lines, sign-off lines and lines of two words or fewer are never cut.
bool frame_line(std::string_view line) { return text::leading_greeting(line) || text::find_sign_off(line); }

std::string single_spaced(std::string_view line) {
  std::string out;
  for (const char c : line) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string reply_greeting_line(const std::optional<std::string>& sender_first_name) {
  if (!sender_first_name || strings::trim(*sender_first_name).empty()) return "Hi,";
  return "Hi " + std::string(strings::trim(*sender_first_name)) + ",";
}

std::string put_reply_greeting(std::string_view body, std::string_view greeting) {
  auto lines = split_lines(body);
  if (!lines.empty() && text::ascii_lower(trim_blanks(lines.front())).starts_with("subject:")) {
    std::size_t drop = 1;
    while (drop < lines.size() && trim_blanks(lines[drop]).empty()) ++drop;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !trim_blanks(l).empty(); });
  if (first != lines.end() && text::leading_greeting(*first) &&
      text::to_scalars(trim_blanks(*first)).size() <= kMaxGreetingChars) {
    *first = std::string(greeting);
  } else {
    lines.insert(lines.begin(), {std::string(greeting), std::string()});
  }
  return trim_blanks(join_lines(lines));
}

ReplyTrim drop_unasked_sentences(std::string_view body, std::string_view request,
                                 const std::vector<std::string>& open_questions) {
  const std::string asked = compare_form(request);
  const auto asked_words = content_word_list(asked);
  std::vector<std::vector<std::string>> question_words;
  for (const auto& q : open_questions) question_words.push_back(content_word_list(compare_form(q)));

  auto unasked = [&](std::string_view sentence) {
    const std::string s = compare_form(sentence);
    for (const auto phrase : kPromisePhrases)
      if (s.find(phrase) != std::string::npos && asked.find(phrase) == std::string::npos) return true;
    std::vector<std::string> outside;
    for (auto& w : content_word_list(s))
      if (!listed(asked_words, w) && !listed(outside, w)) outside.push_back(std::move(w));
    return std::any_of(question_words.begin(), question_words.end(), [&](const std::vector<std::string>& q) {
      return std::count_if(outside.begin(), outside.end(), [&](const std::string& w) { return listed(q, w); }) >= 2;
    });
  };

  ReplyTrim trim;
  std::vector<std::string> lines = split_lines(body);
  for (auto& line : lines) {
    if (frame_line(line) || text::white_space_word_count(line) <= 2) continue;
    std::vector<std::string> kept;
    for (const auto sentence : text::cut_sentences(line)) {
      const auto piece = trim_blanks(sentence);
      if (piece.empty()) continue;
      if (unasked(piece)) {
        ++trim.dropped;
      } else {
        kept.push_back(piece);
      }
    }
    line = join(kept, " ");
  }
  for (auto& line : lines) line = single_spaced(line);
  trim.text = collapse_breaks(join_lines(lines));
  const auto body_lines = split_lines(trim.text);
  trim.no_body = std::none_of(body_lines.begin(), body_lines.end(), [](const std::string& l) {
    return !frame_line(l) && text::white_space_word_count(l) > 2;
  });
  if (trim.no_body) trim.text = std::string(body);
  return trim;
}

TidiedReply tidy_reply(std::string_view body, std::string_view request, const std::optional<text::ReplyContext>& context,
                       AppKind target) {
  const auto& party = context ? context->other_party : std::nullopt;
  std::string text(body);
  if (target == AppKind::Email || text::opens_like_email(text))
    text = put_reply_greeting(text, reply_greeting_line(party ? std::optional(party->first_name) : std::nullopt));
  const std::vector<std::string> none;
  const auto& questions = context ? context->open_asks : none;
  auto trim = drop_unasked_sentences(text, request, questions);
  VIRETH_INFO(kLogTarget, "Reply: sender {}, {} questions left open, {} sentences dropped", party ? "shown" : "none",
              questions.size(), trim.dropped);
  return {std::move(trim.text), trim.no_body};
}

}  // namespace vireth::command::write
