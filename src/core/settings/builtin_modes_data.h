// The prompt texts of the built-in modes as line tables (builtin_modes_data.cpp).
#pragma once

#include <string_view>

namespace vireth::settings::prompt_lines {

extern const std::string_view kClean[22];
extern const std::string_view kProfessional[10];
extern const std::string_view kMessage[8];
extern const std::string_view kEmail[11];
extern const std::string_view kCode[10];
extern const std::string_view kNote[10];
extern const std::string_view kBrainDump[8];
extern const std::string_view kMedical[17];
extern const std::string_view kLegal[15];
extern const std::string_view kOldClean[13];

}  // namespace vireth::settings::prompt_lines
