// The words of a text split at Unicode white space, shared by the custom-word and stutter passes.
#pragma once

#include <string_view>
#include <vector>

namespace vireth::actions {

// The non-empty pieces between runs of White_Space characters, as slices of `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vireth::actions
