// Who the other person of a message on the screen is: their display name from the header-like
// lines (From:, To:, lines with an e-mail address), never the user's own name, and the text after
// the line that named them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireth::text {

struct OtherParty {
  std::string full_name;   // the cleaned display name
  std::string first_name;  // its first word that is not a title, as written

  friend bool operator==(const OtherParty&, const OtherParty&) = default;
};

using UserName = std::optional<std::string_view>;

std::optional<OtherParty> other_party_names(std::string_view message, UserName user_name);

// The other party's latest message: the lines after the sender line; the whole message when no
// sender line was found or the name came from a To: line.
std::string text_after_sender_line(std::string_view message, UserName user_name);

// The line index (lines split at line feeds, empty lines counted) and display name of the other party.
std::optional<std::pair<std::size_t, std::string>> find_other_party(std::string_view message, UserName user_name);

// The byte range of the first e-mail address of a line, angle brackets around it included.
std::optional<std::pair<std::size_t, std::size_t>> find_email_address(std::string_view line);

// The text as a display name, or none when it cannot be one.
std::optional<std::string> clean_sender_name(std::string_view text);

// "J John Smith" (an avatar initial before the name) → "John Smith".
std::string drop_avatar_initial(std::string_view name);

bool is_own_name(UserName user_name, std::string_view name);

// The words of the text, each stripped at both ends of characters other than letters, digits,
// "-" and "'"; words that become empty are left out.
std::vector<std::string> name_words(std::string_view text);

}  // namespace vireth::text
