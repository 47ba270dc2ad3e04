// Exchange with the PyTorch reference: named float arrays in a small binary file (u32 name length,
// name, u32 rank, i64 sizes outermost first, f32 values), and running the reference script with
// Debian's Python, which has torch.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tensor/tensor.h"
#include "transcribe.h"
#include "test_fixtures.h"

namespace transcribe::test {

struct RefArray {
  std::vector<int64_t> shape;  // outermost first
  std::vector<float> values;
};

using RefArrays = std::map<std::string, RefArray>;

// Loads `path` with a session of one thread and 32-bit cache entries, the precision the reference
// is compared at; false when either fails.
inline bool open_for_reference(const std::string& path, transcribe_model*& model, transcribe_session*& session) {
  if (transcribe_model_load_file(path.c_str(), nullptr, &model) != TRANSCRIBE_OK) return false;
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = 1;
  sp.compute_type = 1;
  return transcribe_session_init(model, &sp, &session) == TRANSCRIBE_OK;
}

// Runs `script args IN OUT` (a script of engine/core/tests/reference/) with `in` written to IN, and
// returns the arrays it wrote to OUT; empty on failure.
inline RefArrays run_reference(const std::string& script, const std::string& args, const RefArrays& in) {
  const auto dir = std::filesystem::path(testing::TempDir());
  const std::string stem = script + "." + std::to_string(std::hash<std::string>{}(args));
  const std::string src = (dir / (stem + ".in")).string(), dst = (dir / (stem + ".out")).string();
  {
    std::ofstream f(src, std::ios::binary);
    const uint32_t n = static_cast<uint32_t>(in.size());
    f.write(reinterpret_cast<const char*>(&n), 4);
    for (const auto& [name, a] : in) {
      const uint32_t len = static_cast<uint32_t>(name.size()), rank = static_cast<uint32_t>(a.shape.size());
      f.write(reinterpret_cast<const char*>(&len), 4);
      f.write(name.data(), len);
      f.write(reinterpret_cast<const char*>(&rank), 4);
      f.write(reinterpret_cast<const char*>(a.shape.data()), static_cast<std::streamsize>(rank * 8));
      f.write(reinterpret_cast<const char*>(a.values.data()), static_cast<std::streamsize>(a.values.size() * 4));
    }
  }
  const std::string path = (vireth::test_fixtures::source_dir() / "engine/core/tests/reference" / script).string();
  const std::string cmd = "/usr/bin/python3 " + path + " " + args + " " + src + " " + dst;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  RefArrays result;
  std::ifstream f(dst, std::ios::binary);
  uint32_t n = 0;
  f.read(reinterpret_cast<char*>(&n), 4);
  for (uint32_t i = 0; i < n && f; ++i) {
    uint32_t len = 0, rank = 0;
    f.read(reinterpret_cast<char*>(&len), 4);
    std::string name(len, '\0');
    f.read(name.data(), len);
    f.read(reinterpret_cast<char*>(&rank), 4);
    RefArray a;
    a.shape.resize(rank);
    f.read(reinterpret_cast<char*>(a.shape.data()), rank * 8);
    size_t count = 1;
    for (int64_t s : a.shape) count *= static_cast<size_t>(s);
    a.values.resize(count);
    f.read(reinterpret_cast<char*>(a.values.data()), static_cast<std::streamsize>(count * 4));
    result[name] = std::move(a);
  }
  return result;
}

class ReferenceCase {
 public:
  // A tensor with host data, its sizes reversed into the reference's order; `rank` keeps leading
  // sizes of 1 (a batch of one, say).
  void add(const std::string& name, const vt::Tensor* t, int rank = 0) {
    RefArray a;
    for (int d = std::max(rank, vt::n_dims(t)) - 1; d >= 0; --d) a.shape.push_back(t->ne[d]);
    a.values.assign(static_cast<const float*>(t->data), static_cast<const float*>(t->data) + vt::nelements(t));
    arrays_[name] = std::move(a);
  }
  void add_scalar(const std::string& name, float v) { arrays_[name] = RefArray{{1}, {v}}; }
  void add_values(const std::string& name, std::vector<int64_t> shape, std::vector<float> values) {
    arrays_[name] = RefArray{std::move(shape), std::move(values)};
  }

  // Writes the inputs, runs `blocks.py block`, and reads its outputs; empty on failure.
  std::map<std::string, RefArray> run(const std::string& block) const;

 private:
  std::map<std::string, RefArray> arrays_;
};

inline RefArrays ReferenceCase::run(const std::string& block) const {
  return run_reference("blocks.py", block, arrays_);
}

// The F32 dump `name` the engine wrote into the folder TRANSCRIBE_DUMP_DIR names (empty, with a
// test failure, when there is none).
inline std::vector<float> read_float_dump(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(std::getenv("TRANSCRIBE_DUMP_DIR")) / (name + ".f32");
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  std::vector<float> v(std::filesystem::exists(path) ? std::filesystem::file_size(path) / 4 : 0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

// The largest difference of `got` from `want` relative to the largest magnitude in `want`.
inline double relative_error(const std::vector<float>& got, const std::vector<float>& want) {
  double scale = 0, worst = 0;
  for (float w : want) scale = std::max(scale, static_cast<double>(std::abs(w)));
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(got[i]) - want[i]));
  return scale > 0 ? worst / scale : worst;
}

inline void expect_close(const std::vector<float>& got, const RefArray& want, float tol) {
  ASSERT_EQ(got.size(), want.values.size());
  float worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want.values[i]));
  EXPECT_LE(worst, tol);
}

}  // namespace transcribe::test
