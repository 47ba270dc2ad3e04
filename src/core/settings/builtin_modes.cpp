// The table of built-in modes over the prompt line tables.
#include "core/settings/builtin_modes.h"

#include <array>

#include "core/settings/builtin_modes_data.h"

namespace vireth::settings {
namespace {

template <std::size_t N>
std::string join_lines(const std::string_view (&lines)[N]) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

struct Texts {
  std::string raw;
  std::string clean = join_lines(prompt_lines::kClean);
  std::string professional = join_lines(prompt_lines::kProfessional);
  std::string message = join_lines(prompt_lines::kMessage);
  std::string email = join_lines(prompt_lines::kEmail);
  std::string code = join_lines(prompt_lines::kCode);
  std::string note = join_lines(prompt_lines::kNote);
  std::string braindump = join_lines(prompt_lines::kBrainDump);
  std::string medical = join_lines(prompt_lines::kMedical);
  std::string legal = join_lines(prompt_lines::kLegal);
  std::string old_clean = join_lines(prompt_lines::kOldClean);
};

const Texts& texts() {
  static const Texts t;
  return t;
}

}  // namespace

std::span<const BuiltinMode> builtin_modes() {
  static const std::array<BuiltinMode, 10> modes = [] {
    const Texts& t = texts();
    return std::array<BuiltinMode, 10>{{
        {"mode_raw", "Raw", &t.raw, {}, false, true},
        {"default_improve_transcriptions", "Clean", &t.clean, {}, true, true},
        {"mode_professional", "Professional", &t.professional, {}, true, true},
        {"mode_message", "Message", &t.message, {}, true, true},
        {"mode_email", "Email", &t.email, {}, true, true},
        {"mode_code", "Code", &t.code, {}, true, true},
        {"mode_note", "Note", &t.note, {}, true, true},
        {"mode_braindump", "Brain Dump", &t.braindump, {}, true, true},
        {"mode_medical", "Medical", &t.medical, {}, true, false},
        {"mode_legal", "Legal", &t.legal, {}, true, false},
    }};
  }();
  return modes;
}

const std::string& clean_prompt_text() { return texts().clean; }
const std::string& old_clean_prompt_text() { return texts().old_clean; }

}  // namespace vireth::settings
