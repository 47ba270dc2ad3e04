// Display names of custom models, made from their ids.
#pragma once

#include <string>
#include <string_view>

namespace vireth::model {

// Upper-cases the first character of a word (full Unicode upper-casing), the rest unchanged.
std::string capitalize_word(std::string_view word);
// "my-model_v2" gives "My Model V2".
std::string display_name_for(std::string_view id);

}  // namespace vireth::model
