// The steps of the sound-alike repair over the tables of sound_alike_tables.cpp, with the
// command recognition deciding which repairs are kept.
#include "text/sound_alike.h"

#include <algorithm>
#include <unordered_map>
#include <variant>
#include <vector>

#include "text/double_metaphone.h"
#include "text/edit_command.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/phrase_lexicon.h"
#include "text/sound_alike_tables.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

using Words = std::vector<std::string>;

struct FixEntry {
  Words heard;
  Words repair;
};

struct TargetWord {
  std::string_view word;
  MetaphoneKeys keys;
};

// Built once on first use, read-only afterwards.
struct SoundAlikeTables {
  std::unordered_map<std::string_view, std::string_view> mishearings;  // heard -> command
  std::vector<FixEntry> fixes;                                         // most words first
  std::vector<TargetWord> targets;                                     // with their keys
};

Words split_on_spaces(std::string_view s) { return split_at_spaces(s, false); }

const SoundAlikeTables& tables() {
  static const SoundAlikeTables built = [] {
    SoundAlikeTables t;
    for (const MishearingGroup& group : command_mishearings())
      for (std::string_view heard : group.heard) t.mishearings.emplace(heard, group.command);
    for (const PhraseFix& fix : command_phrase_fixes_as_given())
      t.fixes.push_back({split_on_spaces(fix.heard), split_on_spaces(fix.repair)});
    std::stable_sort(t.fixes.begin(), t.fixes.end(),
                     [](const FixEntry& a, const FixEntry& b) { return a.heard.size() > b.heard.size(); });
    for (std::string_view word : soundalike_command_words()) t.targets.push_back({word, double_metaphone(word)});
    return t;
  }();
  return built;
}

std::optional<std::string_view> misheard_command(const std::string& utterance) {
  const auto& map = tables().mishearings;
  const auto it = map.find(utterance);
  if (it == map.end() || is_edit_command(utterance)) return std::nullopt;
  return it->second;
}

// Whether the recognition understands the text as an edit command it knows.
bool is_command_phrase(const std::string& text) {
  const EditRecognition r = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionQuickCommand>(r)) return true;
  const auto* steps = std::get_if<RecognitionSteps>(&r);
  if (steps == nullptr || steps->steps.empty()) return false;
  return std::all_of(steps->steps.begin(), steps->steps.end(), [](const EditStep& step) {
    return !std::holds_alternative<KindUnlisted>(edit_command_from_label(step));
  });
}

Words with_phrase_fixes(const Words& words) {
  Words out;
  std::size_t i = 0;
  while (i < words.size()) {
    const FixEntry* hit = nullptr;
    for (const FixEntry& fix : tables().fixes) {
      if (i + fix.heard.size() <= words.size() &&
          std::equal(fix.heard.begin(), fix.heard.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) {
        hit = &fix;
        break;
      }
    }
    if (hit == nullptr) {
      out.push_back(words[i++]);
      continue;
    }
    out.insert(out.end(), hit->repair.begin(), hit->repair.end());
    i += hit->heard.size();
  }
  return out;
}

bool keys_match(const MetaphoneKeys& word, const MetaphoneKeys& target) {
  return word.primary == target.primary || (!word.alternate.empty() && word.alternate == target.primary) ||
         (!target.alternate.empty() && (target.alternate == word.primary || target.alternate == word.alternate));
}

// The single command word that sounds like `word` and is close in its letters, if exactly one.
std::optional<std::string_view> sound_alike_word(const std::string& word) {
  if (to_scalars(word).size() < 4 || in_word_list(soundalike_command_words(), word) || in_word_list(soundalike_skip_words(), word))
    return std::nullopt;
  const MetaphoneKeys keys = double_metaphone(word);
  if (keys.primary.empty()) return std::nullopt;
  std::optional<std::string_view> found;
  for (const TargetWord& target : tables().targets) {
    if (!keys_match(keys, target.keys)) continue;
    if (edit_distance(word, target.word) > (target.word.size() <= 3 ? 1u : 2u)) continue;
    if (found && *found != target.word) return std::nullopt;
    found = target.word;
  }
  return found;
}

std::optional<Words> repaired_words(const Words& list) {
  Words copy = list;
  bool replaced = false;
  for (std::string& word : copy) {
    if (const auto target = sound_alike_word(word)) {
      word = std::string(*target);
      replaced = true;
    }
  }
  if (replaced && is_command_phrase(join_words(copy))) return copy;
  if (list.size() < 2) return std::nullopt;
  for (std::size_t j = 0; j + 1 < list.size(); ++j) {
    const std::string pair = list[j] + list[j + 1];
    for (std::string_view target : soundalike_command_words()) {
      if (target.size() < 6 || edit_distance(target, pair) > 1) continue;
      Words merged = list;
      merged[j] = std::string(target);
      merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      if (is_command_phrase(join_words(merged))) return merged;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> repair_misheard_command(std::string_view text) {
  const auto command = misheard_command(join_words(command_words(text)));
  if (!command) return std::nullopt;
  return std::string(*command);
}

std::optional<std::string> phonetic_alike(std::string_view text) {
  const Words words = command_words(text);
  if (words.empty()) return std::nullopt;
  Words list;
  if (const auto command = misheard_command(join_words(words))) {
    list = split_on_spaces(*command);
  } else {
    list = with_phrase_fixes(words);
  }
  for (const VerbBaseForm& verb : verb_base_forms()) {
    if (list.front() == verb.form) {
      list.front() = std::string(verb.base);
      break;
    }
  }
  bool changed = list != words;
  if (list.size() <= 12 && !is_command_phrase(join_words(list))) {
    if (auto repaired = repaired_words(list)) {
      list = std::move(*repaired);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::string out = join_words(list);
  if (trim_white_space_end(text).ends_with('?')) out += '?';
  return out;
}

}  // namespace vireth::text
