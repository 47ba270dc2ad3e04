// The inline spoken commands of a dictation: "scratch that", "new line" and "new paragraph",
// edit commands addressed by the wake word or spoken as the last sentence, and spoken lists.
// Decides cheaply whether a transcript can hold any of them, runs the inline pass that rewrites
// the text, and returns the cleaned text with the edit steps still to apply, or nothing when the
// transcript holds no inline command. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/edit_catalogue.h"

namespace vireth::text {

struct InlineOutcome {
  std::string text;         // the cleaned text to insert
  std::string source_text;  // the text given to apply_inline_commands
  std::vector<EditStep> edits;  // steps of the commands found, in text order, to apply to text
  std::string after_command;    // dictation that followed an addressed command (fallback only)
  std::optional<std::string> instruction;  // an addressed command the parser gave no steps for
  std::optional<std::string> command;      // the addressed command as spoken after the wake word
  std::size_t lists = 0;                   // spoken lists formatted
  std::size_t scratches = 0;               // "scratch that" applications
  std::size_t breaks = 0;                  // "new line" / "new paragraph" turned into breaks
  bool scratched_previous = false;  // a "scratch that" found nothing earlier in this dictation
  bool addressed = false;           // a command addressed by the wake word was found
};

// The entry: nothing when the transcript is to be inserted unchanged. Never fails.
std::optional<InlineOutcome> apply_inline_commands(std::string_view text);

// The inline pass proper; `lowered` is the full lower-case form of `text`.
std::optional<InlineOutcome> run_inline_pass(std::string_view text, std::string_view lowered);

// Whether one of the 19 list cues occurs in the lower-cased text.
bool has_list_cue(std::string_view lowered);

// Whether the last of several sentences (16 words at most) is an edit command.
bool ends_with_quick_command(std::string_view text);

extern const std::array<std::string_view, 19> kListCues;        // 19, in test order
extern const std::array<std::string_view, 17> kScratchFillers;  // 17

}  // namespace vireth::text
