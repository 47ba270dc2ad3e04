// Checking a model's weight tensors and reading their data out of the model file.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "backend.h"
#include "log.h"
#include "tensor/gguf/file.h"
#include "tensor/quant.h"

namespace transcribe {

vt::Tensor* require_tensor(const vt::Context* ctx, const char* name, const vt::Type* allowed, size_t n_allowed,
                           const int64_t* expected_ne, size_t n_ne, const char* caller) {
  vt::Tensor* t = vt::get_tensor(ctx, name);
  if (t == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: missing tensor \"%s\"", caller, name);
    return nullptr;
  }
  bool type_ok = false;
  for (size_t i = 0; i < n_allowed; ++i) type_ok = type_ok || allowed[i] == t->type;
  if (!type_ok) {
    char list[192] = "";
    size_t used = 0;
    for (size_t i = 0; i < n_allowed && used + 1 < sizeof list; ++i) {
      const int w = std::snprintf(list + used, sizeof list - used, "%s%s", i ? "," : "",
                                  std::string(vt::type_name(allowed[i])).c_str());
      if (w < 0) break;
      used += static_cast<size_t>(w);
    }
    log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" type mismatch: expected one of {%s}, got %s", caller, name, list,
        std::string(vt::type_name(t->type)).c_str());
    return nullptr;
  }
  if (n_ne < 1 || n_ne > 4) {
    log(TRANSCRIBE_LOG_ERROR, "%s: bad expected_ne size %zu for \"%s\"", caller, n_ne, name);
    return nullptr;
  }
  for (size_t d = 0; d < n_ne; ++d)
    if (t->ne[d] != expected_ne[d]) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" shape mismatch: expected ne[%zu]=%lld, got %lld", caller, name, d,
          static_cast<long long>(expected_ne[d]), static_cast<long long>(t->ne[d]));
      return nullptr;
    }
  for (size_t d = n_ne; d < 4; ++d)
    if (t->ne[d] != 1) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" has unexpected non-1 ne[%zu]=%lld (rank too high)", caller, name, d,
          static_cast<long long>(t->ne[d]));
      return nullptr;
    }
  return t;
}

transcribe_status load_tensor_data(const std::string& path, const vt::gguf::File& gguf, const vt::Context* ctx,
                                   const char* caller) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    log(TRANSCRIBE_LOG_ERROR, "%s: failed to reopen %s for tensor data", caller, path.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const uint64_t data_start = gguf.data_offset();
  // Read a piece at a time: a staging copy of the largest tensor (a chat model's embeddings) would
  // add its size to the memory the load takes at its peak.
  constexpr size_t kPiece = size_t{8} << 20;
  std::vector<char> host;
  for (vt::Tensor* t = vt::get_first_tensor(ctx); t != nullptr; t = vt::get_next_tensor(ctx, t)) {
    const auto idx = gguf.find_tensor(t->name);
    if (!idx) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" not in gguf data", caller, t->name);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    in.seekg(static_cast<std::streamoff>(data_start + gguf.tensor(*idx).offset));
    if (!in) {
      log(TRANSCRIBE_LOG_ERROR, "%s: seek failed for tensor \"%s\"", caller, t->name);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    const size_t n = vt::nbytes(t);
    if (host.size() < std::min(n, kPiece)) host.resize(std::min(n, kPiece));
    for (size_t done = 0; done < n;) {
      const size_t part = std::min(n - done, kPiece);
      in.read(host.data(), static_cast<std::streamsize>(part));
      if (!in || static_cast<size_t>(in.gcount()) != part) {
        log(TRANSCRIBE_LOG_ERROR, "%s: short read for tensor \"%s\" (%zu bytes)", caller, t->name, n);
        return TRANSCRIBE_ERR_GGUF_LOAD;
      }
      vt::backend_tensor_set(t, host.data(), done, part);
      done += part;
    }
  }
  return TRANSCRIBE_OK;
}

