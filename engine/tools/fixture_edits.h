// Test helper: edits of a fixture description that make broken model files (keys replaced or left
// out, tensors left out, reshaped or retyped), for any fixture description with the fields `edit_keys`,
// `omit_keys`, `omit_tensors`, `tensor_shapes` and `tensor_types`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

template <typename Spec>
struct Edits {
  using Edit = std::function<void(Spec&)>;

  // Runs `fn` on the writer after the fixture description's keys (and after any earlier edit).
  static void set_keys(Spec& s, std::function<void(vt::gguf::Writer&)> fn) {
    auto prev = s.edit_keys;
    s.edit_keys = [prev, fn](vt::gguf::Writer& w) {
      if (prev) prev(w);
      fn(w);
    };
  }
  template <typename T>
  static Edit set(std::string key, T v) {
    return [=](Spec& s) { set_keys(s, [=](vt::gguf::Writer& w) { w.template set<T>(key, v); }); };
  }
  static Edit str(std::string key, std::string v) {
    return [=](Spec& s) { set_keys(s, [=](vt::gguf::Writer& w) { w.set_string(key, v); }); };
  }
  static Edit omit(std::string key) {
    return [=](Spec& s) { s.omit_keys.push_back(key); };
  }
  static Edit type(std::string name, vt::Type t) {
    return [=](Spec& s) { s.tensor_types[name] = t; };
  }
  static Edit shape(std::string name, std::vector<int64_t> ne) {
    return [=](Spec& s) { s.tensor_shapes[name] = ne; };
  }
  static Edit drop(std::string name) {
    return [=](Spec& s) { s.omit_tensors.push_back(name); };
  }
};

}  // namespace transcribe::fixtures
