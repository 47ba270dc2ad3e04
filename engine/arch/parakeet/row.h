// The entry points of the parakeet row of the architecture table.
#pragma once

#include "arch_row.h"

namespace transcribe::parakeet {

TRANSCRIBE_ROW_ENTRY_POINTS;
TRANSCRIBE_ROW_STREAM_ENTRY_POINTS;
row::ExtAccepts ext_accepts;

}  // namespace transcribe::parakeet
