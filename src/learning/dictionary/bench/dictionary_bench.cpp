// dictionary-bench: the personal dictionary's costs on a dictation.
//   apply_200_words_1000_entries_us  one apply_dictionary over a 200-word transcript with an index of
//                                    1000 entries (pairs and right-only forms), sound-alike on
//   index_build_1000_entries_ms      build_dictionary_index of those 1000 entries
//   wordset_lookup_ns                one membership test in the large word set
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "learning/dictionary/dictionary.h"
#include "learning/dictionary/word_set.h"

using namespace vireth::dictionary;
using Clock = std::chrono::steady_clock;

namespace {

std::string made_up_word(int i) {
  static const char* syllables[] = {"bra", "zon", "kel", "vik", "tor", "mun", "shi", "dax", "lep", "quo"};
  std::string w;
  for (int n = i + 1, k = 0; k < 3; ++k, n /= 10) w += syllables[n % 10];
  return w;
}

}  // namespace

int main() {
  std::vector<DictionaryEntry> entries;
  for (int i = 0; i < 1000; ++i) {
    DictionaryEntry e;
    e.id = i + 1;
    e.created_at = 1000 - i;
    e.right = made_up_word(i);
    e.right[0] = static_cast<char>(e.right[0] - 'a' + 'A');
    if (i % 2 == 0) e.wrong = made_up_word(i + 7) + "x";
    entries.push_back(std::move(e));
  }
  const std::vector<std::pair<std::int64_t, std::string>> never;
  constexpr int kBuilds = 20;
  const auto b0 = Clock::now();
  for (int i = 0; i < kBuilds - 1; ++i) (void)build_dictionary_index(entries, never);
  const auto index = build_dictionary_index(entries, never);
  const double build_ms = std::chrono::duration<double, std::milli>(Clock::now() - b0).count() / kBuilds;

  std::string text;
  const char* everyday[] = {"the", "meeting", "moved", "to", "thursday", "because", "of", "travel"};
  for (int i = 0; i < 200; ++i) {
    if (!text.empty()) text += ' ';
    text += i % 10 == 3 ? made_up_word(i * 3) + "x" : i % 10 == 7 ? made_up_word(i) + "e" : everyday[i % 8];
  }
  const auto& options = build_match_options("en", {});
  constexpr int kApplies = 200;
  std::size_t changes = 0;
  const auto a0 = Clock::now();
  for (int i = 0; i < kApplies; ++i) changes += apply_dictionary(index, text, options, false).changes.size();
  const double apply_us = std::chrono::duration<double, std::micro>(Clock::now() - a0).count() / kApplies;

  const auto& large = large_word_set();
  const char* probes[] = {"aardvark", "zyzzyva", "hello", "notaword", "thursday", "quixotic", "blorf", "travel"};
  constexpr int kLookups = 2000000;
  std::size_t hits = 0;
  const auto l0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) hits += large.contains(probes[i % 8]);
  const double lookup_ns = std::chrono::duration<double, std::nano>(Clock::now() - l0).count() / kLookups;

  std::printf("apply_200_words_1000_entries_us %.1f\n", apply_us);
  std::printf("index_build_1000_entries_ms %.2f\n", build_ms);
  std::printf("wordset_lookup_ns %.1f\n", lookup_ns);
  std::fprintf(stderr, "(%zu changes per pass, %zu hits)\n", changes / kApplies, hits);
  return 0;
}
