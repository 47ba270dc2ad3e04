// Facts that change: the kind of changing fact a question asks for, the caveat an answer on such
// a topic carries, the date sentence of the prompts, and the office a Write request names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vireth::text::dated {

enum class ChangingFactKind : std::uint8_t {
  OfficeHolder = 0,
  RecordOrWinner = 1,
  Recent = 2,
  PriceOrRate = 3,
  Population = 4,
  LawOrTax = 5,
  LiveTopic = 6,
  NotChanging = 7,
};

inline constexpr std::string_view DATED_CAVEAT = "This may be out of date. Please check a current source.";
inline constexpr std::string_view NO_VERIFIED_ANSWER = "I don't have a verified answer for that.";

// The kind of changing fact the question asks for. `live_topic` tells whether a short plain
// question names a live topic (news, weather, scores); without it no question is a LiveTopic
// one by that last test.
ChangingFactKind asks_changing_fact(std::string_view question, bool (*live_topic)(std::string_view) = nullptr);

// The folded past markers ("was", "former", "in the past" …) and present markers ("now",
// "currently", "this year" …), each tested as a whole phrase on the padded fold of a question.
std::span<const std::string_view> past_words();
std::span<const std::string_view> now_words();

// The answer with the caveat after a blank line, unless it already carries one.
std::string add_dated_caveat(std::string_view answer);

// ASCII digits with an optional leading "+" whose value fits in 32 bits; nothing otherwise.
std::optional<std::uint32_t> unsigned_decimal(std::string_view text);

// "Today's date is 7 March 2026." for "2026-03-07"; empty when the text is not such a date.
std::string format_date_words(std::string_view ymd);

struct OfficeInRequest {
  std::string office;       // "prime minister"
  std::string placeholder;  // "[Prime Minister's name]"
  bool operator==(const OfficeInRequest&) const = default;
};
// The office a request names; nothing when it names none or speaks only of the past.
std::optional<OfficeInRequest> office_in_request(std::string_view request);

}  // namespace vireth::text::dated
