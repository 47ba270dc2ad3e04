// Where the application finds itself, its per-user data folder and its read-only resources.
#pragma once

#include <filesystem>
#include <optional>

namespace vireth::platform {

class Paths {
 public:
  virtual ~Paths() = default;

  // The running executable, or nothing when the system cannot tell.
  virtual std::optional<std::filesystem::path> executable() const = 0;

  // The per-user application data folder (on Linux $XDG_DATA_HOME/vireth, default
  // ~/.local/share/vireth), or nothing when no home folder is known. Not created here.
  virtual std::optional<std::filesystem::path> user_data_dir() const = 0;

  // The per-user state folder, where the logs go (on Linux $XDG_STATE_HOME/vireth, default
  // ~/.local/state/vireth), or nothing when no home folder is known. Not created here.
  virtual std::optional<std::filesystem::path> user_state_dir() const = 0;

  // The folder holding sounds, icons and installed model files.
  virtual std::filesystem::path resources_dir() const = 0;

  // The user's Documents, Downloads or Desktop folder (on Linux the XDG user directory, else
  // that name in the home folder), or nothing when no home folder is known. Not created here.
  enum class UserFolder { documents, downloads, desktop };
  virtual std::optional<std::filesystem::path> user_folder(UserFolder folder) const = 0;
};

}  // namespace vireth::platform
