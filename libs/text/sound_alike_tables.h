// The fixed tables of the sound-alike repair of spoken commands: the command words that a
// mis-heard word may be replaced by, the words never replaced, the base forms of leading verbs,
// the mis-heard phrase repairs and the whole mis-heard utterances with the commands they stand
// for. Constant data; read from any thread.
#pragma once

#include <span>
#include <string_view>

namespace vireth::text {

// The heard forms of one command, in table order.
struct MishearingGroup {
  std::string_view command;
  std::span<const std::string_view> heard;
};

// A mis-heard word sequence inside a command and its repair.
struct PhraseFix {
  std::string_view heard;
  std::string_view repair;
};

struct VerbBaseForm {
  std::string_view form;
  std::string_view base;
};

// 52 targets of the sound-alike step, in order.
std::span<const std::string_view> soundalike_command_words();
// 37 words the sound-alike step never replaces.
std::span<const std::string_view> soundalike_skip_words();
// 18 third-person verbs and their base forms.
std::span<const VerbBaseForm> verb_base_forms();
// 39 phrase repairs, in the order given (the repair step orders them by word count).
std::span<const PhraseFix> command_phrase_fixes_as_given();
// 60 commands with 630 heard forms in all; every heard form appears once.
std::span<const MishearingGroup> command_mishearings();

}  // namespace vireth::text
