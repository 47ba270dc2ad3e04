// onnx-conformance: runs the ONNX node tests (model plus input and expected output tensors) of
// every registered operator and prints one line per test and a closing count.
// Usage: onnx-conformance [--summary] [DIR] [NAME-FILTER...]
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "kernel.h"
#include "model_ops.h"
#include "ops/cast.h"
#include "proto.h"
#include "vonnx/session.h"

namespace fs = std::filesystem;
using namespace vonnx;

namespace {

constexpr const char* kDefaultDir = "/usr/share/libonnx-testdata/data/node";
constexpr int64_t kMaxOpset = 20;

struct Verdict {
  enum Kind { Pass, Fail, Skip } kind;
  std::string reason;
};

// "" when the executor can hold values of type `t`, otherwise a description of the type.
std::string unsupported_type(const onnx::TypeProto& t) {
  if (!t.has_tensor_type()) return "a value that is not a tensor";
  const auto type = static_cast<ElementType>(t.tensor_type().elem_type());
  return is_supported(type) ? "" : "element type " + type_name(type);
}

// Why the executor cannot take this test, or "" when it can.
std::string skip_reason(const std::string& name, const onnx::ModelProto& model) {
  if (name.starts_with("test_training_")) return "training mode";
  if (name.starts_with("test_resize_") && name.find("cubic") != std::string::npos) return "cubic mode";
  for (const auto& o : model.opset_import()) {
    if ((o.domain().empty() || o.domain() == "ai.onnx") && o.version() > kMaxOpset) {
      return "operator set " + std::to_string(o.version());
    }
  }
  std::set<std::pair<std::string, std::string>> ops;
  tools::collect_ops(model.graph(), ops);
  for (const auto& [domain, op] : ops) {
    // Their expected outputs are draws of the generator that wrote the test, which no other
    // implementation reproduces (the tests say so themselves).
    if (op.starts_with("Random")) return "values drawn by another random generator (" + op + ")";
    if (!detail::find_op(domain, op)) return "operator " + (domain.empty() ? op : domain + "." + op) + " not registered";
  }
  for (const auto* list : {&model.graph().input(), &model.graph().output()}) {
    for (const auto& v : *list) {
      if (auto why = unsupported_type(v.type()); !why.empty()) return why + " ('" + v.name() + "')";
    }
  }
  return "";
}

std::string compare(const Tensor& got, const Tensor& want) {
  if (got.type() != want.type()) return "type " + type_name(got.type()) + ", expected " + type_name(want.type());
  if (got.shape() != want.shape()) return "shape " + shape_text(got.shape()) + ", expected " + shape_text(want.shape());
  auto close = [](double g, double w, double atol, double rtol) {
    if (std::isnan(w)) return std::isnan(g);
    if (std::isinf(w)) return g == w;
    return std::fabs(g - w) <= atol + rtol * std::fabs(w);
  };
  for (int64_t i = 0; i < got.size(); ++i) {
    double g = 0, w = 0;
    bool ok = true;
    switch (got.type()) {
      case ElementType::Float:
        g = got.data<float>()[i], w = want.data<float>()[i];
        ok = close(g, w, 1e-5, 1e-3);
        break;
      case ElementType::Float16:
        g = got.data<Float16>()[i].to_float(), w = want.data<Float16>()[i].to_float();
        ok = close(g, w, 1e-3, 1e-2);
        break;
      default: {
        const size_t es = element_size(got.type());
        ok = std::memcmp(static_cast<const char*>(got.raw()) + static_cast<size_t>(i) * es,
                         static_cast<const char*>(want.raw()) + static_cast<size_t>(i) * es, es) == 0;
        if (!ok) {
          g = detail::cast_tensor(got, ElementType::Float).data<float>()[i];
          w = detail::cast_tensor(want, ElementType::Float).data<float>()[i];
        }
        break;
      }
    }
    if (!ok) return "element " + std::to_string(i) + " is " + std::to_string(g) + ", expected " + std::to_string(w);
  }
  return "";
}

std::vector<fs::path> numbered(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> files;
  for (int i = 0;; ++i) {
    fs::path p = dir / (prefix + std::to_string(i) + ".pb");
    if (!fs::exists(p)) break;
    files.push_back(p);
  }
  return files;
}

Verdict run_test(const fs::path& dir) {
  const std::string name = dir.filename().string();
  onnx::ModelProto model;
  {
    std::ifstream in(dir / "model.onnx", std::ios::binary);
    if (!in || !model.ParseFromIstream(&in)) return {Verdict::Fail, "cannot read model.onnx"};
  }
  if (auto why = skip_reason(name, model); !why.empty()) return {Verdict::Skip, why};
  auto session = Session::from_file(dir / "model.onnx");
  if (!session) return {Verdict::Fail, session.error().message};
  std::vector<fs::path> sets;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory() && e.path().filename().string().starts_with("test_data_set_")) sets.push_back(e.path());
  }
  std::sort(sets.begin(), sets.end());
  for (const auto& set : sets) {
    std::vector<NamedTensor> inputs;
    const auto in_files = numbered(set, "input_");
    for (size_t i = 0; i < in_files.size(); ++i) {
      std::string tensor_name;
      auto t = detail::read_tensor_file(in_files[i], &tensor_name);
      if (!t) return {Verdict::Fail, t.error().message};
      if (tensor_name.empty() && i < session->inputs().size()) tensor_name = session->inputs()[i].name;
      inputs.push_back({tensor_name, std::move(*t)});
    }
    auto outputs = session->run(inputs);
    if (!outputs) return {Verdict::Fail, outputs.error().message};
    const auto out_files = numbered(set, "output_");
    if (out_files.size() != outputs->size()) return {Verdict::Fail, "output count differs"};
    for (size_t i = 0; i < out_files.size(); ++i) {
      auto want = detail::read_tensor_file(out_files[i]);
      if (!want) return {Verdict::Fail, want.error().message};
      if (auto diff = compare(outputs->at(i).value, *want); !diff.empty()) {
        return {Verdict::Fail, set.filename().string() + " output '" + outputs->at(i).name + "': " + diff};
      }
    }
  }
  return {Verdict::Pass, ""};
}

}  // namespace

int main(int argc, char** argv) {
  bool summary = false;
  fs::path root = kDefaultDir;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--summary") summary = true;
    else if (fs::is_directory(arg)) root = arg;
    else filters.push_back(arg);
  }
  std::vector<fs::path> tests;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory() || !name.starts_with("test_")) continue;
    bool wanted = filters.empty();
    for (const auto& f : filters) wanted = wanted || name.find(f) != std::string::npos;
    if (wanted) tests.push_back(e.path());
  }
  if (ec || tests.empty()) {
    std::fprintf(stderr, "onnx-conformance: no tests under %s\n", root.c_str());
    return 2;
  }
  std::sort(tests.begin(), tests.end());
  int passed = 0, failed = 0, skipped = 0;
  for (const auto& t : tests) {
    const Verdict v = run_test(t);
    const std::string name = t.filename().string();
    switch (v.kind) {
      case Verdict::Pass:
        ++passed;
        if (!summary) std::printf("PASS %s\n", name.c_str());
        break;
      case Verdict::Fail:
        ++failed;
        std::printf("FAIL %s: %s\n", name.c_str(), v.reason.c_str());
        break;
      case Verdict::Skip:
        ++skipped;
        if (!summary) std::printf("SKIP %s: %s\n", name.c_str(), v.reason.c_str());
        break;
    }
  }
  std::printf("%zu operators registered\n", detail::registered_ops().size());
  std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  return failed ? 1 : 0;
}
