// Debug tensor dumps.
#include "debug_dump.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tensor/backend.h"

namespace transcribe {
namespace {

struct DumpState {
  bool enabled = false;
  std::string dir;
  std::mutex mu;  // guards `stages`
  std::vector<std::string> stages;
};

DumpState& state() {
  static DumpState s;
  return s;
}

std::once_flag g_init_once;

void diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void diag(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "transcribe-debug: %s\n", buf);
}

bool unsafe_name(const char* name) {
  if (name == nullptr || *name == '\0') return true;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '/' || c == '\\') return true;
  }
  return false;
}

std::string base_name(const char* name) {
  DumpState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.stages.empty() ? std::string(name) : s.stages.back() + name;
}

std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  std::ostringstream os;
  os.precision(9);
  os << v;
  return os.str();
}

// Statistics, the ".f32" file and the ".json" description; `fn` names the caller in diagnostics.
void write_dump(const char* fn, const char* name, const std::string& json_name, const float* data, size_t n,
                const std::vector<int64_t>& shape, const char* stage) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (data[i] < lo) lo = data[i];
    if (data[i] > hi) hi = data[i];
    sum += data[i];
  }
  const double mean = sum / static_cast<double>(n);
  const std::string base = state().dir + "/" + base_name(name);
  const std::string f32 = base + ".f32", json = base + ".json";
  {
    std::ofstream out(f32, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      diag("%s(\"%s\"): cannot open %s for write", fn, name, f32.c_str());
      return;
    }
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(float)));
    if (!out) {
      diag("%s(\"%s\"): write failed for %s", fn, name, f32.c_str());
      return;
    }
  }
  std::ofstream out(json, std::ios::trunc);
  if (!out.is_open()) {
    diag("%s(\"%s\"): cannot open %s for write", fn, name, json.c_str());
    return;
  }
  out << "{\n  \"name\": \"" << json_name << "\",\n";
  if (stage != nullptr && *stage != '\0') out << "  \"stage\": \"" << stage << "\",\n";
  out << "  \"shape\": [";
  for (size_t i = 0; i < shape.size(); ++i) out << (i ? ", " : "") << shape[i];
  out << "],\n  \"dtype\": \"f32\",\n  \"layout\": \"row-major\",\n";
  out << "  \"min\": " << number(lo) << ",\n  \"max\": " << number(hi) << ",\n  \"mean\": " << number(mean) << ",\n";
  out << "  \"source\": { \"kind\": \"cpp\" }\n}\n";
  out.flush();
  if (!out) diag("%s(\"%s\"): write failed for %s", fn, name, json.c_str());
}

}  // namespace

bool debug_dump_init() {
  std::call_once(g_init_once, [] {
    const char* dir = std::getenv("TRANSCRIBE_DUMP_DIR");
    if (dir == nullptr || *dir == '\0') return;
    state().dir = dir;
    state().enabled = true;
    std::fprintf(stderr, "transcribe-debug: dumping tensors to %s\n", dir);
  });
  return state().enabled;
}

bool debug_dump_enabled() { return state().enabled; }

void debug_stage_push(const char* prefix) {
  if (!debug_dump_enabled()) return;
  std::lock_guard<std::mutex> lock(state().mu);
  state().stages.emplace_back(prefix ? prefix : "");
}

void debug_stage_pop() {
  if (!debug_dump_enabled()) return;
  std::lock_guard<std::mutex> lock(state().mu);
  if (!state().stages.empty()) state().stages.pop_back();
}

vt::Tensor* debug_dump_tag(vt::Tensor* t) {
  if (debug_dump_enabled() && t != nullptr) vt::set_output(t);
  return t;
}

void dump_tensor(const char* name, const vt::Tensor* t, const char* stage) {
  if (!debug_dump_enabled()) return;
  const char* shown = name ? name : "(null)";
  if (t == nullptr) return diag("dump_tensor(\"%s\"): null tensor", shown);
  if (unsafe_name(name)) return diag("dump_tensor: rejecting unsafe name \"%s\"", shown);
  if (t->type != vt::Type::F32)
    return diag("dump_tensor(\"%s\"): only fp32 supported, got %s", name, std::string(vt::type_name(t->type)).c_str());
  const size_t bytes = vt::nbytes(t);
  if (bytes == 0) return diag("dump_tensor(\"%s\"): tensor has 0 bytes", name);
  if (bytes % sizeof(float) != 0)
    return diag("dump_tensor(\"%s\"): nbytes (%zu) not a multiple of sizeof(float)", name, bytes);
  std::vector<float> host;
  try {
    host.resize(bytes / sizeof(float));
  } catch (const std::bad_alloc&) {
    return diag("dump_tensor(\"%s\"): malloc failed for %zu bytes", name, bytes);
  }
  vt::backend_tensor_get(t, host.data(), 0, bytes);
  const int n = t->ne[3] != 1 ? 4 : t->ne[2] != 1 ? 3 : t->ne[1] != 1 ? 2 : 1;
  std::vector<int64_t> shape;
  for (int d = n - 1; d >= 0; --d) shape.push_back(t->ne[d]);
  write_dump("dump_tensor", name, name, host.data(), host.size(), shape, stage);
}

void dump_encoder_blocks(const std::vector<vt::Tensor*>& block_outs, const vt::Tensor* final,
                         bool (*keep)(size_t i, size_t n)) {
  const size_t n = block_outs.size();
  for (size_t i = 0; i < n; ++i) {
    if (keep != nullptr && !keep(i, n)) continue;
    char name[64], stage[64];
    std::snprintf(name, sizeof name, "enc.block.%zu.out", i);
    std::snprintf(stage, sizeof stage, "encoder.block%zu.out", i);
    dump_tensor(name, block_outs[i], stage);
  }
  dump_tensor("enc.final", final, "encoder.final");
}

void dump_host_f32(const char* name, const float* data, int64_t n, const int64_t* shape, int n_dims,
                   const char* stage) {
  if (!debug_dump_enabled()) return;
  const char* shown = name ? name : "(null)";
  if (data == nullptr || n <= 0) return diag("dump_host_f32(\"%s\"): null data or zero elements", shown);
  if (unsafe_name(name)) return diag("dump_host_f32: rejecting unsafe name \"%s\"", shown);
  if (shape == nullptr || n_dims < 1) return diag("dump_host_f32(\"%s\"): missing shape", name);
  int64_t product = 1;
  for (int d = 0; d < n_dims; ++d) {
    if (shape[d] < 1)
      return diag("dump_host_f32(\"%s\"): non-positive shape[%d]=%lld", name, d, static_cast<long long>(shape[d]));
    product *= shape[d];
  }
  if (product != n)
    return diag("dump_host_f32(\"%s\"): shape product %lld != n_elem %lld", name, static_cast<long long>(product),
                static_cast<long long>(n));
  write_dump("dump_host_f32", name, base_name(name), data, static_cast<size_t>(n),
             std::vector<int64_t>(shape, shape + n_dims), stage);
}

}  // namespace transcribe
