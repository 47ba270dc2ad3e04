// The chat template renderer: the template split into text, expression and statement pieces, the
// statements nested into a tree, and the expressions evaluated over JSON values as they are met.
#include "chat_template.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace transcribe::chat {
namespace {

// Unwraps a Result into `out`, or returns its error from the enclosing function.
#define TAKE_OR(out, expr)      \
  do {                          \
    auto r_ = (expr);           \
    if (!r_) return r_.error(); \
    out = std::move(*r_);       \
  } while (0)

using nlohmann::json;
using vt::gguf::Error;
using vt::gguf::Result;

struct Piece {
  enum Kind { Text, Expr, Stmt } kind;
  std::string src;
};

std::string trim_right(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

Result<std::vector<Piece>> split(const std::string& t) {
  std::vector<Piece> out;
  bool trim_next = false;
  size_t at = 0;
  while (at < t.size()) {
    const size_t open = t.find('{', at);
    size_t start = open;
    while (start != std::string::npos && start + 1 < t.size() && t[start + 1] != '{' && t[start + 1] != '%' &&
           t[start + 1] != '#')
      start = t.find('{', start + 1);
    std::string text = t.substr(at, start == std::string::npos ? std::string::npos : start - at);
    if (trim_next) {
      size_t k = 0;
      while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
      text.erase(0, k);
    }
    if (start == std::string::npos || start + 1 >= t.size()) {
      out.push_back({Piece::Text, text});
      break;
    }
    const char kind = t[start + 1];
    const std::string close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
    const size_t end = t.find(close, start + 2);
    if (end == std::string::npos) return Error{"the template has an unclosed \"{" + std::string(1, kind) + "\""};
    std::string inner = t.substr(start + 2, end - start - 2);
    if (!inner.empty() && inner.front() == '-') {
      text = trim_right(text);
      inner.erase(0, 1);
    }
    trim_next = !inner.empty() && inner.back() == '-';
    if (trim_next) inner.pop_back();
    out.push_back({Piece::Text, text});
    if (kind != '#') out.push_back({kind == '{' ? Piece::Expr : Piece::Stmt, inner});
    at = end + 2;
  }
  return out;
}

// Expression tokens: names, numbers, strings and operators.
struct Tok {
  enum Kind { Name, Num, Str, Op, End } kind;
  std::string text;
};

Result<std::vector<Tok>> lex(const std::string& s) {
  std::vector<Tok> out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t e = i;
      while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
      out.push_back({Tok::Name, s.substr(i, e - i)});
      i = e;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t e = i;
      while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
      out.push_back({Tok::Num, s.substr(i, e - i)});
      i = e;
    } else if (c == '\'' || c == '"') {
      std::string v;
      size_t e = i + 1;
      for (; e < s.size() && s[e] != c; ++e) {
        if (s[e] != '\\' || e + 1 >= s.size()) {
          v += s[e];
          continue;
        }
        const char n = s[++e];
        v += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
      }
      if (e >= s.size()) return Error{"the template has an unclosed string in \"" + s + "\""};
      out.push_back({Tok::Str, v});
      i = e + 1;
    } else {
      const std::string two = s.substr(i, 2);
      if (two == "==" || two == "!=" || two == "<=" || two == ">=") {
        out.push_back({Tok::Op, two});
        i += 2;
      } else if (std::string("+~<>()[].,|=").find(c) != std::string::npos) {
        out.push_back({Tok::Op, std::string(1, c)});
        ++i;
      } else {
        return Error{"the template's expression \"" + s + "\" holds \"" + std::string(1, c) + "\", which is not known"};
      }
    }
  }
  out.push_back({Tok::End, ""});
  return out;
}

bool truthy(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return true;
}

std::string text_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return v.dump();
}

class Scope {
 public:
  explicit Scope(json vars) { frames_.push_back(std::move(vars)); }
  json get(const std::string& name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (it->contains(name)) return (*it)[name];
    return nullptr;
  }
  void set(const std::string& name, json v) { frames_.back()[name] = std::move(v); }
  void push(json frame) { frames_.push_back(std::move(frame)); }
  void pop() { frames_.pop_back(); }

 private:
  std::vector<json> frames_;
};

// Evaluates one expression over its tokens.
class Eval {
 public:
  Eval(const std::vector<Tok>& t, const Scope& scope, const std::string& src) : t_(t), scope_(scope), src_(src) {}

  Result<json> all() {
    auto v = expr();
    if (!v) return v;
    if (t_[i_].kind != Tok::End) return fail("\"" + t_[i_].text + "\"");
    return v;
  }
  Result<json> expr() { return or_(); }
  size_t pos() const { return i_; }
  const Tok& peek() const { return t_[i_]; }
  void skip() { ++i_; }

 private:
  bool word(const char* w) {
    if (t_[i_].kind == Tok::Name && t_[i_].text == w) return ++i_, true;
    return false;
  }
  bool op(const char* o) {
    if (t_[i_].kind == Tok::Op && t_[i_].text == o) return ++i_, true;
    return false;
  }
  Error fail(const std::string& what) const {
    return Error{"the template's expression \"" + src_ + "\" has " + what + ", which is not known"};
  }

