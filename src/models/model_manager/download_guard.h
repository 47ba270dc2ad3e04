// The bookkeeping a running speech-model download holds: released without completion, it marks
// the model not downloading and removes the download's cancel flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "models/model_manager/model_manager.h"

namespace vireth::model {

// The size of a file in bytes; 0 when it is missing or cannot be read (a download not begun).
std::uint64_t length_or_zero(const std::filesystem::path& p);

class DownloadGuard {
 public:
  // `manager` must outlive the guard.
  DownloadGuard(ModelManager& manager, std::string id, CancelFlag flag)
      : manager_(manager), id_(std::move(id)), flag_(std::move(flag)) {}
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  void mark_completed() { completed_ = true; }

 private:
  ModelManager& manager_;
  std::string id_;
  CancelFlag flag_;
  bool completed_ = false;
};

}  // namespace vireth::model
