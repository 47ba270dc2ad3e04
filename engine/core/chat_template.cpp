// The chat template renderer: the template split into text, expression and statement pieces, the
// statements nested into a tree, and the expressions evaluated over JSON values as they are met.
#include "chat_template.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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

const json kNull;

// The variables: the outermost frame is the caller's, the others a loop's or a set's. A name's
// value is read where it is stored, never copied.
class Scope {
 public:
  explicit Scope(json vars) { frames_.push_back(std::move(vars)); }
  const json& get(const std::string& name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (const auto found = it->find(name); found != it->end()) return *found;
    return kNull;
  }
  void set(const std::string& name, json v) { frames_.back()[name] = std::move(v); }
  void push(json frame) { frames_.push_back(std::move(frame)); }
  void pop() { frames_.pop_back(); }

 private:
  std::vector<json> frames_;
};

// What a render may spend: nested statements and expressions, statements run and expressions
// evaluated, and the prompt's bytes. A template past one is an error, never a deep stack or a
// render that runs on.
struct Budget {
  RenderLimits limits;
  size_t steps = 0;
  Result<void> step() {
    if (++steps > limits.steps)
      return Error{"the template takes more than " + std::to_string(limits.steps) + " steps to render"};
    return {};
  }
};

Error too_deep(size_t most) {
  return Error{"the template nests statements or expressions more than " + std::to_string(most) + " deep"};
}

// A value met in an expression: one that lives in the scope (read through `ref`), or one the
// expression made.
struct Val {
  json own;
  const json* ref = nullptr;
  Val() = default;
  Val(json v) : own(std::move(v)) {}
  static Val of(const json& at) {
    Val v;
    v.ref = &at;
    return v;
  }
  const json& get() const { return ref != nullptr ? *ref : own; }
  // The member or element `at` of this value, still read in place when this one is.
  Val child(const json& at) const { return ref != nullptr ? of(at) : Val(at); }
};

// Evaluates one expression over its tokens. Each "(", "[" and "not" nests one level of the
// budget's depth.
class Eval {
 public:
  Eval(const std::vector<Tok>& t, const Scope& scope, const std::string& src, size_t depth, size_t most)
      : t_(t), scope_(scope), src_(src), depth_(depth), most_(most) {}

  Result<Val> all() {
    auto v = expr();
    if (!v) return v;
    if (t_[i_].kind != Tok::End) return fail("\"" + t_[i_].text + "\"");
    return v;
  }

 private:
  // One level deeper for the life of the guard; `ok` false past the budget's depth.
  struct Deeper {
    explicit Deeper(Eval& e) : e_(e), ok(++e.depth_ <= e.most_) {}
    ~Deeper() { --e_.depth_; }
    Eval& e_;
    const bool ok;
  };

  Result<Val> expr() {
    const Deeper d(*this);
    if (!d.ok) return too_deep(most_);
    return or_();
  }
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