  Result<json> or_() {
    json l;
    TAKE_OR(l, and_());
    while (word("or")) {
      json r;
      TAKE_OR(r, and_());
      l = truthy(l) || truthy(r);
    }
    return l;
  }
  Result<json> and_() {
    json l;
    TAKE_OR(l, not_());
    while (word("and")) {
      json r;
      TAKE_OR(r, not_());
      l = truthy(l) && truthy(r);
    }
    return l;
  }
  Result<json> not_() {
    if (word("not")) {
      json v;
      TAKE_OR(v, not_());
      return json(!truthy(v));
    }
    return compare();
  }
  Result<json> compare() {
    json l;
    TAKE_OR(l, concat());
    for (;;) {
      const bool negate = t_[i_].kind == Tok::Name && t_[i_].text == "not" && t_[i_ + 1].text == "in";
      if (negate) ++i_;
      if (word("in")) {
        json r;
        TAKE_OR(r, concat());
        bool found = false;
        if (r.is_string() && l.is_string()) found = r.get<std::string>().find(l.get<std::string>()) != std::string::npos;
        else if (r.is_array()) found = std::find(r.begin(), r.end(), l) != r.end();
        else if (r.is_object() && l.is_string()) found = r.contains(l.get<std::string>());
        l = negate ? !found : found;
        continue;
      }
      if (op("==")) {
        json r;
        TAKE_OR(r, concat());
        l = l == r;
      } else if (op("!=")) {
        json r;
        TAKE_OR(r, concat());
        l = l != r;
      } else {
        return l;
      }
    }
  }
  Result<json> concat() {
    json l;
    TAKE_OR(l, postfix());
    for (;;) {
      const bool tilde = op("~");
      if (!tilde && !op("+")) return l;
      json r;
      TAKE_OR(r, postfix());
      if (!tilde && l.is_number_integer() && r.is_number_integer()) l = l.get<int64_t>() + r.get<int64_t>();
      else if (tilde || (l.is_string() && r.is_string())) l = text_of(l) + text_of(r);
      else return fail("\"+\" of values other than two strings or two integers");
    }
  }
  Result<json> postfix() {
    json v;
    TAKE_OR(v, primary());
    for (;;) {
      if (op(".")) {
        if (t_[i_].kind != Tok::Name) return fail("a \".\" not followed by a name");
        const std::string name = t_[i_++].text;
        v = v.is_object() && v.contains(name) ? v[name] : json(nullptr);
      } else if (op("[")) {
        json key;
        TAKE_OR(key, expr());
        if (!op("]")) return fail("a \"[\" without its \"]\"");
        if (v.is_array() && key.is_number_integer()) {
          int64_t k = key.get<int64_t>();
          if (k < 0) k += static_cast<int64_t>(v.size());
          v = k >= 0 && k < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(k)] : json(nullptr);
        } else if (v.is_object() && key.is_string()) {
          v = v.contains(key.get<std::string>()) ? v[key.get<std::string>()] : json(nullptr);
        } else {
          v = nullptr;
        }
      } else if (op("|")) {
        if (t_[i_].kind != Tok::Name) return fail("a \"|\" not followed by a filter");
        const std::string f = t_[i_++].text;
        if (f == "trim") {
          std::string s = text_of(v);
          size_t b = 0;
          while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
          v = trim_right(s.substr(b));
        } else if (f == "length") {
          v = v.is_string() ? v.get<std::string>().size() : v.size();
        } else {
          return fail("the filter \"" + f + "\"");
        }
      } else {
        return v;
      }
    }
  }
  Result<json> primary() {
    const Tok& t = t_[i_];
    if (t.kind == Tok::Str) return ++i_, json(t.text);
    if (t.kind == Tok::Num) return ++i_, json(std::stoll(t.text));
    if (op("(")) {
      json v;
      TAKE_OR(v, expr());
      if (!op(")")) return fail("a \"(\" without its \")\"");
      return v;
    }
    if (t.kind == Tok::Name) {
      ++i_;
      if (t.text == "true" || t.text == "True") return json(true);
      if (t.text == "false" || t.text == "False") return json(false);
      if (t.text == "none" || t.text == "None") return json(nullptr);
      if (t_[i_].kind == Tok::Op && t_[i_].text == "(") return fail("a call of \"" + t.text + "\"");
      return scope_.get(t.text);
    }
    return fail(t.kind == Tok::End ? std::string("nothing where a value belongs") : "\"" + t.text + "\"");
  }

  const std::vector<Tok>& t_;
  const Scope& scope_;
  const std::string& src_;
  size_t i_ = 0;
};

Result<json> evaluate(const std::string& src, const Scope& scope) {
  std::vector<Tok> toks;
  TAKE_OR(toks, lex(src));
  return Eval(toks, scope, src).all();
}

// The statement tree.
struct Node {
  enum Kind { Text, Expr, For, If, Set } kind;
  std::string a, b;  // text or expression; for: the variable and the list; set: the name and the value
  std::vector<std::pair<std::string, std::vector<Node>>> branches;  // if: condition (empty: else) and body
  std::vector<Node> body;                                            // for
};

