// How an edit plan touches the focused application and the History: the paste that replaces the
// selection and selects the new text again, the source text's surrounding white space put back,
// re-selecting and undoing the last insertion, the formatting chord of a style in the front
// application, one shortcut pressed, and the History update that keeps the text from before the
// first voice edit. Keys and pastes hold the key simulator's lock for their own keys only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dictation/spoken_command/action_words.h"
#include "assistant/command/step_context.h"
#include "assistant/command/edit_steps.h"
#include "dictation/spoken_command/outcome.h"
#include "text/edit_catalogue.h"

namespace vireth::command {

// Pastes `text` (and `html`) over the selection, selects it again and records it as the last
// insertion (by command; re-selected unless that was not possible). `done`, or none when there
// is no keyboard or the paste failed (the record is then unchanged). In a field that could be
// read before the paste, the paste counts once the field shows the text: a busy editor takes the
// paste keys late, and one that has not taken them within 1.5 s failed.
std::optional<OutcomeCode> paste_and_reselect(StepContext& context, std::string_view text,
                                              std::optional<std::string> html);

struct EdgedText {
  std::string text;
  std::optional<std::string> html;
  bool operator==(const EdgedText&) const = default;
};
// The source's leading and trailing white space around the new text; new HTML gets one "<br>"
// per line break of each edge.
EdgedText restore_text_edges(std::string_view source, std::string_view new_text, const std::optional<std::string>& new_html);

bool reselect_last_insertion(StepContext& context, const LastInsertion& record);
KeyboardResult undo_last_insertion(StepContext& context, const LastInsertion& record);

// Keeps the first text before a voice edit in before_voice_edit, shows `text` and marks the row
// edited by voice. The database's error message on failure.
std::expected<void, std::string> update_history_after_voice_edit(const std::filesystem::path& database,
                                                                 std::int64_t entry_id, std::string_view text);

// The style names 0 to 8 ("bold" … "formatting"; both headings "heading").
std::string_view format_style_name(std::uint8_t style);

// What a style needs in the front application: its shortcut, a case transform or a markup
// rendering instead, or the outcome that it cannot be had.
struct TransformInstead {
  text::TransformKind kind;
};
struct MarkupInstead {
  std::uint8_t style;
};
using ChordChoice = std::variant<std::string, TransformInstead, MarkupInstead, OutcomeCode>;
ChordChoice format_chord_for_style(const AppFormatProfile& profile, bool remove, std::uint8_t style);

// Presses one shortcut ("Cmd+Shift+X"; Command is Control and Option is Alt on Linux); false
// without a keyboard, for a text the grammar does not take, for a chord of Command and Control
// on Linux (it would be Control alone) or a key error. On success the run's count goes up and
// 90 ms pass.
bool send_shortcut(StepContext& context, std::string_view shortcut);

// The names of the removed styles when every done command removes bold, italic, underline or
// strikethrough and each is among `removed`; none otherwise.
std::optional<std::vector<std::string>> removed_format_names(const std::vector<text::EditStep>& done,
                                                             const std::vector<std::uint8_t>& removed);

// Whether a non-empty selection can be read (by accessibility, else by copying).
bool selection_present(StepContext& context);

}  // namespace vireth::command