int load_host_f32(const vt::gguf::File& gguf, const std::string& path, const char* name, size_t expected,
                  const char* caller, std::vector<float>& out) {
  out.clear();
  const auto idx = gguf.find_tensor(name);
  if (!idx) return 1;
  const vt::gguf::TensorInfo& info = gguf.tensor(*idx);
  if (info.type != vt::Type::F32) {
    log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" has type %d, expected F32 (%d)", caller, name,
        static_cast<int>(info.type), 0);
    return 2;
  }
  const size_t bytes = static_cast<size_t>(info.size);
  if (bytes == 0 || bytes % sizeof(float) != 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" has %zu bytes (not a multiple of %zu)", caller, name, bytes,
        sizeof(float));
    return 3;
  }
  const size_t count = bytes / sizeof(float);
  if (expected != 0 && count != expected) {
    log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" has %zu elements, expected %zu", caller, name, count, expected);
    return 3;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    log(TRANSCRIBE_LOG_ERROR, "%s: failed to open %s for tensor \"%s\"", caller, path.c_str(), name);
    return 4;
  }
  in.seekg(static_cast<std::streamoff>(gguf.data_offset() + info.offset));
  if (!in) {
    log(TRANSCRIBE_LOG_ERROR, "%s: seek failed for tensor \"%s\"", caller, name);
    return 4;
  }
  out.resize(count);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got != bytes) {
    out.clear();
    log(TRANSCRIBE_LOG_ERROR, "%s: short read for tensor \"%s\" (got %zu of %zu bytes)", caller, name, got, bytes);
    return 4;
  }
  return 0;
}

transcribe_status promote_to_f32(vt::Backend* backend, const std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list,
                                 vt::Type from, const PromotionMessages& msg, const char* caller, vt::Context** out_ctx,
                                 vt::Buffer** out_buf) {
  if (backend == nullptr || list.empty()) return TRANSCRIBE_OK;
  vt::Context* ctx = vt::init({list.size() * vt::tensor_overhead() + 256, nullptr, true});
  if (ctx == nullptr) return TRANSCRIBE_ERR_BACKEND;
  std::vector<vt::Tensor*> promoted;
  for (const auto& [slot, t] : list) {
    vt::Tensor* p = vt::new_tensor_4d(ctx, vt::Type::F32, t->ne[0], t->ne[1], t->ne[2], t->ne[3]);
    if (p == nullptr) {
      vt::free(ctx);
      return TRANSCRIBE_ERR_BACKEND;
    }
    vt::set_name(p, t->name);
    promoted.push_back(p);
  }
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, backend);
  if (buf == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, msg.alloc_failed, caller);
    vt::free(ctx);
    return TRANSCRIBE_ERR_BACKEND;
  }
  vt::backend_buffer_set_usage(buf, vt::BufferUsage::Weights);
  const vt::TypeConversions* traits = vt::get_type_traits(from);
  if (traits == nullptr || traits->to_float == nullptr) {
    log(TRANSCRIBE_LOG_WARN, msg.no_trait, caller);
    safe_backend_buffer_free(buf);
    vt::free(ctx);
    return TRANSCRIBE_OK;
  }
  std::vector<uint8_t> raw;
  std::vector<float> values;
  for (size_t i = 0; i < list.size(); ++i) {
    vt::Tensor* src = list[i].second;
    raw.resize(vt::nbytes(src));
    values.resize(static_cast<size_t>(vt::nelements(src)));
    vt::backend_tensor_get(src, raw.data(), 0, raw.size());
    traits->to_float(raw.data(), values.data(), vt::nelements(src));
    vt::backend_tensor_set(promoted[i], values.data(), 0, values.size() * sizeof(float));
    *list[i].first = promoted[i];
  }
  *out_ctx = ctx;
  *out_buf = buf;
  log(TRANSCRIBE_LOG_INFO, msg.done, caller, list.size());
  return TRANSCRIBE_OK;
}

transcribe_status promote_conv_pw_f16(const BackendSet& set, const std::vector<std::pair<vt::Tensor**, vt::Tensor*>>& list,
                                      const char* caller, vt::Context** out_ctx, vt::Buffer** out_buf) {
  if (set.primary_kind != kKindCpu) return TRANSCRIBE_OK;
  static constexpr PromotionMessages kMessages = {
      "%s: conv_pw f32 promotion buffer alloc failed",
      "%s: no f16 to_float trait \xE2\x80\x94 skipping conv pw promotion",
      "%s: promoted %zu conv pointwise weights from F16 \xE2\x86\x92 F32 for CPU backend"};
  return promote_to_f32(set.primary, list, vt::Type::F16, kMessages, caller, out_ctx, out_buf);
}

bool load_frontend_tables(const vt::gguf::File& gguf, const std::string& path, const char* caller, int num_mels,
                          int n_fft, int win_length, std::vector<float>& filterbank, std::vector<float>& window) {
  const size_t bins = static_cast<size_t>(n_fft / 2 + 1);
  const size_t mel_values = static_cast<size_t>(num_mels) * bins;
  return load_host_f32(gguf, path, "frontend.mel_filterbank", mel_values, caller, filterbank) <= 1 &&
         load_host_f32(gguf, path, "frontend.window", static_cast<size_t>(win_length), caller, window) <= 1;
}

}  // namespace transcribe
