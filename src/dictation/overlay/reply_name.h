// The name of the person a written reply is for: the spoken word after the first "to" or "from"
// of the request, capitalised; the answer card titles the reply "Reply to {}" with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::overlay {

// `search` (lower-cased by the caller) and `spoken` are the same request's words with the same
// indexing; `skip_first` skips the command word.
std::optional<std::string> reply_recipient_name(const std::vector<std::string>& search,
                                                const std::vector<std::string>& spoken, bool skip_first);
// The word with its first character upper-cased: below U+00B5 only a to z change; from U+00B5
// up the full Unicode mapping, which may give several characters (ß → SS).
std::string capitalize_first_letter(std::string_view word);

}  // namespace vireth::overlay
