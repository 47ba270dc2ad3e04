// The word list the voice's checks run over: lower-case words of the system's American English
// word list (wamerican), taken at an even stride since the list carries no frequencies.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace vireth::voice {

inline constexpr const char* kAmericanWordList = "/usr/share/dict/american-english";

// `count` words (fewer when the list is shorter), each of a-z only, or empty without the list.
inline std::vector<std::string> american_word_sample(std::size_t count, const char* path = kAmericanWordList) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) {
    bool plain = !line.empty();
    for (char c : line) plain = plain && c >= 'a' && c <= 'z';
    if (plain) all.push_back(line);
  }
  if (all.size() <= count) return all;
  std::vector<std::string> sample;
  sample.reserve(count);
  for (std::size_t k = 0; k < count; ++k) sample.push_back(all[k * all.size() / count]);
  return sample;
}

}  // namespace vireth::voice
