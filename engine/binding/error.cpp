// Binding errors.
#include "error.h"

#include "transcribe.h"

namespace transcribe::binding {

const char* error_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidArgument: return "invalid argument: ";
    case ErrorKind::NotImplemented: return "not implemented by this model: ";
    case ErrorKind::ModelNotFound: return "model file not found: ";
    case ErrorKind::ModelLoad: return "model load failed: ";
    case ErrorKind::OutOfMemory: return "out of memory: ";
    case ErrorKind::Backend: return "backend error: ";
    case ErrorKind::Unsupported: return "unsupported request: ";
    case ErrorKind::StructSize: return "ABI struct-size mismatch: ";
    case ErrorKind::InputTooLong: return "input too long: ";
    case ErrorKind::Aborted: return "operation aborted: ";
    case ErrorKind::Truncated: return "output truncated before end-of-stream: ";
    case ErrorKind::VersionMismatch: return "native library version mismatch: ";
    case ErrorKind::InteriorNul: return "string contains an interior NUL byte: ";
    case ErrorKind::ModelBusy: return "model busy: ";
    case ErrorKind::Other: return "";
  }
  return "";
}

std::string BindingError::text() const { return error_prefix(kind) + message; }

ErrorKind kind_for_status(uint32_t status) {
  switch (status) {
    case 1:
    case 9: return ErrorKind::InvalidArgument;
    case 2: return ErrorKind::NotImplemented;
    case 3: return ErrorKind::ModelNotFound;
    case 4:
    case 5:
    case 6: return ErrorKind::ModelLoad;
    case 7: return ErrorKind::OutOfMemory;
    case 8: return ErrorKind::Backend;
    case 10:
    case 11:
    case 12:
    case 15:
    case 16: return ErrorKind::Unsupported;
    case 13: return ErrorKind::Aborted;
    case 14: return ErrorKind::StructSize;
    case 17: return ErrorKind::InputTooLong;
    case 18: return ErrorKind::Truncated;
    default: return ErrorKind::Other;
  }
}

BindingError status_error(uint32_t status, const std::string& operation) {
  const std::string tail = std::string(transcribe_status_string(status)) + " (status " + std::to_string(status) + ")";
  return BindingError{kind_for_status(status), operation.empty() ? tail : operation + ": " + tail, nullptr};
}

BindingError interior_nul(size_t position) {
  return BindingError{ErrorKind::InteriorNul,
                      "nul byte found in provided data at position: " + std::to_string(position), nullptr};
}

}  // namespace transcribe::binding
