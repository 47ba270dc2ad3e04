// The table recogniser: runs of lines split by tabs, by vertical bars, or by runs of two blanks,
// each returned as cells joined with tabs and rows with line feeds; a header line that lost its
// column gaps is put back in front.
#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<TableRowMode, 3> kModes = {TableRowMode::tabs, TableRowMode::pipes, TableRowMode::blanks};

std::size_t least_rows(TableRowMode mode) { return mode == TableRowMode::blanks ? 3 : 2; }

std::vector<std::string_view> pieces_between(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  for (std::size_t p = 0;;) {
    const std::size_t q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) return out;
    p = q + sep.size();
  }
}

bool separator_line(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  return t.find('-') != std::string_view::npos &&
         std::ranges::all_of(t, [](char c) { return c == '-' || c == ':' || c == '+' || c == '|' || c == ' '; });
}

std::size_t count_differs(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

std::string table_text(const std::vector<std::vector<std::string_view>>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += '\t';
      out += rows[r][c];
    }
  }
  return out;
}

bool begins_with_letter(std::string_view word) { return !word.empty() && is_letter(decode_char(word, 0).ch); }

}  // namespace

std::optional<std::vector<std::string_view>> split_table_row(TableRowMode mode, std::string_view line) {
  std::vector<std::string_view> cells;
  switch (mode) {
    case TableRowMode::tabs: {
      if (line.find('\t') == std::string_view::npos) return std::nullopt;
      for (const auto piece : pieces_between(line, "\t")) cells.push_back(trim_white_space(piece));
      const auto filled = std::ranges::count_if(cells, [](std::string_view c) { return !c.empty(); });
      if (filled < 2) return std::nullopt;
      return cells;
    }
    case TableRowMode::pipes: {
      std::string_view t = trim_white_space(line);
      if (t.find('|') == std::string_view::npos) return std::nullopt;
      while (t.starts_with('|')) t.remove_prefix(1);
      while (t.ends_with('|')) t.remove_suffix(1);
      for (const auto piece : pieces_between(t, "|")) cells.push_back(trim_white_space(piece));
      break;
    }
    case TableRowMode::blanks: {
      const std::string_view t = trim_white_space(line);
      if (t.find("  ") == std::string_view::npos) return std::nullopt;
      std::size_t p = 0;
      while (p <= t.size()) {
        std::size_t q = t.find("  ", p);
        const std::string_view piece = trim_white_space(t.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
        if (!piece.empty()) cells.push_back(piece);
        if (q == std::string_view::npos) break;
        while (q < t.size() && t[q] == ' ') ++q;
        p = q;
      }
      break;
    }
  }
  if (cells.size() < 2) return std::nullopt;
  return cells;
}

std::vector<std::string> find_tables(std::string_view text) {
  const auto lines = item_lines(text);
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a < lines.size()) {
    std::vector<std::vector<std::string_view>> rows;
    std::size_t after = a + 1;
    for (const TableRowMode mode : kModes) {
      const auto first = split_table_row(mode, lines[a]);
      if (!first) continue;
      rows = {*first};
      std::size_t b = a + 1;
      for (; b < lines.size(); ++b) {
        if (mode == TableRowMode::pipes && separator_line(lines[b])) continue;
        const auto row = split_table_row(mode, lines[b]);
        if (!row || count_differs(row->size(), first->size()) >= 2) break;
        rows.push_back(*row);
      }
      if (rows.size() >= least_rows(mode)) {
        after = b;
        break;
      }
      rows.clear();
    }
    if (rows.empty()) {
      ++a;
      continue;
    }
    std::string table = table_text(rows);
    if (a > 0) {
      const std::size_t h = rows.front().size();
      const auto words = words_with_spans(lines[a - 1]);
      const bool header = h >= 2 && words.size() == h &&
                          std::ranges::all_of(words, [](const SpannedWord& w) { return begins_with_letter(w.text); });
      if (header && !(!out.empty() && out.back().find(lines[a - 1]) != std::string::npos)) {
        std::string head;
        for (std::size_t k = 0; k < words.size(); ++k) head += (k ? "\t" : "") + std::string(words[k].text);
        table = head + "\n" + table;
      }
    }
    out.push_back(std::move(table));
    a = after;
  }
  return out;
}

}  // namespace vireth::text::extract
