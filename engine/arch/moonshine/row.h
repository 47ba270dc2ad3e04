// The entry points of the moonshine row of the architecture table.
#pragma once

#include "arch_row.h"

namespace transcribe::moonshine {

TRANSCRIBE_ROW_ENTRY_POINTS;

}  // namespace transcribe::moonshine
