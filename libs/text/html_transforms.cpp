// Text transforms inside HTML: the HTML reader that separates markup from text characters, the
// write-back with entities kept, letter case from a target text, the docs identifier cleanup and
// the title-case rule.
#include "text/html_transforms.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "text/ascii_chars.h"
#include "text/markdown.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr char32_t kObjectReplacement = U'\uFFFC';

struct NamedEntity {
  std::string_view name;
  char32_t ch;
};

// The named character references that the reader decodes (case-sensitive).
constexpr std::array<NamedEntity, 107> kNamedEntities = {{
    {"amp", 0x26},      {"lt", 0x3C},      {"gt", 0x3E},      {"quot", 0x22},    {"apos", 0x27},
    {"nbsp", 0xA0},     {"ensp", 0x2002},  {"emsp", 0x2003},  {"thinsp", 0x2009}, {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"shy", 0xAD},     {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"hellip", 0x2026}, {"bull", 0x2022},  {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},
    {"iexcl", 0xA1},    {"iquest", 0xBF},  {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122},
    {"deg", 0xB0},      {"euro", 0x20AC},  {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},
    {"sect", 0xA7},     {"para", 0xB6},    {"times", 0xD7},   {"divide", 0xF7},  {"plusmn", 0xB1},
    {"Agrave", 0xC0},   {"Aacute", 0xC1},  {"Acirc", 0xC2},   {"Atilde", 0xC3},  {"Auml", 0xC4},
    {"Aring", 0xC5},    {"AElig", 0xC6},   {"Ccedil", 0xC7},  {"Egrave", 0xC8},  {"Eacute", 0xC9},
    {"Ecirc", 0xCA},    {"Euml", 0xCB},    {"Igrave", 0xCC},  {"Iacute", 0xCD},  {"Icirc", 0xCE},
    {"Iuml", 0xCF},     {"ETH", 0xD0},     {"Ntilde", 0xD1},  {"Ograve", 0xD2},  {"Oacute", 0xD3},
    {"Ocirc", 0xD4},    {"Otilde", 0xD5},  {"Ouml", 0xD6},    {"Oslash", 0xD8},  {"Ugrave", 0xD9},
    {"Uacute", 0xDA},   {"Ucirc", 0xDB},   {"Uuml", 0xDC},    {"Yacute", 0xDD},  {"THORN", 0xDE},
    {"szlig", 0xDF},    {"agrave", 0xE0},  {"aacute", 0xE1},  {"acirc", 0xE2},   {"atilde", 0xE3},
    {"auml", 0xE4},     {"aring", 0xE5},   {"aelig", 0xE6},   {"ccedil", 0xE7},  {"egrave", 0xE8},
    {"eacute", 0xE9},   {"ecirc", 0xEA},   {"euml", 0xEB},    {"igrave", 0xEC},  {"iacute", 0xED},
    {"icirc", 0xEE},    {"iuml", 0xEF},    {"eth", 0xF0},     {"ntilde", 0xF1},  {"ograve", 0xF2},
    {"oacute", 0xF3},   {"ocirc", 0xF4},   {"otilde", 0xF5},  {"ouml", 0xF6},    {"oslash", 0xF8},
    {"ugrave", 0xF9},   {"uacute", 0xFA},  {"ucirc", 0xFB},   {"uuml", 0xFC},    {"yacute", 0xFD},
    {"thorn", 0xFE},    {"yuml", 0xFF},    {"OElig", 0x152},  {"oelig", 0x153},  {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},
}};

// Tag names after which the text starts a new block.
constexpr std::array<std::string_view, 40> kBlockTags = {
    "p",      "div",     "br",     "li",     "ul",    "ol",     "h1",         "h2",
    "h3",     "h4",      "h5",     "h6",     "tr",    "td",     "th",         "table",
    "thead",  "tbody",   "tfoot",  "blockquote", "pre", "section", "article", "header",
    "footer", "hr",      "dt",     "dd",     "dl",    "nav",    "aside",      "main",
    "figure", "figcaption", "caption", "address", "body", "html", "head",     "title"};

// Words written in lower case inside a title-case run.
constexpr std::array<std::string_view, 19> kSmallTitleWords = {
    "a", "an", "the", "and", "but", "or", "nor", "for", "so", "yet",
    "at", "by", "in", "of", "on", "to", "up", "as", "via"};

