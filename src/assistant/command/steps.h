// Small command steps that act on the focused application: the scratch of the last insertion and
// the expansion of instructions made only of formatting words. Called from worker threads; keys
// are sent under the application's key-simulator lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "assistant/command/insertion.h"
#include "dictation/spoken_command/outcome.h"
#include "text/edit_catalogue.h"
#include "textops/sent_input.h"

namespace vireth::command {

// Made for each scratch by `delete_command` and `whole_text_command` in
// runner.cpp (this folder), from the RunnerServices they run on.
struct ScratchServices {
  InsertionRecords& records;
  textops::KeySimulatorSlot& keys;  // keys.keyboard null: no keyboard
  bool paste_without_clipboard = false;
  // Learning from edits: stop for the dictation; `whole` also marks its History row.
  std::function<void(std::int64_t dictation_id, bool whole)> mark_dictation_scratched;
};

// Undoes the current last insertion with as many undo presses as it took (each followed by its
// pause on the records' clock): `on_success`, or nothing_to_scratch when no current record
// exists, or failed (the record is kept).
OutcomeCode scratch_last_insertion(ScratchServices& services, OutcomeCode on_success);

// Instructions that are only formatting words become their format and case steps; a repeated
// inline style or case change is dropped; every other step is kept as it is.
std::vector<text::EditStep> expand_format_instructions(const std::vector<text::EditStep>& commands);

}  // namespace vireth::command
