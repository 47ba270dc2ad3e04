// The screen of joke texts: a joke must never rest on a slur, on a sensitive group (a disability,
// a religion, an ethnic group, a tribe) or on a stereotype. A plural group name is enough; a
// singular one passes in neutral uses ("a yoruba wedding") and fails where it starts a
// generalisation ("yoruba men", "muslims will"). Pure; the reviewed lists are read once.
#pragma once

#include <string_view>

namespace vireth::text::humour {

// The reviewed term and pattern lists ("term\t…" and "pattern\t…" lines), compiled in.
extern const std::string_view SCREEN_LISTS;

bool has_slur_or_stereotype(std::string_view text);

}  // namespace vireth::text::humour
