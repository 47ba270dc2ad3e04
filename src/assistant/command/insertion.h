// The last insertion and the insertion target: what text went where and when, and what it
// replaced, kept between an insertion and a later voice command, with the rules that decide
// whether a record is still current (same front process, at most 600 s old, no user input since).
//
// Thread rules: each slot has its own mutex, held only to copy or swap a record; the two are never
// held together, and neither while the world (front application, input, clock) is asked.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/runtime/clock.h"

namespace vireth::command {

using Instant = runtime::Clock::time_point;

struct LastInsertion {
  std::optional<std::int64_t> dictation_id;  // none for insertions by commands
  std::string text;
  std::string bundle_id;
  std::optional<std::string> window_title;
  std::int32_t pid = 0;
  std::optional<std::string> second_text;
  Instant time{};
  std::uint32_t undo_steps = 1;
  bool by_command = false;
  bool reselected = false;
  bool operator==(const LastInsertion&) const = default;
};

struct InsertionTarget {
  std::optional<std::string> replaced_text;
  Instant time{};
  std::int32_t pid = 0;
  std::uint32_t undo_steps = 1;
  bool operator==(const InsertionTarget&) const = default;
};

// What the currency rules read. Implementations must not call back into InsertionRecords.
class InsertionWorld {
 public:
  virtual ~InsertionWorld() = default;
  virtual runtime::Clock& clock() = 0;
  // The front application's process id; none when it cannot be read.
  virtual std::optional<std::int32_t> front_pid() = 0;
  // Whether the hotkey listener's event tap runs, and the last key press it recorded.
  virtual bool event_tap_running() = 0;
  virtual std::optional<Instant> last_user_input_instant() = 0;
  // Without the tap: 1 when the user gave input after `since`, 0 when not, 2 when it cannot tell.
  virtual std::uint8_t seconds_since_user_input(Instant since) = 0;
};

inline constexpr runtime::Clock::duration kInsertionLifetime = std::chrono::seconds(600);

class InsertionRecords {
 public:
  // `world` must outlive this object.
  explicit InsertionRecords(InsertionWorld& world) : world_(world) {}
  InsertionRecords(const InsertionRecords&) = delete;
  InsertionRecords& operator=(const InsertionRecords&) = delete;

  // A dictation's record (by_command false) first empties the insertion target.
  void remember_last_insertion(LastInsertion record);
  std::optional<LastInsertion> last_insertion() const;
  std::optional<LastInsertion> current_last_insertion() const;
  void clear_last_insertion();

  // The clock's reading, for the time of a new record.
  Instant now() const { return world_.clock().now(); }
  // The world's clock, which also times the steps that act on a record.
  runtime::Clock& clock() const { return world_.clock(); }

  void remember_insertion_target(InsertionTarget record);
  // Empties the slot; returns the record only when it was current.
  std::optional<InsertionTarget> take_insertion_target();
  void clear_insertion_target();

 private:
  bool is_current(std::int32_t pid, Instant time) const;

  InsertionWorld& world_;
  mutable std::mutex last_mutex_;
  std::optional<LastInsertion> last_;
  mutable std::mutex target_mutex_;
  std::optional<InsertionTarget> target_;
};

}  // namespace vireth::command
