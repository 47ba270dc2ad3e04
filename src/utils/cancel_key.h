// The cancel shortcut's press handler: stops what the user most likely means to stop, one
// thing per press: a recording, then page reading, then reading aloud, then whatever else the
// assistant is doing.
#pragma once

#include <memory>
#include <string_view>

#include "app/app_handle.h"

namespace vireth::utils {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::utils";

struct CancelAction {
  // Handles one press on the caller's thread; the general cancel runs on a detached thread that
  // shares ownership of the application handle.
  static void start(const std::shared_ptr<app::AppHandle>& app);
};

}  // namespace vireth::utils
