// The weights of a hub checkpoint folder: opening its safetensors files, finding and checking
// tensors by their hub names, and the element-type conversion of the values written back.
#include "hub_weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "hub_folder.h"
#include "tensor/quant.h"

namespace transcribe::convert {

namespace fs = std::filesystem;
namespace st = vt::safetensors;
using nlohmann::json;

Result<void> HubWeights::open(const fs::path& folder) {
  std::vector<std::string> files;
  if (fs::exists(folder / "model.safetensors.index.json") && !fs::exists(folder / "model.safetensors")) {
    json index;
    TAKE(index, read_json(folder, "model.safetensors.index.json"));
    if (!index.contains("weight_map") || !index["weight_map"].is_object())
      return Error{"model.safetensors.index.json: field \"weight_map\" is not an object"};
    std::unordered_set<std::string> seen;
    for (const auto& [name, file] : index["weight_map"].items()) {
      if (!file.is_string() || file.get<std::string>().find('/') != std::string::npos)
        return Error{"model.safetensors.index.json: tensor \"" + name + "\" names no file of the folder"};
      if (seen.insert(file.get<std::string>()).second) files.push_back(file);
    }
  } else {
    files = {"model.safetensors"};
  }
  for (const std::string& f : files) {
    auto file = st::open((folder / f).string());
    if (!file) return file.error();
    files_.push_back(std::move(*file));
  }
  for (const st::File& f : files_)
    for (const st::TensorInfo& t : f.tensors()) by_name_.emplace(t.name, Place{&f, &t});
  return {};
}

const st::TensorInfo* HubWeights::find(const std::string& name, const st::File** file) {
  const std::string bare = name.rfind("model.", 0) == 0 ? name.substr(std::string("model.").size()) : name;
  for (const std::string& n : {name, bare})
    if (const auto it = by_name_.find(n); it != by_name_.end()) {
      used_.insert(n);
      *file = it->second.file;
      return it->second.tensor;
    }
  return nullptr;
}

Result<HubWeights::Place> HubWeights::locate(const std::string& hub, const std::vector<int64_t>& ne,
                                             const std::string& what) {
  Place p{};
  p.tensor = find(hub, &p.file);
  if (p.tensor == nullptr) return Error{"the weights have no tensor \"" + hub + "\" (for " + what + ")"};
  const std::vector<int64_t> got(p.tensor->shape.rbegin(), p.tensor->shape.rend());
  if (got != ne)
    return Error{"tensor \"" + p.tensor->name + "\" has the shape " + shape_text(p.tensor->shape) +
                 ", the model's sizes ask for " + shape_text(std::vector<int64_t>(ne.rbegin(), ne.rend()))};
  return p;
}

Result<void> HubWeights::check(const std::string& hub, const std::vector<int64_t>& ne, const std::string& what) {
  if (auto p = locate(hub, ne, what); !p) return p.error();
  return {};
}

Result<std::vector<float>> HubWeights::values(const std::string& hub, const std::vector<int64_t>& ne,
                                              const std::string& what) {
  Place p{};
  TAKE(p, locate(hub, ne, what));
  auto v = p.file->read_f32(*p.tensor);
  if (!v) return v.error();
  const auto bad = std::count_if(v->begin(), v->end(), [](float x) { return !std::isfinite(x); });
  if (bad > 0)
    warnings_.push_back("tensor \"" + p.tensor->name + "\" holds " + std::to_string(bad) + " of " +
                        std::to_string(v->size()) + " values that are not finite (NaN or infinite)");
  return v;
}

std::string HubWeights::unused() const {
  for (const st::File& f : files_)
    for (const st::TensorInfo& t : f.tensors())
      if (!used_.contains(t.name)) return t.name;
  return {};
}

std::string shape_text(const std::vector<int64_t>& s) {
  std::string out = "[";
  for (size_t i = 0; i < s.size(); ++i) out += (i ? ", " : "") + std::to_string(s[i]);
  return out + "]";
}

std::vector<uint8_t> to_bytes(vt::Type type, const std::vector<float>& v) {
  std::vector<uint8_t> bytes(vt::row_size(type, static_cast<int64_t>(v.size())));
  if (type == vt::Type::F32) std::memcpy(bytes.data(), v.data(), bytes.size());
  else vt::get_type_traits(type)->from_float(v.data(), bytes.data(), static_cast<int64_t>(v.size()));
  return bytes;
}

}  // namespace transcribe::convert
