// Smallest form of the Ask mode's date that the streaming helpers use: today's local date. The
// Ask code replaces this file in place.
#pragma once

#include <string>

namespace vireth::answers {

// Today's local date as "%Y-%m-%d".
std::string today_ymd();

}  // namespace vireth::answers
