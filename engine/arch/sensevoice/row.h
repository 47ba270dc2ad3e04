// The entry points of the sensevoice row of the architecture table.
#pragma once

#include "arch_row.h"

namespace transcribe::sensevoice {

TRANSCRIBE_ROW_ENTRY_POINTS;

}  // namespace transcribe::sensevoice
