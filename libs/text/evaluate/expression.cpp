// Spoken arithmetic: rewriting, tokens, the evaluating parser and the check line (see the header).
#include "text/evaluate/expression.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "text/evaluate/evaluation.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::evaluate {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSpokenOperators = {{
    {" multiplied by ", " * "},
    {" times ", " * "},
    {" divided by ", " / "},
    {" over ", " / "},
    {" plus ", " + "},
    {" minus ", " - "},
    {" to the power of ", " ^ "},
    {" raised to ", " ^ "},
    {" to the ", " ^ "},
    {" squared ", " ^ 2 "},
    {" cubed ", " ^ 3 "},
    {" the square root of ", " sqrt "},
    {" square root of ", " sqrt "},
    {" root of ", " sqrt "},
}};

using Kind = ExprToken::Kind;

bool next_is_op(const ExprParser& p, char op) {
  return p.position < p.tokens.size() && p.tokens[p.position].kind == Kind::Op && p.tokens[p.position].op == op;
}

// Enters one more nesting level; false when the expression is nested too deep to follow.
bool deeper(ExprParser& p) { return ++p.depth <= kMaxExpressionDepth; }

// The running value times or divided by every following "* power" and "/ power".
std::optional<double> apply_products(ExprParser& p, double value) {
  while (next_is_op(p, '*') || next_is_op(p, '/')) {
    const char op = p.tokens[p.position++].op;
    const auto factor = parse_power(p);
    if (!factor) return std::nullopt;
    if (op == '/' && *factor == 0) p.divided_by_zero = true;
    value = op == '*' ? value * *factor : value / *factor;
  }
  return value;
}

bool needs_product_before(const ExprToken& token, const ExprToken& before) {
  switch (token.kind) {
    case Kind::Number: return before.kind == Kind::X || before.kind == Kind::RParen;
    case Kind::X: return before.kind == Kind::Number || before.kind == Kind::RParen;
    case Kind::LParen:
      return before.kind == Kind::Number || before.kind == Kind::X || before.kind == Kind::RParen;
    case Kind::Sqrt: return before.kind == Kind::Number;
    default: return false;
  }
}

