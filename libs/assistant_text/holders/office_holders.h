// The office-holders table (who holds an office now, since when, and the date each row was last
// confirmed) for countries, companies, sports titles, religions and other bodies: its rows and
// parser, the lookups over the rows, the dated answer sentences, and the question test that
// answers "who is the president of …" from the table. Pure functions; the table is read-only once
// parsed and safe to share between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::holders {

struct HolderRow {
  std::string kind;                  // "country", "company", "title", "religion" or "body"
  std::string name;                  // as answers write it; rows of one name belong together
  std::vector<std::string> aliases;  // folded
  std::string role;                  // "hos" / "hog" for countries; "award" / "champion" for titles
  std::string label;                 // "president", "CEO", or a "~{h} …" template
  std::string holder;                // never empty
  std::string since;
  std::string note;
  std::string extra;
  std::string as_of;  // YYYY-MM-DD
  bool operator==(const HolderRow&) const = default;
};
using RowRefs = std::vector<std::reference_wrapper<const HolderRow>>;

// The rows of the tab-separated file text, in file order; lines that do not fit are skipped.
std::vector<HolderRow> parse_office_holders(std::string_view text);
// The raw alias column as folded, trimmed, non-empty aliases.
std::vector<std::string> alias_entries(std::string_view column);

// The name of the row of that kind (or of either kind) whose alias the folded question mentions;
// the longest alias wins, the first met among equally long ones.
std::optional<std::string> find_place_row(std::span<const HolderRow> rows, std::string_view folded_question,
                                          std::string_view kind, std::string_view other_kind = {});
RowRefs rows_named(std::span<const HolderRow> rows, std::string_view name);
bool mentions_any(std::string_view folded, std::span<const std::string_view> phrases);
bool label_mentions_any(std::string_view text, std::span<const std::string_view> phrases);
RowRefs presidential_rows(const RowRefs& rows);
RowRefs premier_rows(const RowRefs& rows);
RowRefs monarch_rows(const RowRefs& rows);

struct CalendarDate {
  std::int64_t year = 0;
  int month = 1;
  int day = 1;
  bool operator==(const CalendarDate&) const = default;
};
// "2025-05-14", "2025-5" (the first), "2025-05-14T09:30"; no check of the month's length.
std::optional<CalendarDate> parse_ymd(std::string_view text);
// The next word from `position` on that is a year of four ASCII digits beginning with 1 or 2;
// `position` moves past it.
std::optional<std::string_view> next_year_word(std::string_view text, std::size_t& position);
std::string strip_leading_the(std::string_view text);

// One office in words: "the president of Ghana is H", "Nigeria's head of government is H".
std::string holder_phrase(const HolderRow& row);

struct HolderAnswer {
  std::string text;
  bool stale = false;  // the table is more than 60 days older than today
};
// "As of May 2025, the president of Ghana is H (in office since January 2025)." with the notes
// and, when stale, the stale sentence; `rows` is not empty.
HolderAnswer holder_answer_text(const RowRefs& rows, const std::optional<std::string>& missing_label,
                                std::string_view today);
// The answer wrapped for the language model's prompt.
std::string holder_note(std::string_view answer);

enum class HolderReplyKind : std::uint8_t { Direct, Note };
struct HolderReply {
  HolderReplyKind kind = HolderReplyKind::Direct;
  std::string text;
  bool stale = false;  // Direct only
  bool operator==(const HolderReply&) const = default;
};
HolderReply holder_reply(const RowRefs& rows, const std::optional<std::string>& missing_label, bool who_shape,
                         std::string_view today);

// The table's answer to a question about a current holder; none when the question does not ask
// for one or the table does not hold it. `today` is YYYY-MM-DD; `user_country` the display name
// of the user's own country.
std::optional<HolderReply> holder_question(std::span<const HolderRow> rows, std::string_view question,
                                           std::string_view today, const std::optional<std::string>& user_country);

}  // namespace vireth::text::holders
