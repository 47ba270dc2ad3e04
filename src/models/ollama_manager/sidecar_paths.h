// Where the local model server lives and what it is given: its executable beside Vireth's own,
// its model store and home folder in the data folder, its log and pid file, a free loopback port,
// and the inherited environment variables it must not see.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace vireth::ollama {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::managers::ollama";
inline constexpr std::string_view kServerFileName = "Vireth AI";
inline constexpr std::string_view kPidFileName = "ollama_sidecar.pid";
inline constexpr std::string_view kLogFileName = "ollama-sidecar.log";

// The server executable: the folder of Vireth's own executable joined with "Vireth AI". The
// error is the text of `OwnExecutable`.
std::expected<std::filesystem::path, std::string> server_executable_path(const platform::Paths& paths);

// data folder / "ollama" / "home" and data folder / "ollama" / "models".
std::filesystem::path sidecar_home_dir(const std::filesystem::path& data_dir);
std::filesystem::path sidecar_models_dir(const std::filesystem::path& data_dir);

// A port of 127.0.0.1 the system chose as free (the listening socket is closed again); the error
// is the system's text.
std::expected<std::uint16_t, std::string> allocate_port();

// Names of `environment` ("KEY=value" entries) that, upper-cased, start with "OLLAMA_" or are
// "NO_PROXY", "ALL_PROXY", "HTTP_PROXY" or "HTTPS_PROXY".
std::vector<std::string> inherited_vars_to_clear(const std::vector<std::string>& environment);

// The environment of the server: `environment` without the names above, then the server's own
// variables in their fixed order.
std::vector<std::string> server_environment(const std::vector<std::string>& environment,
                                            const std::filesystem::path& home, const std::filesystem::path& models,
                                            std::uint16_t port);

// This process's environment as "KEY=value" entries.
std::vector<std::string> own_environment();

}  // namespace vireth::ollama
