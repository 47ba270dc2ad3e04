// The earlier names of the shared word and line helpers, kept for the application's callers
// until they include the helpers themselves.
#pragma once

#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"

namespace vireth::text {

using shape::capitalise_first_char;
using shape::collect_lines;
using shape::replace_all;
using shape::split_words;

}  // namespace vireth::text
