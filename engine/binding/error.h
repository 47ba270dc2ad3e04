// Errors of the engine binding: a kind with its fixed prefix and a message, plus the partial
// result of an aborted or truncated run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace transcribe::binding {

struct TranscriptionResult;

enum class ErrorKind {
  InvalidArgument,
  NotImplemented,
  ModelNotFound,
  ModelLoad,
  OutOfMemory,
  Backend,
  Unsupported,
  StructSize,
  InputTooLong,
  Aborted,
  Truncated,
  VersionMismatch,
  InteriorNul,
  ModelBusy,
  Other,
};

struct BindingError {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  std::shared_ptr<const TranscriptionResult> partial;  // Aborted and Truncated only, when there is one

  // The kind's prefix followed by the message.
  std::string text() const;
};

// "invalid argument: ", "model busy: ", …; "" for Other.
const char* error_prefix(ErrorKind kind);

// The kind a status maps to.
ErrorKind kind_for_status(uint32_t status);

// The error of a status: message "{op}: {status text} (status {n})", or "{status text} (status {n})"
// without an operation name.
BindingError status_error(uint32_t status, const std::string& operation);

// A string argument with a NUL byte: "nul byte found in provided data at position: {pos}".
BindingError interior_nul(size_t position);

}  // namespace transcribe::binding
