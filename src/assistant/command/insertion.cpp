// The last insertion records (see insertion.h).
#include "assistant/command/insertion.h"

#include <utility>

namespace vireth::command {

bool InsertionRecords::is_current(std::int32_t pid, Instant time) const {
  const auto front = world_.front_pid();
  if (!front || *front != pid) return false;
  if (world_.clock().now() - time > kInsertionLifetime) return false;
  if (world_.event_tap_running()) {
    const auto input = world_.last_user_input_instant();
    return !input || *input <= time;
  }
  return world_.seconds_since_user_input(time) == 0;
}

void InsertionRecords::remember_last_insertion(LastInsertion record) {
  if (!record.by_command) clear_insertion_target();
  std::lock_guard lock(last_mutex_);
  last_ = std::move(record);
}

std::optional<LastInsertion> InsertionRecords::last_insertion() const {
  std::lock_guard lock(last_mutex_);
  return last_;
}

std::optional<LastInsertion> InsertionRecords::current_last_insertion() const {
  auto record = last_insertion();
  if (!record || !is_current(record->pid, record->time)) return std::nullopt;
  return record;
}

void InsertionRecords::clear_last_insertion() {
  std::lock_guard lock(last_mutex_);
  last_.reset();
}

void InsertionRecords::remember_insertion_target(InsertionTarget record) {
  std::lock_guard lock(target_mutex_);
  target_ = std::move(record);
}

std::optional<InsertionTarget> InsertionRecords::take_insertion_target() {
  std::optional<InsertionTarget> taken;
  {
    std::lock_guard lock(target_mutex_);
    taken.swap(target_);
  }
  if (!taken || !is_current(taken->pid, taken->time)) return std::nullopt;
  return taken;
}

void InsertionRecords::clear_insertion_target() {
  std::lock_guard lock(target_mutex_);
  target_.reset();
}

}  // namespace vireth::command
