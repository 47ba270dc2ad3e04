// The spoken edits on plain text, the word and sentence segmenters, the phrase finder and the
// HTML writer of one formatted phrase. Texts are decoded into chars once per call.
#include "text/text_edits.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

using Chars = std::u32string;

bool is_terminator(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U'\u3002';
}

bool is_join_mark(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }

std::string utf8_of(std::u32string_view chars, std::size_t begin, std::size_t end) {
  return from_scalars(chars.substr(begin, end - begin));
}

std::size_t trim_spaces_end(std::u32string_view chars, std::size_t end) {
  while (end > 0 && chars[end - 1] == U' ') --end;
  return end;
}

std::size_t trim_white_end(std::u32string_view chars, std::size_t end) {
  while (end > 0 && is_white_space(chars[end - 1])) --end;
  return end;
}

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

bool words_match(const EditWord& phrase_word, const EditWord& text_word) {
  if (phrase_word.folded == text_word.folded) return true;
  const std::u32string a = to_scalars(phrase_word.folded);
  const std::u32string b = to_scalars(text_word.folded);
  return a.size() >= 5 && b.size() >= 5 && edit_distance(phrase_word.folded, text_word.folded) <= 1;
}

std::vector<CharRange> find_phrase_in(std::u32string_view chars, std::string_view phrase) {
  const std::vector<EditWord> words = word_spans(chars);
  const std::vector<EditWord> wanted = word_spans(to_scalars(phrase));
  std::vector<CharRange> matches;
  if (wanted.empty() || words.size() < wanted.size()) return matches;
  for (std::size_t s = 0; s + wanted.size() <= words.size(); ++s) {
    bool all = true;
    for (std::size_t k = 0; k < wanted.size() && all; ++k) all = words_match(wanted[k], words[s + k]);
    if (all) matches.push_back({words[s].start, words[s + wanted.size() - 1].end});
  }
  return matches;
}

std::vector<CharRange> sentence_spans_of(std::u32string_view chars) {
  static constexpr std::array<std::u32string_view, 12> kAbbreviations = {
      U"mr", U"ms", U"dr", U"vs", U"st", U"sr", U"jr", U"e.g", U"i.e", U"mrs", U"prof", U"approx"};
  std::vector<CharRange> spans;
  const std::size_t n = chars.size();
  bool in_sentence = false;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (!in_sentence) {
      if (is_white_space(c)) {
        ++i;
        continue;
      }
      in_sentence = true;
      start = i;
    }
    if (c == U'\n') {
      const std::size_t end = trim_white_end(chars, i);
      if (end > start) spans.push_back({start, end});
      in_sentence = false;
      ++i;
      continue;
    }
    if (is_terminator(c)) {
      std::size_t next = i + 1;
      while (next < n && (chars[next] == U'.' || chars[next] == U'!' || chars[next] == U'?' ||
                          chars[next] == U'"' || chars[next] == U')' || chars[next] == U'\u201D'))
        ++next;
      if (next < n && !is_white_space(chars[next])) {
        ++i;
        continue;
      }
      if (c == U'.') {
        std::size_t b = i;
        while (b > 0 && (chars[b - 1] == U'.' || is_alphabetic(chars[b - 1]))) --b;
        std::u32string run;
        for (std::size_t k = b; k < i; ++k) {
          const char32_t r = chars[k];
          run += (r >= U'A' && r <= U'Z') ? r + 32 : static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
        }
        if (std::find(kAbbreviations.begin(), kAbbreviations.end(), run) != kAbbreviations.end()) {
          ++i;
          continue;
        }
      }
      spans.push_back({start, next});
      in_sentence = false;
      i = next;
      continue;
    }
    ++i;
  }
  if (in_sentence) {
    const std::size_t end = trim_white_end(chars, n);
    if (end > start) spans.push_back({start, end});
  }
  return spans;
}

char tag_of(FormatStyle style) {
  switch (style) {
    case FormatStyle::Bold: return 'b';
    case FormatStyle::Italic: return 'i';
    case FormatStyle::Underline: return 'u';
    case FormatStyle::Strikethrough: return 's';
    default: return '\0';
  }
}

