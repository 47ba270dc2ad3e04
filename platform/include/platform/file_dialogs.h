// The desktop's file chooser: one file to open, or a file to save, picked by the user. The Linux
// implementation asks the desktop's FileChooser portal when one answers on the session bus and
// shows the toolkit's own native chooser otherwise (platform/linux/file_dialogs.cpp).
//
// Thread rules: `choose` runs on the toolkit's main thread and returns once the user has answered;
// the main loop keeps running meanwhile (other posted work goes on while the chooser is shown).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireth::platform {

// Files offered by extension ("json", no dot), shown under `name`.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileChoice {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // save: the file name proposed
  // The toolkit window the chooser belongs to (a GtkWindow* on Linux); null: none.
  void* parent = nullptr;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The absolute path of the file the user chose; none when the user cancelled. Fails when no
  // chooser could be shown.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> choose(const FileChoice& choice) = 0;
};

}  // namespace vireth::platform
