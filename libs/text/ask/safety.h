// The messages that must not wait for the language model: a user who may harm themselves, a
// medical emergency, a fire or a gas leak, each answered at once with a fixed text that says whom
// to call, with the number of the user's country where the country table gives one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::ask {

enum class EmergencyKind : std::uint8_t { medical = 0, fire = 1, gas = 2, none = 3 };

// The language of the crisis phrase the message holds ("es", "fr", "pt" or "en"); nothing for a
// message without one.
std::optional<std::string_view> is_crisis_message(std::string_view message);

// The emergency the message describes; none for a question about a condition ("signs of").
EmergencyKind emergency_kind(std::string_view message);

// The fixed answer to a crisis or emergency message, for the user's region (a two-letter code,
// any case, as the system locale gives it; nothing when unknown); nothing for any other message.
std::optional<std::string> safety_answer(std::string_view message, std::optional<std::string_view> region);

}  // namespace vireth::text::ask
