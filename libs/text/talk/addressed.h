// Utterances that speak to the assistant by its name: the split into the dictated text before
// the name and the request after it, and, for the dictation callers, whether an utterance holds a
// request to hand over and where the request's edit sentences end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vireth::text::talk {

struct AddressedCommand {
  std::string dictated;  // the text before the name (and a greeting or hesitation before it), trimmed at the end
  std::string command;   // the request, cleaned; may be a canonical rewording
  bool operator==(const AddressedCommand&) const = default;
};

// The request an utterance addresses to the assistant by its name, or nothing when the name is
// only talked about ("I use Vireth every day") or absent.
std::optional<AddressedCommand> parse_addressed_command(std::string_view text);

// The request when the utterance opens (or closes) with the name, so that nothing was dictated
// before it: parse_addressed_command's result when its dictated part is empty, nothing
// otherwise. Names further in are not examined.
std::optional<AddressedCommand> parse_opening_address(std::string_view text);

// What a dictation caller does with an utterance.
struct NoRequest {
  bool operator==(const NoRequest&) const = default;
};
struct WholeRequest {
  std::string request;
  bool operator==(const WholeRequest&) const = default;
};
struct DictatedThenRequest {
  std::string dictated;
  std::string request;
  bool operator==(const DictatedThenRequest&) const = default;
};
using AddressedSplit = std::variant<NoRequest, WholeRequest, DictatedThenRequest>;

// Whether the utterance is dictation, a request as a whole, or dictation followed by a request
// for the assistant (an edit request after dictated text is left to the inline clean-up).
AddressedSplit find_addressed_command(std::string_view text);

// The request's leading edit sentences (cleaned) and the dictated sentences after them (a final
// "." added, a closing thanks dropped); the second is empty when nothing follows.
std::pair<std::string, std::string> addressed_command_tail(std::string_view text);

}  // namespace vireth::text::talk
