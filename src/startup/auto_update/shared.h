// The self-update's shared state and the values it shows: the phase as Settings > About sees it
// (`AutoUpdateStatus`), the note on what is new after an update, the request channel of the
// update thread, and the classification of the updater's failures.
//
// Thread rules: `AutoUpdateShared` is shared between the update thread, the commands and the
// set-up; each field has its own mutex (the warming flag is atomic) and no code holds two.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_wire/wire.h"
#include "core/runtime/channel.h"
#include "startup/updater/updater.h"

namespace vireth::auto_update {

inline constexpr std::string_view kAutoUpdateTarget = "vireth_app_lib::auto_update";
inline constexpr std::string_view kStatusEvent = "auto-update-status";

enum class AutoUpdateState { off, idle, checking, upToDate, downloading, ready, available, installing };

// What Settings > About shows.
struct AutoUpdateStatus {
  AutoUpdateState state = AutoUpdateState::idle;
  std::optional<std::string> version;
  bool operator==(const AutoUpdateStatus&) const = default;
};

wire::OrderedJson to_json(const AutoUpdateStatus& status);

// The note on what is new, shown once after an update.
struct UpdatedNote {
  std::string version;
  std::string notes;
  bool operator==(const UpdatedNote&) const = default;
};

wire::OrderedJson to_json(const UpdatedNote& note);

// A message on the request channel: a pass at once, and a check.
struct UpdateRequest {};
using RequestChannel = runtime::Channel<UpdateRequest>;

class AutoUpdateShared {
 public:
  AutoUpdateShared(std::optional<UpdatedNote> note, bool warming) : note_(std::move(note)), warming_(warming) {}
  AutoUpdateShared(const AutoUpdateShared&) = delete;
  AutoUpdateShared& operator=(const AutoUpdateShared&) = delete;

  // Removes the note, so that it is given once.
  std::optional<UpdatedNote> take_note();

  void set_request_sender(std::shared_ptr<RequestChannel> sender);
  // Sends one request; false when no update thread takes them (none started, or it ended).
  bool send_request();

  AutoUpdateStatus status() const;
  void store_status(AutoUpdateStatus status);

  bool warming() const { return warming_.load(); }
  void end_warming() { warming_.store(false); }

 private:
  mutable std::mutex note_mutex_;
  std::optional<UpdatedNote> note_;
  mutable std::mutex sender_mutex_;
  std::shared_ptr<RequestChannel> sender_;
  mutable std::mutex status_mutex_;
  AutoUpdateStatus status_;
  std::atomic<bool> warming_;
};

// Every failure of the updater: Offline, Signature or Other with a short message.
struct UpdateFailure {
  enum class Kind { Offline, Signature, Other };
  Kind kind = Kind::Other;
  std::string message;  // Other only
  bool operator==(const UpdateFailure&) const = default;

  static UpdateFailure offline() { return {Kind::Offline, {}}; }
  static UpdateFailure signature() { return {Kind::Signature, {}}; }
  static UpdateFailure other(std::string message) { return {Kind::Other, std::move(message)}; }
};

// The message of the failure to install where the program cannot replace itself (a package
// install): the pages tell the user to update through the package manager.
inline constexpr std::string_view kPackageManagerFailure = "update through the package manager";

// "Offline", "Signature", or `Other("updater")`.
std::string debug_text(const UpdateFailure& failure);

// The failure an updater error stands for.
UpdateFailure classify(const shell_plugins::updater::UpdaterError& error);

}  // namespace vireth::auto_update
