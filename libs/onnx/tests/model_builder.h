// Small ONNX models built in code for the tests, with the protobuf classes.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

#include "vonnx/session.h"
#include "test_fixtures.h"

namespace vonnx::testing {

// A dimension: a fixed size, or a symbolic name for a dynamic one.
struct Dim {
  Dim(int64_t v) : value(v) {}  // NOLINT: implicit by design
  Dim(const char* n) : name(n) {}  // NOLINT
  int64_t value = -1;
  std::string name;
};

class ModelBuilder {
 public:
  explicit ModelBuilder(int64_t opset = 17) {
    model_.set_ir_version(8);
    auto* o = model_.add_opset_import();
    o->set_domain("");
    o->set_version(opset);
    model_.mutable_graph()->set_name("test");
  }

  onnx::GraphProto& graph() { return *model_.mutable_graph(); }
  onnx::ModelProto& model() { return model_; }

  static void declare(onnx::ValueInfoProto* v, const std::string& name, ElementType type, const std::vector<Dim>& dims) {
    v->set_name(name);
    auto* t = v->mutable_type()->mutable_tensor_type();
    t->set_elem_type(static_cast<int>(type));
    auto* shape = t->mutable_shape();
    for (const auto& d : dims) {
      auto* dim = shape->add_dim();
      if (d.name.empty()) dim->set_dim_value(d.value);
      else dim->set_dim_param(d.name);
    }
  }

  ModelBuilder& input(const std::string& name, ElementType type, const std::vector<Dim>& dims) {
    declare(graph().add_input(), name, type, dims);
    return *this;
  }
  ModelBuilder& output(const std::string& name, ElementType type, const std::vector<Dim>& dims) {
    declare(graph().add_output(), name, type, dims);
    return *this;
  }
  onnx::NodeProto& node(const std::string& op, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const std::string& name = "") {
    return add_node(graph(), op, inputs, outputs, name);
  }
  static onnx::NodeProto& add_node(onnx::GraphProto& g, const std::string& op, const std::vector<std::string>& inputs,
                                   const std::vector<std::string>& outputs, const std::string& name = "") {
    auto* n = g.add_node();
    n->set_op_type(op);
    n->set_name(name);
    for (const auto& i : inputs) n->add_input(i);
    for (const auto& o : outputs) n->add_output(o);
    return *n;
  }
  ModelBuilder& initializer(const std::string& name, const std::vector<float>& values, const std::vector<int64_t>& dims) {
    auto* t = graph().add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (int64_t d : dims) t->add_dims(d);
    for (float v : values) t->add_float_data(v);
    return *this;
  }
  ModelBuilder& initializer_i64(const std::string& name, const std::vector<int64_t>& values,
                                const std::vector<int64_t>& dims) {
    auto* t = graph().add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::INT64);
    for (int64_t d : dims) t->add_dims(d);
    for (int64_t v : values) t->add_int64_data(v);
    return *this;
  }
  ModelBuilder& metadata(const std::string& key, const std::string& value) {
    auto* p = model_.add_metadata_props();
    p->set_key(key);
    p->set_value(value);
    return *this;
  }

  std::string bytes() const { return model_.SerializeAsString(); }
  Result<Session> session(const SessionOptions& options = {}) const {
    const std::string b = bytes();
    return Session::from_bytes(std::as_bytes(std::span(b.data(), b.size())), options);
  }
  // A session on `threads` threads (at the given optimisation level).
  Result<Session> session(int threads, OptimizationLevel level = OptimizationLevel::All) const {
    SessionOptions options;
    options.intra_op_threads = threads;
    options.optimization = level;
    return session(options);
  }
  // Writes the model to `path` and returns the path.
  std::filesystem::path write(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes();
    return path;
  }

 private:
  onnx::ModelProto model_;
};

inline void set_int(onnx::NodeProto& n, const std::string& key, int64_t v) {
  auto* a = n.add_attribute();
  a->set_name(key);
  a->set_type(onnx::AttributeProto::INT);
  a->set_i(v);
}

inline void set_ints(onnx::NodeProto& n, const std::string& key, const std::vector<int64_t>& values) {
  auto* a = n.add_attribute();
  a->set_name(key);
  a->set_type(onnx::AttributeProto::INTS);
  for (int64_t v : values) a->add_ints(v);
}

// n values drawn uniformly from [-1, 1).
inline std::vector<float> random_values(int64_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = dist(rng);
  return v;
}

// A folder for files written by the tests, inside the build tree.
inline std::filesystem::path scratch_dir(const std::string& name) {
  std::filesystem::path dir = vireth::test_fixtures::binary_dir() / "onnx-test-files" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vonnx::testing
