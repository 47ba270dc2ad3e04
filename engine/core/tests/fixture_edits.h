// Test helper: edits of a fixture description that make broken or unusual model files: keys
// replaced, added or left out, tensors left out, reshaped or retyped. They fit every fixture
// description with the fields `edit_keys` (run on the writer after the description's own keys),
// `omit_keys`, `omit_tensors`, `tensor_shapes` and `tensor_types`.
//
// An edit is a function of the description. The plain calls of `edits` fit any description:
//
//   using namespace transcribe::fixtures::edits;
//   const std::function<void(MySpec&)> e = both(omit("stt.my.key"), u32("stt.my.width", 3));
//
// and Edits<Spec> spells the same edits for one description (`E::omit(...)`, `E::Edit`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {
namespace edits {

// Runs `fn` on the writer after the description's keys (and after any earlier edit).
template <typename Spec>
void set_keys(Spec& s, std::function<void(vt::gguf::Writer&)> fn) {
  auto prev = s.edit_keys;
  s.edit_keys = [prev, fn](vt::gguf::Writer& w) {
    if (prev) prev(w);
    fn(w);
  };
}

// The key set to `v`: in its place when the description writes it, after its keys otherwise.
template <typename T>
auto set(std::string key, T v) {
  return [=](auto& s) { set_keys(s, [=](vt::gguf::Writer& w) { w.template set<T>(key, v); }); };
}
inline auto u32(std::string key, uint32_t v) { return set<uint32_t>(std::move(key), v); }
inline auto i32(std::string key, int32_t v) { return set<int32_t>(std::move(key), v); }
inline auto f32(std::string key, float v) { return set<float>(std::move(key), v); }
inline auto str(std::string key, std::string v) {
  return [=](auto& s) { set_keys(s, [=](vt::gguf::Writer& w) { w.set_string(key, v); }); };
}

// The key set to an array of `v`, in its place.
template <typename T>
auto array(std::string key, std::vector<T> v) {
  return [=](auto& s) { set_keys(s, [=](vt::gguf::Writer& w) { w.template set_array<T>(key, v); }); };
}
inline auto ints(std::string key, std::vector<int32_t> v) { return array<int32_t>(std::move(key), std::move(v)); }

// The key left out of the description's keys and written after them as an array of `v`.
template <typename T>
auto list(std::string key, std::vector<T> v) {
  return [=](auto& s) {
    s.omit_keys.push_back(key);
    set_keys(s, [=](vt::gguf::Writer& w) { w.template set_array<T>(key, v); });
  };
}

inline auto omit(std::string key) {
  return [=](auto& s) { s.omit_keys.push_back(key); };
}
inline auto type(std::string name, vt::Type t) {
  return [=](auto& s) { s.tensor_types[name] = t; };
}
inline auto shape(std::string name, std::vector<int64_t> ne) {
  return [=](auto& s) { s.tensor_shapes[name] = ne; };
}
inline auto drop(std::string name) {
  return [=](auto& s) { s.omit_tensors.push_back(name); };
}

// Both edits, `a` first.
template <typename A, typename B>
auto both(A a, B b) {
  return [=](auto& s) {
    a(s);
    b(s);
  };
}

}  // namespace edits

template <typename Spec>
struct Edits {
  using Edit = std::function<void(Spec&)>;

  static void set_keys(Spec& s, std::function<void(vt::gguf::Writer&)> fn) { edits::set_keys(s, std::move(fn)); }
  template <typename T>
  static Edit set(std::string key, T v) {
    return edits::set<T>(std::move(key), v);
  }
  static Edit str(std::string key, std::string v) { return edits::str(std::move(key), std::move(v)); }
  static Edit omit(std::string key) { return edits::omit(std::move(key)); }
  static Edit type(std::string name, vt::Type t) { return edits::type(std::move(name), t); }
  static Edit shape(std::string name, std::vector<int64_t> ne) { return edits::shape(std::move(name), std::move(ne)); }
  static Edit drop(std::string name) { return edits::drop(std::move(name)); }
};

}  // namespace transcribe::fixtures
