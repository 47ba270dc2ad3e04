// The check of a subject line the language model proposed, and the clean-up that comes before
// it: the faults a candidate has, in a fixed order, the reasons given to the model on a retry,
// and the plain sentence-case subject made from a dressed-up one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::subject {

// The fault codes, as written in the log and the tests.
enum class SubjectFault : std::uint8_t {
  empty,
  placeholder,
  lost_detail,
  invented,
  too_short,
  too_many_words,
  too_long,
  spammy,
  all_caps,
  emoji,
  prefix,
  full_stop,
};

// "too_many_words" and the like.
std::string_view subject_fault_name(SubjectFault fault);

// Every fault of the candidate, in the check's order; empty when it passes. `extra_known` is a
// further text whose details the subject may repeat.
std::vector<SubjectFault> check_subject_line(std::string_view candidate, std::string_view request,
                                             std::string_view extra_known);

// Yields, one per call, the reason of the next fault that has one ("it was too long").
class SubjectFaultTexts {
 public:
  explicit SubjectFaultTexts(std::span<const SubjectFault> faults) : rest_(faults) {}
  std::optional<std::string_view> next();

 private:
  std::span<const SubjectFault> rest_;
};
inline SubjectFaultTexts subject_fault_text(std::span<const SubjectFault> faults) { return SubjectFaultTexts(faults); }

// The pieces of a text between characters that are not letters, digits or "'", empty ones kept.
std::vector<std::string> word_pieces(std::string_view text);

enum class SpellingStyle : std::uint8_t { british = 0, american = 1 };

struct SubjectContext {
  std::string_view request;  // the user's spoken request
  bool english = false;      // the e-mail is in English: sentence case applies
  SpellingStyle spelling = SpellingStyle::british;
};

// The candidate without emoji, quotes and marks around it, "Re:" and the like in front, full
// stops and "!" at the end, in sentence case that keeps the names the user said.
std::string clean_subject_line(const SubjectContext& context, std::string_view candidate);

}  // namespace vireth::text::subject
