// The entry points of the moonshine_streaming row of the architecture table.
#pragma once

#include "arch_row.h"

namespace transcribe::moonshine_streaming {

TRANSCRIBE_ROW_ENTRY_POINTS;
TRANSCRIBE_ROW_STREAM_ENTRY_POINTS;
// Only the stream-parameter extension (position 1) of kind "MSST".
row::ExtAccepts ext_accepts;

}  // namespace transcribe::moonshine_streaming
