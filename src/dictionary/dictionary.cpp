// The personal dictionary's smallest form: matching heard words and holding the index.
#include "dictionary/dictionary.h"

#include <chrono>

#include "text/fold.h"

namespace vireth::dictionary {
namespace {

bool entry_applies(const DictionaryEntry& entry, const DictionaryContext& context) {
  return !entry.language || *entry.language == context.language;
}

// The folded words of an entry's heard form; empty when it has none.
std::vector<std::string> heard_words(const DictionaryEntry& entry) {
  std::vector<std::string> words;
  for (const auto& heard : entry.heard) {
    for (auto& token : text::tokenise_words(heard)) words.push_back(std::move(token.text));
  }
  return words;
}

}  // namespace

std::string fold_dictionary_text(std::string_view text) { return text::fold_accents_trimmed(text); }

bool is_known_word(const DictionaryIndex& index, const DictionaryContext& context, std::string_view word) {
  const auto folded = fold_dictionary_text(word);
  if (folded.empty()) return true;
  for (const auto& entry : index.entries) {
    if (!entry_applies(entry, context)) continue;
    if (fold_dictionary_text(entry.written) == folded) return true;
    for (const auto& heard : heard_words(entry)) {
      if (heard == folded) return true;
    }
  }
  return false;
}

DictionaryResult apply_dictionary(const DictionaryIndex& index, std::string_view text,
                                  const DictionaryContext& context, bool /*after_editor*/) {
  struct Candidate {
    const DictionaryEntry* entry;
    std::vector<std::string> words;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : index.entries) {
    if (!entry_applies(entry, context) || entry.written.empty()) continue;
    auto words = heard_words(entry);
    if (!words.empty()) candidates.push_back({&entry, std::move(words)});
  }
  DictionaryResult result;
  const auto tokens = text::tokenise_words(text);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < tokens.size();) {
    const Candidate* best = nullptr;
    for (const auto& c : candidates) {
      if (c.words.size() > tokens.size() - i || (best && c.words.size() <= best->words.size())) continue;
      bool match = true;
      for (std::size_t k = 0; k < c.words.size() && match; ++k) match = tokens[i + k].text == c.words[k];
      if (match) best = &c;
    }
    if (!best) {
      ++i;
      continue;
    }
    const auto start = tokens[i].start;
    const auto end = tokens[i + best->words.size() - 1].end;
    const auto heard = text.substr(start, end - start);
    if (heard != best->entry->written) {
      result.text.append(text.substr(copied, start - copied));
      result.text.append(best->entry->written);
      copied = end;
      result.changes.push_back({best->entry->id, std::string(heard), best->entry->written, false});
    }
    i += best->words.size();
  }
  result.text.append(text.substr(copied));
  return result;
}

std::shared_ptr<const DictionaryIndex> DictionaryManager::index() const {
  std::lock_guard lock(mutex_);
  return index_;
}

void DictionaryManager::set_index(DictionaryIndex index) {
  auto shared = std::make_shared<const DictionaryIndex>(std::move(index));
  std::lock_guard lock(mutex_);
  index_ = std::move(shared);
}

std::optional<DictionaryContext> DictionaryManager::context_for(std::string_view /*model_id*/,
                                                               std::string_view language) const {
  if (language.empty()) return std::nullopt;
  const bool english = language == "en" || language.starts_with("en-") || language.starts_with("en_");
  return DictionaryContext{std::string(language), english};
}

void DictionaryManager::record_use(const std::vector<std::int64_t>& entry_ids) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::lock_guard lock(mutex_);
  for (const auto id : entry_ids) {
    auto it = uses_.begin();
    while (it != uses_.end() && it->first != id) ++it;
    if (it == uses_.end()) it = uses_.insert(uses_.end(), {id, Use{}});
    ++it->second.times_applied;
    it->second.last_applied_ms = now;
  }
}

std::optional<DictionaryManager::Use> DictionaryManager::use_of(std::int64_t entry_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, use] : uses_) {
    if (id == entry_id) return use;
  }
  return std::nullopt;
}

}  // namespace vireth::dictionary
