// The cancel shortcut's press handler: stops what the user most likely means to stop, one
// thing per press: a recording, then page reading, then reading aloud, then whatever else the
// assistant is doing; and the thread body that tells the answer card when that was stopped.
#pragma once

#include <memory>
#include <string_view>

#include "core/app/app_handle.h"

namespace vireth::utils {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::utils";

struct CancelAction {
  // Handles one press on the caller's thread; the general cancel runs on a detached thread that
  // shares ownership of the application handle.
  static void start(const std::shared_ptr<app::AppHandle>& app);
};

// Body of the thread on which the general cancel tells the answer card that it or the writing was
// stopped: sends the card its typing notification, then releases the handle it was given.
void notify_card_of_cancel(std::shared_ptr<app::AppHandle> app);

}  // namespace vireth::utils
