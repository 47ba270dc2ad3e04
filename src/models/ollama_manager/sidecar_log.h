// The local model server's log "ollama-sidecar.log": opened (0600) for appending, or truncated
// first when larger than 5 MiB, with a header line per start; a thread "ollama-sidecar-log"
// copies what the server writes. No server text reaches the file: requests carry prompts and
// replies, so each output line is recorded by its kind and length only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vireth::ollama {

inline constexpr std::uintmax_t kMaxLogBytes = 5'242'880;

// The line recorded for one piece of server output: "output line, 42 bytes", or "partial output
// line, 12 bytes" for a piece without a line end.
std::string output_record(std::size_t bytes, bool complete);

// The current local time in RFC 3339 form with its UTC offset ("2026-01-31T09:15:02+01:00").
std::string rfc3339_local_now();

// The write end of a pipe whose reader copies into the log; -1 when there is no log.
struct LogPipe {
  int write_fd = -1;
};

// Prepares the log for one start and starts its thread. On failure everything opened is closed
// and the error text returned.
std::expected<LogPipe, std::string> open_sidecar_log(const std::filesystem::path& log_file, std::uint16_t port,
                                                     const std::filesystem::path& executable);

}  // namespace vireth::ollama
