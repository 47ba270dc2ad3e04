// The reader of the identity facts document, the once-built table and the lookups by key.
#include "text/about/identity_facts.h"

#include <mutex>

namespace vireth::text::about {
namespace {

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::optional<IdentityFact> IdentityFactReader::next_identity_fact() {
  while (!rest_.empty()) {
    const auto end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_blanks(line).empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    return IdentityFact{std::string(trim_blanks(line.substr(0, tab))), std::string(trim_blanks(line.substr(tab + 1)))};
  }
  return std::nullopt;
}

std::vector<IdentityFact> build_identity_answers(std::string_view document) {
  std::vector<IdentityFact> out;
  IdentityFactReader reader(document);
  while (auto fact = reader.next_identity_fact()) out.push_back(std::move(*fact));
  return out;
}

std::span<const IdentityFact> identity_answers() {
  static std::once_flag once;
  static std::vector<IdentityFact> table;
  std::call_once(once, [] { table = build_identity_answers(IdentityFacts); });
  return table;
}

std::string identity_fact(std::string_view key) {
  for (const IdentityFact& fact : identity_answers())
    if (fact.key == key) return fact.text;
  return {};
}

std::string identity_answer_text() { return identity_fact("unknown"); }

}  // namespace vireth::text::about