  Result<Val> or_() {
    Val l;
    TAKE_OR(l, and_());
    while (word("or")) {
      Val r;
      TAKE_OR(r, and_());
      l = Val(json(truthy(l.get()) || truthy(r.get())));
    }
    return l;
  }
  Result<Val> and_() {
    Val l;
    TAKE_OR(l, not_());
    while (word("and")) {
      Val r;
      TAKE_OR(r, not_());
      l = Val(json(truthy(l.get()) && truthy(r.get())));
    }
    return l;
  }
  Result<Val> not_() {
    if (word("not")) {
      const Deeper d(*this);
      if (!d.ok) return too_deep(most_);
      Val v;
      TAKE_OR(v, not_());
      return Val(json(!truthy(v.get())));
    }
    return compare();
  }
  Result<Val> compare() {
    Val l;
    TAKE_OR(l, concat());
    for (;;) {
      const bool negate = t_[i_].kind == Tok::Name && t_[i_].text == "not" && t_[i_ + 1].text == "in";
      if (negate) ++i_;
      if (word("in")) {
        Val rv;
        TAKE_OR(rv, concat());
        const json &r = rv.get(), &lv = l.get();
        bool found = false;
        if (r.is_string() && lv.is_string()) found = r.get_ref<const std::string&>().find(lv.get_ref<const std::string&>()) != std::string::npos;
        else if (r.is_array()) found = std::find(r.begin(), r.end(), lv) != r.end();
        else if (r.is_object() && lv.is_string()) found = r.contains(lv.get_ref<const std::string&>());
        l = Val(json(negate ? !found : found));
        continue;
      }
      if (op("==")) {
        Val r;
        TAKE_OR(r, concat());
        l = Val(json(l.get() == r.get()));
      } else if (op("!=")) {
        Val r;
        TAKE_OR(r, concat());
        l = Val(json(l.get() != r.get()));
      } else {
        return l;
      }
    }
  }
  Result<Val> concat() {
    Val l;
    TAKE_OR(l, postfix());
    for (;;) {
      const bool tilde = op("~");
      if (!tilde && !op("+")) return l;
      Val rv;
      TAKE_OR(rv, postfix());
      const json &a = l.get(), &r = rv.get();
      if (!tilde && a.is_number_integer() && r.is_number_integer()) l = Val(json(a.get<int64_t>() + r.get<int64_t>()));
      else if (tilde || (a.is_string() && r.is_string())) l = Val(json(text_of(a) + text_of(r)));
      else return fail("\"+\" of values other than two strings or two integers");
    }
  }
  Result<Val> postfix() {
    Val v;
    TAKE_OR(v, primary());
    for (;;) {
      if (op(".")) {
        if (t_[i_].kind != Tok::Name) return fail("a \".\" not followed by a name");
        const std::string& name = t_[i_++].text;
        const json& o = v.get();
        const auto found = o.is_object() ? o.find(name) : o.end();
        v = o.is_object() && found != o.end() ? v.child(*found) : Val();
      } else if (op("[")) {
        Val kv;
        TAKE_OR(kv, expr());
        if (!op("]")) return fail("a \"[\" without its \"]\"");
        const json &o = v.get(), &key = kv.get();
        if (o.is_array() && key.is_number_integer()) {
          int64_t k = key.get<int64_t>();
          if (k < 0) k += static_cast<int64_t>(o.size());
          v = k >= 0 && k < static_cast<int64_t>(o.size()) ? v.child(o[static_cast<size_t>(k)]) : Val();
        } else if (o.is_object() && key.is_string()) {
          const auto found = o.find(key.get_ref<const std::string&>());
          v = found != o.end() ? v.child(*found) : Val();
        } else {
          v = Val();
        }
      } else if (op("|")) {
        if (t_[i_].kind != Tok::Name) return fail("a \"|\" not followed by a filter");
        const std::string f = t_[i_++].text;
        const json& o = v.get();
        if (f == "trim") {
          std::string s = text_of(o);
          size_t b = 0;
          while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
          v = Val(json(trim_right(s.substr(b))));
        } else if (f == "length") {
          v = Val(json(o.is_string() ? o.get_ref<const std::string&>().size() : o.size()));
        } else {
          return fail("the filter \"" + f + "\"");
        }
      } else {
        return v;
      }
    }
  }
  Result<Val> primary() {
    const Tok& t = t_[i_];
    if (t.kind == Tok::Str) return ++i_, Val(json(t.text));
    if (t.kind == Tok::Num) {
      ++i_;
      errno = 0;
      const long long n = std::strtoll(t.text.c_str(), nullptr, 10);
      if (errno == ERANGE) return fail("the number " + t.text + " (too large)");
      return Val(json(n));
    }
    if (op("(")) {
      Val v;
      TAKE_OR(v, expr());
      if (!op(")")) return fail("a \"(\" without its \")\"");
      return v;
    }
    if (t.kind == Tok::Name) {
      ++i_;
      if (t.text == "true" || t.text == "True") return Val(json(true));
      if (t.text == "false" || t.text == "False") return Val(json(false));
      if (t.text == "none" || t.text == "None") return Val();
      if (t_[i_].kind == Tok::Op && t_[i_].text == "(") return fail("a call of \"" + t.text + "\"");
      return Val::of(scope_.get(t.text));
    }
    return fail(t.kind == Tok::End ? std::string("nothing where a value belongs") : "\"" + t.text + "\"");
  }

  const std::vector<Tok>& t_;
  const Scope& scope_;
  const std::string& src_;
  size_t i_ = 0;
  size_t depth_, most_;
};

// The value of the expression `src` (lexed as `toks`) at statement depth `depth`.
Result<Val> evaluate(const std::vector<Tok>& toks, const std::string& src, const Scope& scope, size_t depth,
                     Budget& budget) {
  if (auto s = budget.step(); !s) return s.error();
  return Eval(toks, scope, src, depth, budget.limits.depth).all();
}

// An expression as written and as tokens.
struct Expr {
  std::string src;
  std::vector<Tok> toks;
};

Result<Expr> expression(std::string src) {
  Expr e{std::move(src), {}};
  TAKE_OR(e.toks, lex(e.src));
  return e;
}

// The statement tree.
struct Node {
  enum Kind { Text, Out, For, If, Set } kind;
  std::string text;  // text: the text; for: the variable; set: the name
  Expr value;        // out: the expression; for: the list; set: the value
  std::vector<std::pair<Expr, std::vector<Node>>> branches;  // if: condition (empty: else) and body
  std::vector<Node> body;                                     // for
};

std::string head(const std::string& stmt, std::string* rest) {
  size_t b = 0;
  while (b < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[b]))) ++b;
  size_t e = b;
  while (e < stmt.size() && !std::isspace(static_cast<unsigned char>(stmt[e]))) ++e;
  *rest = stmt.substr(e);
  return stmt.substr(b, e - b);
}