const std::unordered_map<std::string_view, char32_t>& named_entities() {
  static const std::unordered_map<std::string_view, char32_t> map = [] {
    std::unordered_map<std::string_view, char32_t> m;
    for (const NamedEntity& e : kNamedEntities) m.emplace(e.name, e.ch);
    return m;
  }();
  return map;
}

// A letter in the sense of the case rules: ASCII, or Alphabetic from U+00AA.
bool is_case_letter(char32_t c) { return is_ascii_letter(c) || (c >= 0xAA && is_alphabetic(c)); }

bool starts_with_ci(std::string_view s, std::size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[pos + i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view s, std::size_t from, std::string_view needle) {
  for (std::size_t p = from; p + needle.size() <= s.size(); ++p) {
    if (starts_with_ci(s, p, needle)) return p;
  }
  return std::string_view::npos;
}

// One character of the text: its bytes in the fragment (the entity text "&…;" when read from an
// entity), and whether it was read from an entity and decoded.
struct CharItem {
  char32_t ch;
  std::string_view raw;
  bool from_entity;
  bool undecoded;
};

struct HtmlToken {
  enum class Kind { Markup, Text, Block } kind;
  std::string_view markup;  // Markup
  std::size_t first = 0;    // Text: items [first, last)
  std::size_t last = 0;
};

struct HtmlReading {
  std::vector<HtmlToken> tokens;
  std::vector<CharItem> items;
  std::vector<std::uint8_t> block_start;  // per item: 1 for the first char after a block tag
};

// The value of a numeric reference "#…" (without '&' and ';'), or none.
std::optional<char32_t> numeric_reference(std::string_view body) {
  std::size_t i = 1;
  unsigned base = 10;
  if (i < body.size() && (body[i] == 'x' || body[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i == body.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') {
      digit = static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (UINT32_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Reads the entity at `pos` (an ampersand): its item and length, or none when the ampersand is a
// literal character.
std::optional<std::pair<CharItem, std::size_t>> read_entity(std::string_view html,
                                                            std::size_t pos) {
  const std::size_t limit = std::min(html.size(), pos + 40);
  std::size_t semi = pos + 1;
  while (semi < limit && html[semi] != ';') ++semi;
  if (semi >= limit || semi == pos + 1) return std::nullopt;
  const std::string_view body = html.substr(pos + 1, semi - pos - 1);
  for (char c : body) {
    if (c != '#' && !is_ascii_alnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const std::string_view entity = html.substr(pos, semi + 1 - pos);
  std::optional<char32_t> ch;
  if (body.front() == '#') {
    ch = numeric_reference(body);
  } else if (auto it = named_entities().find(body); it != named_entities().end()) {
    ch = it->second;
  }
  const CharItem item{ch.value_or(kObjectReplacement), entity, true, !ch};
  return std::make_pair(item, entity.size());
}

// The end (one past '>') of the tag that starts at `pos`, or npos. A quote opens an attribute
// value only right after an equals sign (white space between allowed).
std::size_t tag_end(std::string_view html, std::size_t pos) {
  char quote = 0;
  char last_visible = 0;
  for (std::size_t i = pos + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
        last_visible = c;
      }
      continue;
    }
    if (c == '>') return i + 1;
    if ((c == '"' || c == '\'') && last_visible == '=') {
      quote = c;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') last_visible = c;
  }
  return std::string_view::npos;
}

std::string tag_name(std::string_view tag) {
  std::size_t i = 1;
  while (i < tag.size() && tag[i] == '/') ++i;
  std::size_t j = i;
  while (j < tag.size() && is_ascii_alnum(static_cast<unsigned char>(tag[j]))) ++j;
  return ascii_lower(tag.substr(i, j - i));
}

enum class MarkupRead { Literal, Read, Unreadable };

// Splits an HTML fragment into markup, text characters and block marks.
class HtmlReader {
 public:
  explicit HtmlReader(std::string_view html) : html_(html) {}

  std::optional<HtmlReading> read() {
    std::size_t pos = 0;
    while (pos < html_.size()) {
      if (html_[pos] == '&') {
        if (auto entity = read_entity(html_, pos)) {
          add_item(entity->first);
          pos += entity->second;
          continue;
        }
      } else if (html_[pos] == '<') {
        const MarkupRead read = read_markup(pos);
        if (read == MarkupRead::Unreadable) return std::nullopt;
        if (read == MarkupRead::Read) continue;
      }
      const DecodedChar d = decode_char(html_, pos);
      add_item({d.ch, html_.substr(pos, d.len), false, false});
      pos += d.len;
    }
    return std::move(reading_);
  }

 private:
  void markup(std::string_view text) {
    in_text_ = false;
    reading_.tokens.push_back({HtmlToken::Kind::Markup, text});
  }

  void add_item(const CharItem& item) {
    if (!in_text_) {
      reading_.tokens.push_back(
          {HtmlToken::Kind::Text, {}, reading_.items.size(), reading_.items.size()});
      in_text_ = true;
      reading_.block_start.push_back(after_block_ ? 1 : 0);
      after_block_ = false;
    } else {
      reading_.block_start.push_back(0);
    }
    reading_.items.push_back(item);
    reading_.tokens.back().last = reading_.items.size();
  }

  // A comment or CDATA section running from `open` to the first `close` after it.
  MarkupRead read_section(std::size_t& pos, std::string_view open, std::string_view close) {
    const std::size_t end = html_.find(close, pos + open.size());
    if (end == std::string_view::npos) return MarkupRead::Unreadable;
    markup(html_.substr(pos, end + close.size() - pos));
    pos = end + close.size();
    return MarkupRead::Read;
  }

  // Markup at a less-than sign; a script or style element's content is one markup token.
  MarkupRead read_markup(std::size_t& pos) {
    const std::string_view rest = html_.substr(pos);
    if (rest.starts_with("<!--")) return read_section(pos, "<!--", "-->");
    if (rest.starts_with("<![CDATA[")) return read_section(pos, "<![CDATA[", "]]>");
    if (rest.size() < 2) return MarkupRead::Literal;
    const char next = rest[1];
    if (!is_ascii_letter(static_cast<unsigned char>(next)) && next != '!' && next != '/' &&
        next != '?') {
      return MarkupRead::Literal;
    }
    const std::size_t end = tag_end(html_, pos);
    // With no greater-than sign after it at all, the less-than sign is text ("if a<b then");
    // a tag cut short inside a quoted value is not.
    if (end == std::string_view::npos)
      return html_.find('>', pos) == std::string_view::npos ? MarkupRead::Literal : MarkupRead::Unreadable;
    const std::string_view tag = html_.substr(pos, end - pos);
    const std::string name = tag_name(tag);
    markup(tag);
    if (std::find(kBlockTags.begin(), kBlockTags.end(), name) != kBlockTags.end()) {
      reading_.tokens.push_back({HtmlToken::Kind::Block, {}});
      after_block_ = true;
    }
    pos = end;
    if (next != '/' && (name == "script" || name == "style") && !tag.ends_with("/>")) {
      const std::size_t close = find_ci(html_, pos, "</" + name);
      if (close == std::string_view::npos) return MarkupRead::Unreadable;
      if (close > pos) markup(html_.substr(pos, close - pos));
      pos = close;
    }
    return MarkupRead::Read;
  }

  std::string_view html_;
  HtmlReading reading_;
  bool in_text_ = false;
  bool after_block_ = false;
};

// Escapes a transformed string for element content: the five marks of escape_html, and every
// non-ASCII character as a hexadecimal reference.
void append_escaped(std::string& out, std::string_view s) {
  std::size_t ascii_from = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const DecodedChar d = decode_char(s, pos);
    if (d.ch >= 0x80) {
      out += escape_html(s.substr(ascii_from, pos - ascii_from));
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string hex;
      for (std::uint32_t v = d.ch; v != 0; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
      out += "&#x";
      out += hex;
      out += ';';
      ascii_from = pos + d.len;
    }
    pos += d.len;
  }
  out += escape_html(s.substr(ascii_from));
}

// Writes what the transform made of one character. An unchanged character keeps its bytes
// (its entity text, or a malformed byte as it stood); an undecoded entity stays as written.
void write_item(std::string& out, const CharItem& item, const std::string& result) {
  std::string same;
  append_char(same, item.ch);
  if (!item.from_entity) {
    out += result == same ? std::string(item.raw) : result;
    return;
  }
  if (!item.undecoded) {
    if (result == same) {
      out += item.raw;
    } else {
      append_escaped(out, result);
    }
    return;
  }
  if (result.find(same) == std::string::npos) {
    append_escaped(out, result);
    return;
  }
  std::size_t from = 0;
  for (std::size_t at = result.find(same); at != std::string::npos; at = result.find(same, from)) {
    out.append(result, from, at - from);
    out += item.raw;
    from = at + same.size();
  }
  out.append(result, from);
}

std::string lower_for_match(char32_t c) {
  if (c < 0xC0) {
    const char32_t lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    std::string s;
    append_char(s, lower);
    return s;
  }
  std::string s;
  append_char(s, c);
  return lowercase_full(s);
}

}  // namespace

std::optional<std::string> transform_html_text(std::uint32_t kind, std::string_view html) {
  const std::optional<HtmlReading> reading = HtmlReader(html).read();
  if (!reading) return std::nullopt;
  std::u32string chars;
  chars.reserve(reading->items.size());
  for (const CharItem& item : reading->items) chars.push_back(item.ch);
  // A block start opens a new segment of the transform, as a protected character does.
  const auto code = static_cast<TransformKind>(std::min<std::uint32_t>(kind, 255));
  const std::vector<std::string> results =
      transform_chars(code, chars, reading->block_start, false);
  std::string out;
  out.reserve(html.size());
  for (const HtmlToken& token : reading->tokens) {
    if (token.kind == HtmlToken::Kind::Markup) {
      out += token.markup;
    } else if (token.kind == HtmlToken::Kind::Text) {
      for (std::size_t i = token.first; i < token.last; ++i) {
        write_item(out, reading->items[i], results[i]);
      }
    }
  }
  return out;
}

std::optional<std::string> apply_letter_case(std::string_view text, std::string_view target,
                                             bool markup) {
  std::string out;
  out.reserve(text.size());
  std::size_t tpos = 0;
  // The next letter of the target, skipping its other characters.
  auto next_target_letter = [&]() -> std::optional<char32_t> {
    while (tpos < target.size()) {
      const DecodedChar d = decode_char(target, tpos);
      tpos += d.len;
      if (is_case_letter(d.ch)) return d.ch;
    }
    return std::nullopt;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (markup && (c == '<' || c == '&')) {
      const std::size_t end = text.find(c == '<' ? '>' : ';', pos);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      out.append(text.substr(pos, stop - pos));
      pos = stop;
      continue;
    }
    const DecodedChar d = decode_char(text, pos);
    if (is_case_letter(d.ch)) {
      const std::optional<char32_t> t = next_target_letter();
      if (!t || lower_for_match(*t) != lower_for_match(d.ch)) return std::nullopt;
      append_char(out, *t);
    } else {
      out.append(text.substr(pos, d.len));
    }
    pos += d.len;
  }
  if (next_target_letter()) return std::nullopt;
  return out;
}

std::string strip_docs_guid(std::string_view html) {
  static constexpr std::string_view kAttribute = "id=\"docs-internal-guid-";
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  for (std::size_t at = html.find(kAttribute); at != std::string_view::npos;
       at = html.find(kAttribute, pos)) {
    out.append(html.substr(pos, at - pos));
    const std::size_t quote = html.find('"', at + 4);
    if (quote == std::string_view::npos) return out;
    pos = quote + 1;
  }
  out.append(html.substr(pos));
  return out;
}

void title_case_words(std::u32string_view chars, std::span<const TransformWord> words,
                      const std::vector<bool>& skip, std::vector<std::string>& out) {
  static const std::unordered_set<std::string_view> small(kSmallTitleWords.begin(),
                                                          kSmallTitleWords.end());
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k < skip.size() && skip[k]) continue;
    const TransformWord& word = words[k];
    const bool first_in_run = k == 0 || words[k - 1].segment != word.segment;
    const bool last_in_run = k + 1 == words.size() || words[k + 1].segment != word.segment;
    bool is_small = false;
    if (!first_in_run && !last_in_run) {
      is_small = small.contains(lowercase_full(from_scalars(chars.substr(word.start,
                                                                         word.end - word.start))));
    }
    bool at_start = true;
    for (std::size_t i = word.start; i < word.end; ++i) {
      const char32_t c = chars[i];
      if (at_start && !is_small && is_case_letter(c)) {
        out[i] = uppercase_char(c);
      } else {
        out[i] = lowercase_in_context(chars, i);
      }
      if (is_ascii_alnum(c) || is_alphabetic(c) || is_numeric(c)) at_start = false;
    }
  }
}

}  // namespace vireth::text
