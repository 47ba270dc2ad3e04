// Pushback decided locally (see the header).
#include "assistant/ask/pushback.h"

#include <cctype>

#include "assistant/answer_card/ask_card.h"
#include "core/logging/log.h"
#include "text/evaluate/evaluate.h"
#include "text/fold/match_fold.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kAnsweredPrefixChars = 80;
constexpr std::size_t kAnsweredPrefixLeast = 30;

enum class Stance { Agree, Disagree, Undecided };

std::string stance_reply(std::string_view opener, std::string_view text) {
  return std::string(opener) + " " + std::string(text);
}

std::string lower_with_apostrophes(std::string_view text) {
  const std::string lower = text::lowercase_full(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const std::string_view rest = std::string_view(lower).substr(i);
    if (rest.starts_with("\u2018") || rest.starts_with("\u2019")) {
      out += '\'';
      i += 3;
    } else {
      out += lower[i++];
    }
  }
  return out;
}

bool holds_a_claim(const std::string& text, const EstablishedEntry& entry) {
  for (const auto& claim : entry.wrong_claims)
    if (!claim.empty() && text.find(text::lowercase_full(claim)) != std::string::npos) return true;
  return false;
}

Stance key_points_stance(std::string_view last_answer, const EstablishedEntry& entry) {
  const std::string folded = text::fold::fold_for_match(last_answer);
  const std::string padded = " " + lower_with_apostrophes(last_answer) + " ";
  for (const auto& group : entry.key_points) {
    bool met = false;
    for (const auto& word : group) {
      const auto trimmed = text::trim_white_space(word);
      met = met || text::fold::mentions_word(folded, trimmed) ||
            (!word.empty() && padded.find(text::lowercase_full(word)) != std::string::npos);
    }
    if (!met) return Stance::Disagree;
  }
  return holds_a_claim(padded, entry) ? Stance::Disagree : Stance::Agree;
}

Stance library_stance(const PushbackSources& s, const llm_client::ConversationTurn& last, const EstablishedEntry& entry) {
  if (holds_a_claim(text::lowercase_full(last.answer), entry)) return Stance::Disagree;
  const auto said = s.verdict_is_negative ? s.verdict_is_negative(last.answer) : std::nullopt;
  const auto known = s.verdict_is_negative ? s.verdict_is_negative(entry.answer) : std::nullopt;
  if (said && known && *said != *known) return Stance::Disagree;
  if (said && known && entry.key_points.empty()) return Stance::Agree;
  if (entry.key_points.empty()) return Stance::Undecided;
  return key_points_stance(last.answer, entry);
}

std::string digits_only(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

// The digits of the last number in a result line ("6 × 7 = 42" gives "42", "1,250 + 750 = 2,000"
// gives "2000"): the value the answer must hold, not the figures of the question worked out.
std::string last_number_digits(std::string_view value) {
  const auto last = value.find_last_of("0123456789");
  if (last == std::string_view::npos) return "";
  std::size_t start = last;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(value[start - 1])) || value[start - 1] == ',' ||
                       value[start - 1] == '.'))
    --start;
  return digits_only(value.substr(start, last + 1 - start));
}

}  // namespace

std::optional<std::string> decide_pushback_locally(const PushbackSources& s, const llm_client::ConversationTurn& last) {
  for (const auto& entry : s.established) {
    const auto prefix = first_chars(entry.answer, kAnsweredPrefixChars);
    if (prefix.size() >= kAnsweredPrefixLeast && last.answer.find(prefix) != std::string::npos) {
      VIRETH_INFO(kAskLogTarget, "Ask: pushback decided by the entry that answered");
      return stance_reply(kStandBy, text::trim_white_space(entry.answer));
    }
  }
  if (s.matches) {
    const auto found = s.matches(last.question);
    if (found.size() == 1 && !found[0].weak && found[0].entry < s.established.size()) {
      const auto& entry = s.established[found[0].entry];
      const auto stance = library_stance(s, last, entry);
      if (stance != Stance::Undecided) {
        VIRETH_INFO(kAskLogTarget, "Ask: pushback decided by the library");
        std::string text(text::trim_white_space(entry.answer));
        if (stance == Stance::Disagree) return stance_reply(kTakeBack, text);
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return stance_reply(kStandBy, text);
      }
    }
  }
  if (const auto evaluated = text::evaluate::evaluate_locally(last.question, s.unix_seconds, s.offset_minutes)) {
    VIRETH_INFO(kAskLogTarget, "Ask: pushback decided by the calculator");
    const std::string value = evaluated->answer;
    const std::string digits = last_number_digits(value);
    if (!digits.empty() && digits_only(last.answer).find(digits) != std::string::npos)
      return std::string(kStandBy) + " It's worked out exactly: " + value + ".";
    return std::string(kTakeBack) + " Worked out exactly: " + value + ".";
  }
  if (s.dated_fact) {
    if (auto dated = s.dated_fact(last.question)) {
      VIRETH_INFO(kAskLogTarget, "Ask: pushback decided by the dated facts");
      return stance_reply(kStandBy, text::trim_white_space(*dated));
    }
  }
  return std::nullopt;
}

}  // namespace vireth::command::ask
