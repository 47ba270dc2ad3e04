// The settle records as the dictation actions name them; they belong to the guards.
#pragma once

#include "dictation/guard/settle_types.h"

namespace vireth::actions {

using guard::SettleChange;
using guard::SettleReply;

}  // namespace vireth::actions