std::string head(const std::string& stmt, std::string* rest) {
  size_t b = 0;
  while (b < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[b]))) ++b;
  size_t e = b;
  while (e < stmt.size() && !std::isspace(static_cast<unsigned char>(stmt[e]))) ++e;
  *rest = stmt.substr(e);
  return stmt.substr(b, e - b);
}

// Parses pieces from `i` until one of `ends` (returned in `end`) or the end of the template.
Result<std::vector<Node>> parse(const std::vector<Piece>& p, size_t& i, const std::vector<std::string>& ends,
                                std::string* end, std::string* end_rest) {
  std::vector<Node> out;
  while (i < p.size()) {
    const Piece& piece = p[i++];
    if (piece.kind == Piece::Text) {
      if (!piece.src.empty()) out.push_back({Node::Text, piece.src, {}, {}, {}});
      continue;
    }
    if (piece.kind == Piece::Expr) {
      out.push_back({Node::Expr, piece.src, {}, {}, {}});
      continue;
    }
    std::string rest;
    const std::string word = head(piece.src, &rest);
    if (std::find(ends.begin(), ends.end(), word) != ends.end()) {
      *end = word;
      *end_rest = rest;
      return out;
    }
    if (word == "endfor" || word == "endif" || word == "elif" || word == "else")
      return Error{"the template's \"" + word + "\" closes nothing"};
    if (word == "for") {
      const size_t in = rest.find(" in ");
      if (in == std::string::npos) return Error{"the template's \"for" + rest + "\" has no \" in \""};
      std::string var_rest;
      Node n{Node::For, head(rest.substr(0, in), &var_rest), rest.substr(in + 4), {}, {}};
      std::string e, er;
      TAKE_OR(n.body, parse(p, i, {"endfor"}, &e, &er));
      if (e != "endfor") return Error{"the template's \"for\" has no \"endfor\""};
      out.push_back(std::move(n));
    } else if (word == "if") {
      Node n{Node::If, {}, {}, {}, {}};
      std::string cond = rest;
      for (;;) {
        std::string e, er;
        std::vector<Node> body;
        TAKE_OR(body, parse(p, i, {"elif", "else", "endif"}, &e, &er));
        n.branches.push_back({cond, std::move(body)});
        if (e == "endif") break;
        if (e.empty()) return Error{"the template's \"if\" has no \"endif\""};
        cond = e == "else" ? std::string() : er;
      }
      out.push_back(std::move(n));
    } else if (word == "set") {
      const size_t eq = rest.find('=');
      if (eq == std::string::npos) return Error{"the template's \"set" + rest + "\" has no \"=\""};
      std::string r;
      out.push_back({Node::Set, head(rest.substr(0, eq), &r), rest.substr(eq + 1), {}, {}});
    } else {
      return Error{"the template's statement \"" + word + "\" is not known"};
    }
  }
  return out;
}

Result<void> run(const std::vector<Node>& nodes, Scope& scope, std::string& out) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Text:
        out += n.a;
        break;
      case Node::Expr: {
        json v;
        TAKE_OR(v, evaluate(n.a, scope));
        out += text_of(v);
        break;
      }
      case Node::Set: {
        json v;
        TAKE_OR(v, evaluate(n.b, scope));
        scope.set(n.a, std::move(v));
        break;
      }
      case Node::For: {
        json list;
        TAKE_OR(list, evaluate(n.b, scope));
        if (list.is_null()) break;
        if (!list.is_array()) return Error{"the template's \"for\" runs over \"" + n.b + "\", which is not a list"};
        for (size_t k = 0; k < list.size(); ++k) {
          const json loop = {{"first", k == 0}, {"last", k + 1 == list.size()}, {"index0", k}, {"index", k + 1},
                             {"length", list.size()}};
          scope.push({{n.a, list[k]}, {"loop", loop}});
          auto r = run(n.body, scope, out);
          scope.pop();
          if (!r) return r;
        }
        break;
      }
      case Node::If:
        for (const auto& [cond, body] : n.branches) {
          bool take = cond.empty();
          if (!take) {
            json v;
            TAKE_OR(v, evaluate(cond, scope));
            take = truthy(v);
          }
          if (take) {
            if (auto r = run(body, scope, out); !r) return r;
            break;
          }
        }
        break;
    }
  }
  return {};
}

}  // namespace

Result<std::string> render(const std::string& tmpl, const json& messages, const json& extra) {
  std::vector<Piece> pieces;
  TAKE_OR(pieces, split(tmpl));
  size_t i = 0;
  std::string end, rest;
  std::vector<Node> tree;
  TAKE_OR(tree, parse(pieces, i, {}, &end, &rest));
  json vars = extra.is_object() ? extra : json::object();
  vars["messages"] = messages;
  Scope scope(std::move(vars));
  std::string out;
  if (auto r = run(tree, scope, out); !r) return r.error();
  return out;
}

}  // namespace transcribe::chat
