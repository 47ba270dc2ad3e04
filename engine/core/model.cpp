// The model base class and the model-level getters of the interface.
#include "model.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<uint64_t> g_next_model_id{1};
}  // namespace

transcribe_model::transcribe_model() : id(g_next_model_id.fetch_add(1)) { caps.struct_size = 0; }
transcribe_model::~transcribe_model() = default;

namespace {

void rebuild(std::vector<std::string>& list, std::vector<const char*>& ptrs, int32_t& count,
             const char* const*& first) {
  ptrs.clear();
  for (const auto& s : list) ptrs.push_back(s.c_str());
  count = static_cast<int32_t>(ptrs.size());
  first = ptrs.empty() ? nullptr : ptrs.data();
}

}  // namespace

void transcribe_model::set_languages(std::vector<std::string> list) {
  languages = std::move(list);
  rebuild(languages, language_ptrs, caps.n_languages, caps.languages);
}

void transcribe_model::set_target_languages(std::vector<std::string> list) {
  target_languages = std::move(list);
  rebuild(target_languages, target_language_ptrs, caps.n_target_languages, caps.target_languages);
}

extern "C" {

void transcribe_model_free(transcribe_model* model) { delete model; }

transcribe_status transcribe_model_get_capabilities(const transcribe_model* model, transcribe_capabilities* out) {
  if (model == nullptr || out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (out->struct_size <= 30) return TRANSCRIBE_ERR_STRUCT_SIZE;
  const uint64_t size = out->struct_size;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof(transcribe_capabilities)));
  std::memcpy(static_cast<void*>(out), &model->caps, n);
  out->struct_size = size;
  return TRANSCRIBE_OK;
}

const char* transcribe_model_arch_string(const transcribe_model* model) {
  if (model == nullptr || model->ops == nullptr || model->ops->name == nullptr) return "";
  return model->ops->name;
}

const char* transcribe_model_variant_string(const transcribe_model* model) {
  return model == nullptr ? "" : model->variant.c_str();
}

const char* transcribe_model_backend(const transcribe_model* model) {
  return model == nullptr ? "" : model->backend_name.c_str();
}

bool transcribe_model_supports(const transcribe_model* model, uint32_t feature) {
  if (model == nullptr || feature >= 64) return false;
  return (model->features >> feature) & 1u;
}

}  // extern "C"
