// The pronunciation lexicon: English words and their phonemes in a compact code, one process-wide
// table filled once from the lexicon file plus a few built-in entries, read without locks after.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vireth::voice {

// One phoneme: its code letter (vowels lower case, consonants capitals) and its stress (vowels 0
// unstressed, 1 primary, 2 secondary; consonants 9).
struct PhonemeCode {
  char letter;
  std::uint8_t stress;
  bool operator==(const PhonemeCode&) const = default;
};
using Pronunciation = std::vector<PhonemeCode>;

inline constexpr std::uint8_t kConsonantStress = 9;
inline bool is_vowel_code(PhonemeCode code) { return code.letter >= 'a' && code.letter <= 'z'; }

// Parses a code text ("k2Ko1"): a vowel letter with its stress digit, a consonant alone; none
// when the text is malformed. The empty text gives an empty pronunciation.
std::optional<Pronunciation> parse_phoneme_code(std::string_view text);
// The code text of a pronunciation.
std::string phoneme_code_text(std::span<const PhonemeCode> codes);

// The words the application always pronounces its own way, whatever the file says.
struct BuiltInPronunciation {
  std::string_view word;
  std::string_view code;
};
extern const std::array<BuiltInPronunciation, 18> BUILT_IN_PRONUNCIATIONS;

// Room for a full-size lexicon, so that loading one never grows the table.
inline constexpr std::size_t kLexiconCapacity = 229'376;

class PronunciationLexicon {
 public:
  PronunciationLexicon();
  // The lexicon of a file's text (lines of word, TAB, code text) followed by the built-in
  // entries; malformed lines are skipped.
  static PronunciationLexicon from_text(std::string_view text);
  // The same from a file; a missing, unreadable or invalid file counts as empty.
  static PronunciationLexicon from_file(const std::filesystem::path& path);

  const Pronunciation* find(std::string_view word) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
  };
  void insert(std::string_view word, Pronunciation codes);
  std::unordered_map<std::string, Pronunciation, WordHash, std::equal_to<>> entries_;
};

// Loads the process-wide lexicon from `path` on the first call; every later call returns at once.
// Safe from several threads: one builds the table while the others wait.
void load_lexicon(const std::filesystem::path& path);
// The process-wide lexicon, or none before it is loaded.
const PronunciationLexicon* loaded_lexicon();
// The pronunciation of a word in the process-wide lexicon; none before loading.
std::optional<Pronunciation> lexicon_lookup(std::string_view word);

}  // namespace vireth::voice
