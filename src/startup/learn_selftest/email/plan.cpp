// The strict readers of the e-mail self-tests' plan and pages (see plan.h). They read the JSON
// as a stream of events rather than as a tree, so that a key given twice in a record, the depth
// and the exact form of each number are seen before anything is kept.
#include "startup/learn_selftest/email/plan.h"

#include <cstdlib>
#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "text/utf8_chars.h"

namespace vireth::learn_selftest::email {
namespace {

using json = nlohmann::json;

constexpr std::size_t kDeepest = 128;
constexpr std::string_view kUnusable = "the document is not usable";

// What a record's field held: null, a flag, a number in its three forms, a text, or a container
// (which no known field accepts).
struct Negative {};
struct Fraction {};
struct Container {};
using Value = std::variant<std::monostate, bool, Negative, std::uint64_t, Fraction, std::string, Container>;
using Record = std::map<std::string, Value, std::less<>>;

// The field's value when it holds a T; left as none when the field is absent; false when it holds
// another type.
template <class T>
bool take(const Record& record, std::string_view name, std::optional<T>& out) {
  const auto it = record.find(name);
  if (it == record.end()) return true;
  const T* value = std::get_if<T>(&it->second);
  if (!value) return false;
  out = *value;
  return true;
}

std::optional<Item> item_of(const Record& r) {
  std::optional<std::string> id, request, page, kind;
  std::optional<std::uint64_t> runs;
  if (!take(r, "id", id) || !take(r, "request", request) || !take(r, "page", page) || !take(r, "runs", runs)) return {};
  if (!id || !request || !runs) return {};
  if (const auto it = r.find("kind"); it != r.end() && !std::holds_alternative<std::monostate>(it->second))
    if (!take(r, "kind", kind)) return {};
  return Item{std::move(*id), std::move(*request), page.value_or(""), std::move(kind), *runs};
}

std::optional<Page> page_of(const Record& r) {
  std::optional<std::string> file, title, focus, subject0, kind, to0;
  std::optional<bool> box, two;
  if (!take(r, "file", file) || !take(r, "title", title) || !take(r, "focus", focus) || !take(r, "subject0", subject0) ||
      !take(r, "box", box) || !take(r, "two", two) || !take(r, "kind", kind) || !take(r, "to0", to0))
    return {};
  if (!file || !title || !focus || !subject0 || !box || !two) return {};
  return Page{std::move(*file), std::move(*title),  std::move(*focus), std::move(*subject0),
              *box,             *two,               kind.value_or(""), to0.value_or("")};
}

// The events of one document: the top level (an array of items, or an object of pages) at depth
// 1, the records at depth 2, and below them the fields' values, kept as their types only.
class RecordReader {
 public:
  explicit RecordReader(bool pages) : pages_(pages) {}

  bool null() { return scalar(std::monostate{}); }
  bool boolean(bool flag) { return scalar(flag); }
  bool number_integer(json::number_integer_t n) {
    return n < 0 ? scalar(Negative{}) : scalar(static_cast<std::uint64_t>(n));
  }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(static_cast<std::uint64_t>(n)); }
  // A fraction, an exponent, or an integer beyond 64 bits.
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Fraction{}); }
  bool string(json::string_t& text) { return scalar(std::move(text)); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    if (depth_ == 1) page_name_ = std::move(name);
    if (depth_ != 2) return true;
    const auto [at, fresh] = record_.try_emplace(std::move(name));
    field_ = at;
    return fresh;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Plan plan;
  Pages pages;

 private:
  bool scalar(Value value) {
    if (depth_ < 2) return false;  // the top level, an item or a page that is not an object
    if (depth_ == 2) field_->second = std::move(value);
    return true;
  }
  bool open(bool object) {
    if (++depth_ > kDeepest) return false;
    if (depth_ == 1) return object == pages_;
    if (depth_ == 2) {
      record_.clear();
      return object;
    }
    if (depth_ == 3) field_->second = Container{};
    return true;
  }
  bool close() {
    if (depth_-- != 2) return true;
    if (pages_) {
      auto page = page_of(record_);
      if (!page) return false;
      pages.insert_or_assign(page_name_, std::move(*page));  // a name given twice keeps the later page
      return true;
    }
    auto item = item_of(record_);
    if (!item) return false;
    plan.push_back(std::move(*item));
    return true;
  }

  bool pages_;
  std::size_t depth_ = 0;
  std::string page_name_;
  Record record_;
  Record::iterator field_ = record_.end();
};

bool read(std::string_view text, RecordReader& reader) {
  try {
    return json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::expected<Plan, std::string> parse_email_selftest_plan(std::string_view text) {
  RecordReader reader(false);
  if (!read(text, reader)) return std::unexpected(std::string(kUnusable));
  return std::move(reader.plan);
}

std::expected<Pages, std::string> parse_email_selftest_pages(std::string_view text) {
  RecordReader reader(true);
  if (!read(text, reader)) return std::unexpected(std::string(kUnusable));
  return std::move(reader.pages);
}

std::optional<std::string> selftest_document(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vireth::learn_selftest::email
