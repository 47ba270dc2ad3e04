// Name entries with their keys, and the process-wide current list.
#include "transcription/name_check/name_list.h"

#include <mutex>

#include "transcription/name_check/name_keys.h"
#include "text/shape/matching.h"

namespace vireth::name_check {
namespace {

std::mutex g_mutex;
std::shared_ptr<const NameList> g_list = std::make_shared<NameList>();

}  // namespace

NameEntry make_name_entry(const std::string& text, const std::vector<std::string>& variants) {
  NameEntry entry;
  entry.text = text;
  const PhoneticKeys keys = name_phonetic_keys(text);
  entry.skeleton = keys.skeleton;
  entry.key = keys.key;
  const auto words = text::shape::split_words(text);
  if (words.size() == 2 || words.size() == 3) {
    for (const auto& w : words) {
      const PhoneticKeys wk = name_phonetic_keys(w);
      entry.parts.push_back({name_letters(w), wk.skeleton, wk.key, w.find('-') != std::string_view::npos});
    }
  }
  for (const auto& v : variants) {
    const PhoneticKeys vk = name_phonetic_keys(v);
    entry.variants.push_back({v, vk.skeleton, vk.key});
  }
  return entry;
}

std::shared_ptr<const NameList> current_name_list() {
  std::lock_guard lock(g_mutex);
  return g_list;
}

void set_name_list(std::shared_ptr<const NameList> list) {
  std::lock_guard lock(g_mutex);
  g_list = list ? std::move(list) : std::make_shared<NameList>();
}

}  // namespace vireth::name_check
