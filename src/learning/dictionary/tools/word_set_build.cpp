// word-set-build: writes the three built-in word sets from the system's word lists.
//
// Usage: word-set-build OUT_DIR AMERICAN AMERICAN_LARGE BRITISH_LARGE
//   common.vws  the lower-case entries of AMERICAN (possessives and accented words kept), NFC
//   large.vws   every entry of AMERICAN_LARGE made only of the letters A-Z and a-z, lower-cased
//   names.vws   the capitalised entries (a capital A-Z, then letters A-Z or a-z) of both large
//               lists, lower-cased
// Each set is a minimal acyclic automaton in the layout of word_set_format.h.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "learning/dictionary/word_set_format.h"

namespace fmt_ns = vireth::dictionary::word_set_format;

namespace {

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "word-set-build: cannot read " << path << "\n";
    std::exit(1);
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool ascii_letters(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string ascii_lower(std::string w) {
  for (auto& c : w) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return w;
}

// Builds the automaton from words sorted bytewise without repeats (incremental construction:
// each finished node is frozen into the output, shared with an equal node frozen before).
class Builder {
 public:
  void add(const std::string& word) {
    std::size_t common = 0;
    while (common < word.size() && common < previous_.size() && word[common] == previous_[common]) ++common;
    freeze_from(common);
    if (path_.size() < word.size() + 1) path_.resize(word.size() + 1);
    for (std::size_t i = common; i < word.size(); ++i) path_[i].arcs.push_back({static_cast<std::uint8_t>(word[i]), 0});
    path_[word.size()].final = true;
    previous_ = word;
    ++count_;
  }

  std::vector<std::uint8_t> finish() {
    freeze_from(0);
    const std::uint32_t root = freeze(path_[0]);
    std::vector<std::uint8_t> out(fmt_ns::kHeadBytes);
    std::memcpy(out.data(), fmt_ns::kMagic.data(), 4);
    put32(out, 4, root);
    put32(out, 8, static_cast<std::uint32_t>(nodes_.size()));
    put32(out, 12, count_);
    const std::uint64_t sum = fmt_ns::fnv1a(nodes_.data(), nodes_.size());
    for (int i = 0; i < 8; ++i) out[16 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    out.insert(out.end(), nodes_.begin(), nodes_.end());
    return out;
  }

 private:
  struct Arc {
    std::uint8_t label;
    std::uint32_t target;
  };
  struct Pending {
    bool final = false;
    std::vector<Arc> arcs;
  };

  static void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  // Freezes the path's nodes below depth `depth` (deepest first) into their parents' last arcs.
  void freeze_from(std::size_t depth) {
    for (std::size_t d = previous_.size(); d > depth; --d) {
      path_[d - 1].arcs.back().target = freeze(path_[d]);
      path_[d] = Pending{};
    }
  }

  std::uint32_t freeze(const Pending& node) {
    std::string bytes;
    bytes.push_back(static_cast<char>(node.final ? fmt_ns::kFinal : 0));
    if (node.arcs.size() > 255) {
      std::cerr << "word-set-build: a node has more than 255 arcs\n";
      std::exit(1);
    }
    bytes.push_back(static_cast<char>(node.arcs.size()));
    for (const auto& a : node.arcs) {
      bytes.push_back(static_cast<char>(a.label));
      for (int i = 0; i < 3; ++i) bytes.push_back(static_cast<char>(a.target >> (8 * i)));
    }
    const auto [it, added] = frozen_.try_emplace(bytes, static_cast<std::uint32_t>(nodes_.size()));
    if (added) {
      if (nodes_.size() > fmt_ns::kMaxOffset) {
        std::cerr << "word-set-build: the set is too large for 24-bit offsets\n";
        std::exit(1);
      }
      nodes_.insert(nodes_.end(), bytes.begin(), bytes.end());
    }
    return it->second;
  }

  std::vector<Pending> path_ = std::vector<Pending>(1);
  std::string previous_;
  std::uint32_t count_ = 0;
  std::unordered_map<std::string, std::uint32_t> frozen_;
  std::vector<std::uint8_t> nodes_;
};

void write_set(const std::string& path, std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  Builder builder;
  for (const auto& w : words) builder.add(w);
  const auto blob = builder.finish();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  if (!out) {
    std::cerr << "word-set-build: cannot write " << path << "\n";
    std::exit(1);
  }
}

// The lower-case entries of the common list, in composed form.
std::vector<std::string> common_words(const std::vector<std::string>& lines) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const auto text = icu::UnicodeString::fromUTF8(line);
    if (text.isEmpty() || u_isupper(text.char32At(0))) continue;
    status = U_ZERO_ERROR;
    auto composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) continue;
    std::string word;
    composed.toLower().toUTF8String(word);
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: word-set-build OUT_DIR AMERICAN AMERICAN_LARGE BRITISH_LARGE\n";
    return 2;
  }
  const std::string dir = argv[1];
  write_set(dir + "/common.vws", common_words(read_lines(argv[2])));
  std::vector<std::string> large;
  std::vector<std::string> names;
  for (const char* list : {argv[3], argv[4]}) {
    const bool american = list == argv[3];
    for (const auto& line : read_lines(list)) {
      if (!ascii_letters(line)) continue;
      if (american) large.push_back(ascii_lower(line));
      if (line[0] >= 'A' && line[0] <= 'Z' && line.size() > 1) names.push_back(ascii_lower(line));
    }
  }
  write_set(dir + "/large.vws", std::move(large));
  write_set(dir + "/names.vws", std::move(names));
  return 0;
}
