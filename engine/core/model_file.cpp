// Opening a model file: legacy whisper files by their magic, GGUF files through the architecture
// named in their metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "arch.h"
#include "backend.h"
#include "gguf_kv.h"
#include "log.h"
#include "model.h"

namespace transcribe {
namespace {

constexpr uint32_t kLegacyWhisperMagic = 0x67676d6c;  // the bytes "lmgg"

// The first four bytes of a regular file. The file is opened without blocking and its type checked
// before anything is read, so that a FIFO or a device given as a model cannot hang the load.
transcribe_status read_magic(const char* path, uint32_t* magic) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TRANSCRIBE_ERR_GGUF_LOAD;
  struct stat st;
  unsigned char b[4] = {};
  ssize_t got = -1;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    do {
      got = ::read(fd, b, 4);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (!regular) {
    log(TRANSCRIBE_LOG_ERROR, "transcribe_model_load_file: %s is not a regular file", path);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (got != 4) {
    log(TRANSCRIBE_LOG_ERROR, "transcribe_model_load_file: short read on file magic for %s", path);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  *magic = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return TRANSCRIBE_OK;
}

bool path_missing(const char* path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return st.type() == std::filesystem::file_type::not_found;
}

transcribe_status load_gguf(const char* path, const transcribe_model_load_params& params, transcribe_model** out) {
  transcribe_load_request req;
  req.path = path;
  if (path_missing(path)) return TRANSCRIBE_ERR_FILE_NOT_FOUND;
  auto file = vt::gguf::open(req.path);
  if (!file) {
    log(TRANSCRIBE_LOG_ERROR, "%s", file.error().message.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  req.gguf = std::make_shared<const vt::gguf::File>(std::move(*file));
  const GgufFile& g = *req.gguf;
  if (kv_get_str(g, "general.architecture", req.architecture) != 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (kv_get_str(g, "stt.variant", req.variant) == 2) return TRANSCRIBE_ERR_GGUF_LOAD;
  for (size_t id = 0; id < g.kv_count(); ++id) {
    if (g.kv_type(id) != vt::gguf::ValueType::STRING) continue;
    auto v = g.get_string(id);
    if (v) req.metadata.emplace(std::string(g.key(id)), std::string(*v));
  }
  const transcribe_arch_ops* row = find_arch(req.architecture.c_str());
  if (row == nullptr) return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;
  if (row->load == nullptr) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  const transcribe_status st = row->load(&req, &params, out);
  if (st == TRANSCRIBE_OK && *out != nullptr) (*out)->metadata = req.metadata;
  return st;
}

}  // namespace
}  // namespace transcribe

using namespace transcribe;

extern "C" transcribe_status transcribe_model_load_file(const char* path, const transcribe_model_load_params* params,
                                                        transcribe_model** out) {
  const char* name = "transcribe_model_load_file";
  transcribe_status st = guarded(name, [&]() -> transcribe_status {
    backend_init_once();
    if (out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (path == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    transcribe_model_load_params defaults;
    transcribe_model_load_params_init(&defaults);
    const transcribe_model_load_params& p = params ? *params : defaults;
    if (p.struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
    if (p.backend > 5) {
      log(TRANSCRIBE_LOG_ERROR, "transcribe_model_load_file: invalid backend request %d", static_cast<int>(p.backend));
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    if (path_missing(path)) return TRANSCRIBE_ERR_FILE_NOT_FOUND;
    uint32_t magic = 0;
    const transcribe_status read = read_magic(path, &magic);
    if (read != TRANSCRIBE_OK) return read;
    if (magic == kLegacyWhisperMagic) return load_legacy_whisper(path, &p, out);
    return load_gguf(path, p, out);
  });
  if (st != TRANSCRIBE_OK && out != nullptr && *out != nullptr) {
    delete *out;
    *out = nullptr;
  }
  return st;
}
