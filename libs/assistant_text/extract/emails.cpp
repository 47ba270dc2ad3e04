// The e-mail address recogniser: grown outwards from each at sign over a plain ASCII address.
#include "text/ascii_chars.h"
#include "assistant_text/extract/recognisers.h"

namespace vireth::text::extract {
namespace {

bool local_char(char c) { return is_ascii_alnum(c) || c == '%' || c == '\'' || c == '+' || c == '-' || c == '.' || c == '_'; }
bool domain_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }

}  // namespace

std::vector<std::string> find_email_addresses(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t from = at;
    while (from > 0 && local_char(text[from - 1])) --from;
    while (from < at && (text[from] == '.' || text[from] == '\'')) ++from;
    std::size_t to = at + 1;
    while (to < text.size() && domain_char(text[to])) ++to;
    while (to > at + 1 && (text[to - 1] == '-' || text[to - 1] == '.')) --to;
    const std::string_view domain = text.substr(at + 1, to - at - 1);
    if (from == at || domain.find('.') == std::string_view::npos) continue;
    const std::string_view top = domain.substr(domain.rfind('.') + 1);
    bool letters = top.size() >= 2;
    for (const char c : top) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (!letters || domain.starts_with('.') || domain.find("..") != std::string_view::npos) continue;
    out.emplace_back(text.substr(from, to - from));
  }
  return out;
}

}  // namespace vireth::text::extract