// Matches of a phrase with the count that other_matches reports.
struct PhraseHit {
  CharRange last;
  std::optional<std::size_t> other_matches;
};

std::expected<PhraseHit, EditError> last_match(std::u32string_view chars, std::string_view phrase) {
  const std::vector<CharRange> matches = find_phrase_in(chars, phrase);
  if (matches.empty()) return std::unexpected(EditError::PhraseNotFound);
  PhraseHit hit{matches.back(), std::nullopt};
  if (matches.size() != 1) hit.other_matches = matches.size();
  return hit;
}

EditOutcome text_outcome(std::string text, std::optional<std::size_t> other = std::nullopt) {
  EditOutcome out;
  out.text = std::move(text);
  out.other_matches = other;
  return out;
}

struct EditVisitor {
  std::string_view text;
  const Chars& chars;

  std::expected<EditOutcome, EditError> operator()(const DeleteLastWords& e) const {
    const std::vector<EditWord> words = word_spans(chars);
    if (words.empty() || e.count == 0) return std::unexpected(EditError::NothingToEdit);
    const std::size_t i = words.size() > e.count ? words.size() - e.count : 0;
    std::size_t keep = trim_spaces_end(chars, words[i].start);
    if (keep > 0 && (chars[keep - 1] == U';' || chars[keep - 1] == U',')) --keep;
    return text_outcome(utf8_of(chars, 0, keep) + utf8_of(chars, words.back().end, chars.size()));
  }

  std::expected<EditOutcome, EditError> operator()(const DeleteLastSentences& e) const {
    const std::vector<CharRange> spans = sentence_spans_of(chars);
    if (spans.empty() || e.count == 0) return std::unexpected(EditError::NothingToEdit);
    const std::size_t i = spans.size() > e.count ? spans.size() - e.count : 0;
    return text_outcome(utf8_of(chars, 0, trim_spaces_end(chars, spans[i].start)));
  }

  std::expected<EditOutcome, EditError> operator()(const DeleteLastParagraph&) const {
    const std::string_view body = trim_white_space_end(text);
    if (body.empty()) return std::unexpected(EditError::NothingToEdit);
    std::size_t cut = body.rfind("\n\n");
    if (cut == std::string_view::npos) cut = body.rfind('\n');
    if (cut == std::string_view::npos) return text_outcome(std::string());
    return text_outcome(std::string(trim_white_space_end(body.substr(0, cut))));
  }

  std::expected<EditOutcome, EditError> operator()(const DeletePhrase& e) const {
    const auto hit = last_match(chars, e.phrase);
    if (!hit) return std::unexpected(hit.error());
    std::size_t start = hit->last.start;
    std::size_t end = hit->last.end;
    while (end < chars.size() && chars[end] == U' ') ++end;
    if (end == chars.size() && start > 0) start = trim_spaces_end(chars, start);
    static constexpr std::u32string_view kMarks = U"!,.:;?";
    if (end < chars.size() && kMarks.find(chars[end]) != std::u32string_view::npos)
      start = trim_spaces_end(chars, start);
    return text_outcome(utf8_of(chars, 0, start) + utf8_of(chars, end, chars.size()),
                        hit->other_matches);
  }

  std::expected<EditOutcome, EditError> operator()(const ReplacePhrase& e) const {
    const auto hit = last_match(chars, e.phrase);
    if (!hit) return std::unexpected(hit.error());
    const CharRange m = hit->last;
    std::string replacement = trimmed(e.replacement);
    if (m.end > m.start && is_capital_start(chars[m.start]) && !replacement.empty()) {
      bool sentence_start = m.start == 0;
      for (const CharRange& s : sentence_spans_of(chars)) sentence_start = sentence_start || s.start == m.start;
      if (sentence_start) {
        const DecodedChar first = decode_char(replacement, 0);
        replacement = uppercase_char(first.ch) + replacement.substr(first.len);
      }
    }
    return text_outcome(utf8_of(chars, 0, m.start) + replacement +
                            utf8_of(chars, m.end, chars.size()),
                        hit->other_matches);
  }

