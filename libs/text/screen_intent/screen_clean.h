// The clean-up of a window's text before it goes into a prompt: page furniture (menus, share
// buttons, cookie banners, legal footers) and repeated lines dropped, paragraph breaks kept, the
// size capped at 12000 bytes on a whole line. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::screen_intent {

inline constexpr std::size_t kCleanScreenTextLimit = 12000;

std::string clean_screen_text(std::string_view text);

}  // namespace vireth::text::screen_intent