// The value of a whole side at x (it may be infinite or undefined); none unless the side reads and
// uses all of its tokens.
std::optional<double> side_value(std::span<const ExprToken> tokens, double x) {
  ExprParser p{tokens, 0, x};
  const auto value = parse_sum(p);
  if (!value || p.position != tokens.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string rewrite_spoken_arithmetic(std::string_view text) {
  std::string out(1, ' ');
  out += text;
  out += ' ';
  for (const auto& [phrase, symbol] : kSpokenOperators) out = shape::replace_all(out, phrase, symbol);
  return std::string(trim_white_space(out));
}

std::optional<std::vector<ExprToken>> tokenize_expression(std::string_view text, bool allow_x) {
  const std::string rewritten = rewrite_spoken_arithmetic(text);
  const std::string_view s = rewritten;
  std::vector<ExprToken> read;
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar d = decode_char(s, i);
    const char32_t c = d.ch;
    if (is_white_space(c)) {
      i += d.len;
    } else if ((c >= U'0' && c <= U'9') || c == U'.') {
      std::size_t end = i;
      while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.')) ++end;
      const auto value = exact_number(s.substr(i, end - i));
      if (!value) return std::nullopt;
      read.push_back({Kind::Number, *value, 0});
      i = end;
    } else if (c == U'*' || c == U'+' || c == U'-' || c == U'/' || c == U'^') {
      read.push_back({Kind::Op, 0, static_cast<char>(c)});
      ++i;
    } else if (c == U'x' && allow_x) {
      read.push_back({Kind::X, 0, 0});
      ++i;
    } else if (c == U'(' || c == U'[') {
      read.push_back({Kind::LParen, 0, 0});
      ++i;
    } else if (c == U')' || c == U']') {
      read.push_back({Kind::RParen, 0, 0});
      ++i;
    } else if (s.substr(i).starts_with("sqrt")) {
      read.push_back({Kind::Sqrt, 0, 0});
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  if (read.empty()) return std::nullopt;
  std::vector<ExprToken> tokens;
  tokens.reserve(read.size() * 2);
  for (const ExprToken& token : read) {
    if (!tokens.empty() && needs_product_before(token, tokens.back())) tokens.push_back({Kind::Op, 0, '*'});
    tokens.push_back(token);
  }
  return tokens;
}

std::optional<double> parse_sum(ExprParser& p) {
  auto first = parse_power(p);
  if (!first) return std::nullopt;
  auto value = apply_products(p, *first);
  while (value && (next_is_op(p, '+') || next_is_op(p, '-'))) {
    const char op = p.tokens[p.position++].op;
    const auto term = parse_power(p);
    if (!term) return std::nullopt;
    const auto product = apply_products(p, *term);
    if (!product) return std::nullopt;
    value = op == '+' ? *value + *product : *value - *product;
  }
  return value;
}

std::optional<double> parse_power(ExprParser& p) {
  const auto base = parse_unary(p);
  if (!base || !next_is_op(p, '^')) return base;
  ++p.position;
  if (!deeper(p)) return std::nullopt;
  const auto exponent = parse_power(p);
  --p.depth;
  if (!exponent) return std::nullopt;
  if (*base == 0 && *exponent < 0) p.divided_by_zero = true;
  const double power = std::pow(*base, *exponent);
  if (std::isnan(power) && !std::isnan(*base) && !std::isnan(*exponent)) return std::nullopt;
  return power;
}

std::optional<double> parse_unary(ExprParser& p) {
  if (p.position >= p.tokens.size()) return std::nullopt;
  const ExprToken& token = p.tokens[p.position];
  if (token.kind == Kind::Number || token.kind == Kind::X) {
    ++p.position;
    return token.kind == Kind::Number ? token.value : p.x;
  }
  const bool sign = token.kind == Kind::Op && (token.op == '+' || token.op == '-');
  if (!sign && token.kind != Kind::LParen && token.kind != Kind::Sqrt) return std::nullopt;
  ++p.position;
  if (!deeper(p)) return std::nullopt;
  std::optional<double> value;
  if (token.kind == Kind::LParen) {
    value = parse_sum(p);
    if (value && p.position < p.tokens.size() && p.tokens[p.position].kind == Kind::RParen) ++p.position;
  } else {
    value = parse_unary(p);
    if (value && token.kind == Kind::Sqrt) value = *value < 0 || std::isnan(*value) ? std::nullopt : std::optional(std::sqrt(*value));
    if (value && token.op == '-') value = -*value;
  }
  --p.depth;
  return value;
}

std::optional<double> check_sides(std::span<const ExprToken> left, std::span<const ExprToken> right, double x) {
  const auto l = side_value(left, x);
  const auto r = side_value(right, x);
  if (!l || !r) return std::nullopt;
  return *l - *r;
}

std::string check_line(std::span<const ExprToken> left, std::span<const ExprToken> right, double x) {
  constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
  const double l = side_value(left, x).value_or(kUndefined);
  const double r = side_value(right, x).value_or(kUndefined);
  const bool agree = std::fabs(l - r) < (std::fabs(l) + 1) * 1e-9;
  return "Check x = " + format_number(x) + ": left side " + format_number(l) + " and right side " +
         format_number(r) + (agree ? " \u2713" : " \u2717");
}

std::string pretty_expression(std::string_view text) {
  std::string shown = rewrite_spoken_arithmetic(text);
  shown = shape::replace_all(shown, "*", " \u00D7 ");
  shown = shape::replace_all(shown, "/", " \u00F7 ");
  shown = shape::replace_all(shown, "sqrt", "\u221A");
  return shape::single_blanks(shown);
}

}  // namespace vireth::text::evaluate
