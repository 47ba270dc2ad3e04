// Items of one kind pulled out of a window's text (phone numbers, e-mail addresses, links, dates,
// amounts, street addresses, tables, codes): the look-alike clean-up of text read from a picture,
// the naira sign put back, the items in order without duplicates, the check flag, and the copy
// that joins them for the clipboard. Also the word walk of the AI command path. Pure functions
// apart from the clipboard write the caller hands in; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::extract {

enum class ScreenItemKind : std::uint8_t { phone, email, link, date, amount, address, table, code };
inline constexpr std::array<std::string_view, 8> kScreenItemKindNames = {"phone",   "email",   "link",  "date",
                                                                        "amount", "address", "table", "code"};
inline std::string_view screen_item_kind_name(ScreenItemKind kind) { return kScreenItemKindNames[static_cast<std::size_t>(kind)]; }
std::optional<ScreenItemKind> screen_item_kind_named(std::string_view name);

// What a copy did: `copied` false is "none found" (nothing was written); with items found,
// `written` says whether the clipboard took the joined text.
struct ScreenCopyOutcome {
  std::string kind;
  bool copied = false;
  std::size_t count = 0;
  bool check = false;  // from a picture, and some item should be looked over
  bool written = false;
  std::string joined;  // the text handed to the clipboard
};

// The items of `kind` in `text`, trimmed, never empty, first occurrence of each duplicate key.
std::vector<std::string> extract_items_of_kind(std::string_view text, ScreenItemKind kind);
// Dashes and spaces that text recognition gives turned into "-" and a blank; a CR becomes a LF.
std::string normalise_picture_chars(std::string_view text);
// A capital N read in place of ₦ before an amount of at least three digits becomes ₦ again.
std::string restore_naira_sign(std::string_view text);
// The item may hold a recognition error (it holds ₦, or a word mixes letters and digits with one
// of 0 O o 1 l I).
bool needs_checking(std::string_view item);

// Pulls the items out (with the picture clean-ups when `from_picture`), joins them and, when there
// is at least one, hands the joined text to `write_plain_text` (true when the clipboard took it).
ScreenCopyOutcome extract_from_screen_text(std::string_view text, ScreenItemKind kind, bool from_picture,
                                           const std::function<bool(std::string_view)>& write_plain_text);
// "Screen copy: kind {kind}, {count} items, from picture {from_picture}, check {check}".
std::string screen_copy_log_line(const ScreenCopyOutcome& outcome, bool from_picture);

// The words of a text one per call: maximal runs of letters, digits and apostrophes.
class WordWalk {
 public:
  explicit WordWalk(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next_word();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace vireth::text::extract
