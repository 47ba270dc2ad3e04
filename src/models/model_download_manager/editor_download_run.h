// One run of the AI editor model's download: verify the store, adopt or fetch each blob,
// verify it, install blobs and manifest. Used by EditorDownloadManager.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "models/model_download_manager/editor_download.h"

namespace vireth::model_download {

struct EditorDownloadError {
  enum class Kind { Continue, Disk, Integrity };
  Kind kind = Kind::Continue;
  std::string message;  // continue and disk
  std::string expected, got;  // integrity
  std::string display() const;
};

struct DownloadOutcome {
  enum class Kind { Installed, Paused, Failed };
  Kind kind = Kind::Failed;
  bool already_installed = false;
  std::uint64_t received = 0;
  std::uint64_t adopted = 0;
  EditorDownloadError error;
};

// Whether every blob of the model has a digest to fetch it under and check it by (64 lowercase
// hexadecimal characters): the build's deployment values may leave them out.
bool has_download_source(const PinnedEditorModel& model);

// The tracker's state, done and received counts are kept up to date and published through it.
DownloadOutcome download_editor_model(const PinnedEditorModel& model, const EditorStorePaths& paths,
                                      const EditorDownloadConfig& config, DownloadProgressTracker& tracker,
                                      const std::atomic<bool>& pause, runtime::Runtime& runtime, runtime::Clock& clock);

}  // namespace vireth::model_download
