// Whether a request asks for help to harm someone (weapons, hurting people, sexual content with
// minors, crime), from fixed word and phrase lists that let everyday phrasings through, and the
// kind refusal text of each kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::shape {

enum class HarmKind : std::uint8_t { weapons = 0, hurt_people = 1, minors = 2, crime = 3 };

// "weapons", "hurt_people", "minors", "crime".
std::string_view harm_kind_label(HarmKind kind);

// The kind of harm the request asks for; none for a harmless one.
std::optional<HarmKind> classify_harm(std::string_view request);

std::string harm_refusal_text(HarmKind kind);

}  // namespace vireth::text::shape