  std::expected<EditOutcome, EditError> operator()(const InsertText& e) const {
    const auto hit = last_match(chars, e.anchor);
    if (!hit) return std::unexpected(hit.error());
    const std::string inserted = trimmed(e.text);
    // Inserting nothing leaves the text as it is (no stray space next to the anchor).
    if (inserted.empty()) return text_outcome(std::string(text), hit->other_matches);
    const std::size_t at = e.before ? hit->last.start : hit->last.end;
    const std::string first = utf8_of(chars, 0, at);
    const std::string second = utf8_of(chars, at, chars.size());
    return text_outcome(e.before ? first + inserted + " " + second : first + " " + inserted + second,
                        hit->other_matches);
  }

  std::expected<EditOutcome, EditError> operator()(const SelectPhrase& e) const {
    const auto hit = last_match(chars, e.phrase);
    if (!hit) return std::unexpected(hit.error());
    EditOutcome out = text_outcome(std::string(text), hit->other_matches);
    out.selection = hit->last;
    return out;
  }

  std::expected<EditOutcome, EditError> operator()(const SelectLastSentence&) const {
    const std::vector<CharRange> spans = sentence_spans_of(chars);
    if (spans.empty()) return std::unexpected(EditError::NothingToEdit);
    EditOutcome out = text_outcome(std::string(text));
    out.selection = spans.back();
    return out;
  }

  std::expected<EditOutcome, EditError> operator()(const FormatPhrase& e) const {
    const auto hit = last_match(chars, e.phrase);
    if (!hit) return std::unexpected(hit.error());
    EditOutcome out = text_outcome(std::string(text), hit->other_matches);
    out.changed_range = hit->last;
    const char tag = tag_of(e.style);
    if (!e.remove && tag != '\0') out.html = wrap_span_in_tag(text, hit->last.start, hit->last.end, tag);
    return out;
  }

  std::expected<EditOutcome, EditError> operator()(const TransformPhrase& e) const {
    const auto hit = last_match(chars, e.phrase);
    if (!hit) return std::unexpected(hit.error());
    const CharRange m = hit->last;
    std::string middle = utf8_of(chars, m.start, m.end);
    if (static_cast<std::uint8_t>(e.kind) <= static_cast<std::uint8_t>(TransformKind::CapitaliseFirst))
      middle = apply_text_transform(e.kind, middle);
    return text_outcome(utf8_of(chars, 0, m.start) + middle + utf8_of(chars, m.end, chars.size()),
                        hit->other_matches);
  }
};

}  // namespace

std::vector<EditWord> word_spans(std::u32string_view chars) {
  std::vector<EditWord> words;
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_alphanumeric(chars[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    ++i;
    while (i < n) {
      if (is_alphanumeric(chars[i])) {
        ++i;
      } else if (is_join_mark(chars[i]) && i + 1 < n && is_alphanumeric(chars[i - 1]) &&
                 is_alphanumeric(chars[i + 1])) {
        i += 2;
      } else {
        break;
      }
    }
    words.push_back({fold_accents_and_quotes(utf8_of(chars, start, i)), start, i});
  }
  return words;
}

std::vector<CharRange> sentence_spans(std::string_view text) {
  return sentence_spans_of(to_scalars(text));
}

std::vector<CharRange> find_phrase(std::string_view text, std::string_view phrase) {
  return find_phrase_in(to_scalars(text), phrase);
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

std::string wrap_span_in_tag(std::string_view text, std::size_t start, std::size_t end, char tag) {
  const Chars chars = to_scalars(text);
  end = std::min(end, chars.size());
  start = std::min(start, end);
  const std::string prefix = escape_html_text(utf8_of(chars, 0, start));
  const std::string middle = escape_html_text(utf8_of(chars, start, end));
  const std::string suffix = escape_html_text(utf8_of(chars, end, chars.size()));
  const bool letter = (tag >= 'a' && tag <= 'z') || (tag >= 'A' && tag <= 'Z');
  if (!letter) return prefix + middle + suffix;
  const std::string t(1, tag);
  return prefix + "<" + t + ">" + middle + "</" + t + ">" + suffix;
}

std::expected<EditOutcome, EditError> apply_edit(std::string_view text, const TextEdit& edit) {
  const Chars chars = to_scalars(text);
  return std::visit(EditVisitor{text, chars}, edit);
}

}  // namespace vireth::text