// Parses pieces from `i` until one of `ends` (returned in `end`) or the end of the template;
// `depth` is the statements the pieces are nested in.
Result<std::vector<Node>> parse(const std::vector<Piece>& p, size_t& i, const std::vector<std::string>& ends,
                                std::string* end, std::string* end_rest, size_t depth, size_t most) {
  if (depth > most) return too_deep(most);
  std::vector<Node> out;
  while (i < p.size()) {
    const Piece& piece = p[i++];
    if (piece.kind == Piece::Text) {
      if (!piece.src.empty()) out.push_back({Node::Text, piece.src, {}, {}, {}});
      continue;
    }
    if (piece.kind == Piece::Expr) {
      Node n{Node::Out, {}, {}, {}, {}};
      TAKE_OR(n.value, expression(piece.src));
      out.push_back(std::move(n));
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
      Node n{Node::For, head(rest.substr(0, in), &var_rest), {}, {}, {}};
      TAKE_OR(n.value, expression(rest.substr(in + 4)));
      std::string e, er;
      TAKE_OR(n.body, parse(p, i, {"endfor"}, &e, &er, depth + 1, most));
      if (e != "endfor") return Error{"the template's \"for\" has no \"endfor\""};
      out.push_back(std::move(n));
    } else if (word == "if") {
      Node n{Node::If, {}, {}, {}, {}};
      std::string cond = rest;
      for (;;) {
        std::string e, er;
        Expr condition;
        if (!cond.empty()) TAKE_OR(condition, expression(cond));
        std::vector<Node> body;
        TAKE_OR(body, parse(p, i, {"elif", "else", "endif"}, &e, &er, depth + 1, most));
        n.branches.push_back({std::move(condition), std::move(body)});
        if (e == "endif") break;
        if (e.empty()) return Error{"the template's \"if\" has no \"endif\""};
        cond = e == "else" ? std::string() : er;
      }
      out.push_back(std::move(n));
    } else if (word == "set") {
      const size_t eq = rest.find('=');
      if (eq == std::string::npos) return Error{"the template's \"set" + rest + "\" has no \"=\""};
      std::string r;
      Node n{Node::Set, head(rest.substr(0, eq), &r), {}, {}, {}};
      TAKE_OR(n.value, expression(rest.substr(eq + 1)));
      out.push_back(std::move(n));
    } else {
      return Error{"the template's statement \"" + word + "\" is not known"};
    }
  }
  return out;
}

Result<void> append(std::string& out, const std::string& text, const Budget& budget) {
  if (out.size() + text.size() > budget.limits.output)
    return Error{"the template's prompt is longer than " + std::to_string(budget.limits.output) + " bytes"};
  out += text;
  return {};
}

Result<void> run(const std::vector<Node>& nodes, Scope& scope, std::string& out, size_t depth, Budget& budget) {
  for (const Node& n : nodes) {
    if (auto s = budget.step(); !s) return s;
    switch (n.kind) {
      case Node::Text:
        if (auto r = append(out, n.text, budget); !r) return r;
        break;
      case Node::Out: {
        Val v;
        TAKE_OR(v, evaluate(n.value.toks, n.value.src, scope, depth, budget));
        if (auto r = append(out, text_of(v.get()), budget); !r) return r;
        break;
      }
      case Node::Set: {
        Val v;
        TAKE_OR(v, evaluate(n.value.toks, n.value.src, scope, depth, budget));
        scope.set(n.text, json(v.get()));
        break;
      }
      case Node::For: {
        Val lv;
        TAKE_OR(lv, evaluate(n.value.toks, n.value.src, scope, depth, budget));
        const json& list = lv.get();
        if (list.is_null()) break;
        if (!list.is_array())
          return Error{"the template's \"for\" runs over \"" + n.value.src + "\", which is not a list"};
        for (size_t k = 0; k < list.size(); ++k) {
          const json loop = {{"first", k == 0}, {"last", k + 1 == list.size()}, {"index0", k}, {"index", k + 1},
                             {"length", list.size()}};
          scope.push({{n.text, list[k]}, {"loop", loop}});
          auto r = run(n.body, scope, out, depth + 1, budget);
          scope.pop();
          if (!r) return r;
        }
        break;
      }
      case Node::If:
        for (const auto& [cond, body] : n.branches) {
          bool take = cond.src.empty();
          if (!take) {
            Val v;
            TAKE_OR(v, evaluate(cond.toks, cond.src, scope, depth, budget));
            take = truthy(v.get());
          }
          if (take) {
            if (auto r = run(body, scope, out, depth + 1, budget); !r) return r;
            break;
          }
        }
        break;
    }
  }
  return {};
}

}  // namespace

Result<std::string> render(const std::string& tmpl, const json& messages, const json& extra,
                           const RenderLimits& limits) {
  std::vector<Piece> pieces;
  TAKE_OR(pieces, split(tmpl));
  size_t i = 0;
  std::string end, rest;
  std::vector<Node> tree;
  TAKE_OR(tree, parse(pieces, i, {}, &end, &rest, 0, limits.depth));
  json vars = extra.is_object() ? extra : json::object();
  vars["messages"] = messages;
  Scope scope(std::move(vars));
  Budget budget{limits};
  std::string out;
  if (auto r = run(tree, scope, out, 0, budget); !r) return r.error();
  return out;
}

}  // namespace transcribe::chat
