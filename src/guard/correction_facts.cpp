// Fact tokens, final settle changes and the dictation without hesitations.
#include "guard/correction_facts.h"

#include <algorithm>
#include <array>

#include "actions/correction_tokens.h"
#include "actions/settle_facts.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 6> kHesitations = {"um", "uh", "erm", "uhm", "umm", "hmm"};

bool is_hesitation(std::string_view word) {
  for (const auto h : kHesitations) {
    if (word.size() == h.size() && std::equal(word.begin(), word.end(), h.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80 || c == '\'';
}

}  // namespace

std::vector<std::string> fact_tokens(std::string_view phrase) {
  std::vector<std::string> facts;
  for (const auto& token : actions::correction_tokens(phrase)) {
    auto form = actions::extract_protected_facts(token.text);
    if (actions::is_fact(form)) facts.push_back(std::move(form));
  }
  return facts;
}

std::vector<std::size_t> find_dropped_fact(std::span<const actions::SettleChange> changes) {
  std::vector<std::size_t> finals;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto to = fact_tokens(changes[i].to);
    bool taken_back = false;
    for (std::size_t j = i + 1; j < changes.size() && !taken_back; ++j) {
      taken_back = !to.empty() && fact_tokens(changes[j].from) == to;
    }
    if (!taken_back) finals.push_back(i);
  }
  return finals;
}

std::string correction_source_facts(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_byte(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_byte(text[end])) ++end;
    const auto word = text.substr(i, end - i);
    if (is_hesitation(word)) {
      while (end < text.size() && (text[end] == ',' || text[end] == ' ')) ++end;
    } else {
      out.append(word);
    }
    i = end;
  }
  return out;
}

}  // namespace vireth::guard
