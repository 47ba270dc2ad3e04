// The entry points a family declares for its row of the architecture table. Their types are the
// row's slot types, so a family's declarations cannot drift from the table. A family's `row.h`
// declares, inside the family's own namespace, the entry points it fills:
//
//   namespace transcribe::myfamily {
//   TRANSCRIBE_ROW_ENTRY_POINTS;         // load, session_init, run, run_batch: every built family
//   TRANSCRIBE_ROW_STREAM_ENTRY_POINTS;  // stream_begin, stream_init, stream_feed, stream_finalize,
//                                        // stream_reset: a family that streams
//   row::ExtAccepts ext_accepts;         // a family that reads extension records
//   row::ValidateRun validate_run;       // a family with checks of its own on a run's parameters
//   }
//
// It defines them in its sources with the same signatures, and `arch_table.cpp` puts their
// addresses in the family's row (a slot the family does not fill stays null).
#pragma once

#include <type_traits>

#include "arch.h"

namespace transcribe::row {

template <typename Slot>
using Entry = std::remove_pointer_t<Slot>;

using Load = Entry<decltype(transcribe_arch_ops::load)>;
using SessionInit = Entry<decltype(transcribe_arch_ops::session_init)>;
using Run = Entry<decltype(transcribe_arch_ops::run)>;
using RunBatch = Entry<decltype(transcribe_arch_ops::run_batch)>;
using StreamBegin = Entry<decltype(transcribe_arch_ops::stream_begin)>;
using StreamInit = Entry<decltype(transcribe_arch_ops::stream_init)>;
using StreamFeed = Entry<decltype(transcribe_arch_ops::stream_feed)>;
using StreamFinalize = Entry<decltype(transcribe_arch_ops::stream_finalize)>;
using StreamReset = Entry<decltype(transcribe_arch_ops::stream_reset)>;
using ExtAccepts = Entry<decltype(transcribe_arch_ops::ext_accepts)>;
using ValidateRun = Entry<decltype(transcribe_arch_ops::validate_run)>;

}  // namespace transcribe::row

// The four entry points of every built family.
#define TRANSCRIBE_ROW_ENTRY_POINTS                 \
  ::transcribe::row::Load load;                     \
  ::transcribe::row::SessionInit session_init;      \
  ::transcribe::row::Run run;                       \
  ::transcribe::row::RunBatch run_batch

// The five entry points of a family that streams.
#define TRANSCRIBE_ROW_STREAM_ENTRY_POINTS           \
  ::transcribe::row::StreamBegin stream_begin;       \
  ::transcribe::row::StreamInit stream_init;         \
  ::transcribe::row::StreamFeed stream_feed;         \
  ::transcribe::row::StreamFinalize stream_finalize; \
  ::transcribe::row::StreamReset stream_reset
