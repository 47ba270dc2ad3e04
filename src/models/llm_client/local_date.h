// Today's local date, which the streaming helpers' date line and Ask's dated answers use.
#pragma once

#include <string>

namespace vireth::answers {

// Today's local date as "%Y-%m-%d".
std::string today_ymd();

}  // namespace vireth::answers
