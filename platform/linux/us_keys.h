// The X key codes (evdev-based) of the US layout's character keys: what callers fall back to when
// the current layout cannot be read, and the keys a typing tool is named them by.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace vireth::platform::linux_impl {

inline constexpr std::array<std::pair<char32_t, std::uint16_t>, 47> kUsKeys = {{
    {U'a', 38}, {U's', 39}, {U'd', 40}, {U'f', 41}, {U'h', 43}, {U'g', 42}, {U'z', 52}, {U'x', 53},
    {U'c', 54}, {U'v', 55}, {U'b', 56}, {U'q', 24}, {U'w', 25}, {U'e', 26}, {U'r', 27}, {U'y', 29},
    {U't', 28}, {U'1', 10}, {U'2', 11}, {U'3', 12}, {U'4', 13}, {U'6', 15}, {U'5', 14}, {U'=', 21},
    {U'9', 18}, {U'7', 16}, {U'-', 20}, {U'8', 17}, {U'0', 19}, {U']', 35}, {U'o', 32}, {U'u', 30},
    {U'[', 34}, {U'i', 31}, {U'p', 33}, {U'l', 46}, {U'j', 44}, {U'\'', 48}, {U'k', 45}, {U';', 47},
    {U'\\', 51}, {U',', 59}, {U'/', 61}, {U'n', 57}, {U'm', 58}, {U'.', 60}, {U'`', 49},
}};
inline constexpr std::uint16_t kUsKeyCodeOfV = 55;
inline constexpr std::uint16_t kInsertKeyCode = 118;

}  // namespace vireth::platform::linux_impl
