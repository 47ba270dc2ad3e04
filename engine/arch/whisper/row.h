// The entry points of the whisper row of the architecture table.
#pragma once

#include "arch_row.h"

namespace transcribe::whisper {

TRANSCRIBE_ROW_ENTRY_POINTS;
row::ExtAccepts ext_accepts;
row::ValidateRun validate_run;

}  // namespace transcribe::whisper
