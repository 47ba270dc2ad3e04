// The JSON wire rules of the application's records: lenient reading with exact error texts
// ("invalid type: string \"x\", expected a boolean", "missing field `id`", ...), and writing in the
// two forms: the stored form (float32 widened to double) and the page form (float32 in its
// shortest decimal form). Records and enumerations describe their fields and names as data;
// the generic readers and writers here do the rest.
//
// Values are read from `Json` (keys sorted, as the store keeps them) and written as `OrderedJson`
// (keys in declaration order); convert with `Json(ordered)` for the sorted stored form.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireth::wire {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Status = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

// How a float32 becomes a JSON number: widened to double (the stored form, 0.7f gives
// 0.699999988079071) or as its own shortest decimal (the page form, 0.7f gives 0.7).
enum class FloatForm { stored, page };

// What a value found is called in messages: "unit value", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string unexpected(const Json& value);

// A text in debug form: wrapped in double quotes, with quotes, backslashes and control characters
// escaped with a backslash (a line feed becomes \n).
std::string debug_quoted(std::string_view text);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
// "unknown variant `x`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> accepted);

// ---- Messages from outside ---------------------------------------------------------------------

// A message from outside the program (a page's call) is at most kMessageBytes of JSON text with
// arrays and objects nested at most kMessageDepth deep: nothing that reads a message recurses
// deeper than that, whatever a caller sends.
inline constexpr std::size_t kMessageBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMessageDepth = 64;

// Whether the arrays and objects of JSON text nest more than `limit` levels deep, counted in one
// pass over the text; brackets inside strings do not count, and the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// Parses a message without recursing over its text. Refuses, naming the message `what` ("body"):
// more than kMessageBytes ("the body is larger than 1 MiB"), nesting deeper than kMessageDepth
// ("the body is nested deeper than 64 levels"), or text that is not JSON ("invalid JSON body").
Result<OrderedJson> parse_message(std::string_view text, std::string_view what);

// The JSON text of a value for a page: text that is not UTF-8 (a file read as text) is written with
// replacement characters, never refused; a binary value (a file's bytes) is written as the array
// of its byte values the pages take, made straight from the bytes. `ascii` escapes every
// character outside ASCII (for text that goes into a script).
std::string page_text(const OrderedJson& value, bool ascii = false);

// The JSON text of a value for a file, a record or standard output, `indent` as nlohmann's dump
// (-1 for one line): text that is not UTF-8 (a transcript's byte tokens, a pack's or a file name's
// bytes) is written with a replacement character per invalid sequence, never thrown on.
std::string json_text(const Json& value, int indent = -1);
std::string json_text(const OrderedJson& value, int indent = -1);

// ---- Reading plain values ----------------------------------------------------------------------

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

Status read_value(const Json& j, bool& out);
Status read_value(const Json& j, std::string& out);
template <class T>
Status read_value(const Json& j, std::optional<T>& out);
template <class T>
Status read_value(const Json& j, std::vector<T>& out);
template <class T>
Status read_value(const Json& j, std::map<std::string, T>& out);
Status read_value(const Json& j, double& out);
Status read_value(const Json& j, float& out);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
Status read_value(const Json& j, T& out) {
  constexpr auto name = integer_name<T>();
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(j, name));
    out = static_cast<T>(v);
    return {};
  }
  if (j.is_number_integer()) {
    const auto v = j.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::unexpected(invalid_value(j, name));
    out = static_cast<T>(v);
    return {};
  }
  return std::unexpected(invalid_type(j, name));
}

template <class T>
Status read_value(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto s = read_value(j, inner); !s) return s;
  out = std::move(inner);
  return {};
}

template <class T>
Status read_value(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
  std::vector<T> items;
  items.reserve(j.size());
  for (const auto& element : j) {
    T item{};
    if (auto s = read_value(element, item); !s) return s;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
Status read_value(const Json& j, std::map<std::string, T>& out) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
  std::map<std::string, T> items;
  for (auto it = j.begin(); it != j.end(); ++it) {
    T item{};
    if (auto s = read_value(it.value(), item); !s) return s;
    items.emplace(it.key(), std::move(item));
  }
  out = std::move(items);
  return {};
}

// ---- Writing plain values ----------------------------------------------------------------------

inline OrderedJson write_value(bool v, FloatForm) { return v; }
inline OrderedJson write_value(const std::string& v, FloatForm) { return v; }
OrderedJson write_value(double v, FloatForm form);
OrderedJson write_value(float v, FloatForm form);
template <class T>
OrderedJson write_value(const std::optional<T>& v, FloatForm form);
template <class T>
OrderedJson write_value(const std::vector<T>& v, FloatForm form);
template <class T>
OrderedJson write_value(const std::map<std::string, T>& v, FloatForm form);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
OrderedJson write_value(T v, FloatForm) {
  return v;
}

template <class T>
OrderedJson write_value(const std::optional<T>& v, FloatForm form) {
  return v ? write_value(*v, form) : OrderedJson(nullptr);
}

template <class T>
OrderedJson write_value(const std::vector<T>& v, FloatForm form) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : v) out.push_back(write_value(item, form));
  return out;
}

template <class T>
OrderedJson write_value(const std::map<std::string, T>& v, FloatForm form) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, item] : v) out[key] = write_value(item, form);
  return out;
}

// ---- Records -----------------------------------------------------------------------------------

// What a record field reads as when its key (or its array element) is missing.
enum class Absent {
  required,     // an error in both forms
  defaulted,    // the record's initial value in both forms
  object_only,  // a nullable field without default: null when its key is missing, an error
                // when its array element is missing
};

template <class R>
struct FieldSpec {
  std::string_view key;
  Absent absent;
  Status (*read)(const Json&, R&);
  OrderedJson (*write)(const R&, FloatForm);
};

template <class C, class V>
C owner_of(V C::*);

// One field bound to a data member: field<&ShortcutBinding::id>("id", Absent::required).
template <auto Member>
constexpr auto field(std::string_view key, Absent absent = Absent::defaulted) {
  using R = decltype(owner_of(Member));
  return FieldSpec<R>{
      key, absent, [](const Json& j, R& r) -> Status { return read_value(j, r.*Member); },
      [](const R& r, FloatForm form) -> OrderedJson { return write_value(r.*Member, form); }};
}

// Reads a record from an object (by key; unknown keys skipped) or an array (by position).
// `initial` holds every field's absent value. `name` is the record's name ("ShortcutBinding").
template <class R, std::size_t N>
Result<R> read_record(const Json& j, std::string_view name, const std::array<FieldSpec<R>, N>& fields, R initial) {
  if (j.is_object()) {
    std::array<bool, N> seen{};
    for (auto it = j.begin(); it != j.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != it.key()) continue;
        if (auto s = fields[i].read(it.value(), initial); !s) return std::unexpected(s.error());
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].absent == Absent::required) return std::unexpected(missing_field(fields[i].key));
    }
    return initial;
  }
  if (j.is_array()) {
    const std::size_t given = j.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i < given) {
        if (auto s = fields[i].read(j[i], initial); !s) return std::unexpected(s.error());
      } else if (fields[i].absent != Absent::defaulted) {
        return std::unexpected(invalid_length(i, "struct " + std::string(name) + " with " + std::to_string(N) + " elements"));
      }
    }
    if (given > N) return std::unexpected(invalid_length(given, "fewer elements in array"));
    return initial;
  }
  return std::unexpected(invalid_type(j, "struct " + std::string(name)));
}

template <class R, std::size_t N>
Status read_record_into(const Json& j, std::string_view name, const std::array<FieldSpec<R>, N>& fields, R& out,
                        R initial = R{}) {
  auto r = read_record(j, name, fields, std::move(initial));
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

// Writes every field, in declaration order.
template <class R, std::size_t N>
OrderedJson write_record(const R& r, const std::array<FieldSpec<R>, N>& fields, FloatForm form) {
  OrderedJson out = OrderedJson::object();
  for (const auto& f : fields) out[std::string(f.key)] = f.write(r, form);
  return out;
}

// ---- Enumerations ------------------------------------------------------------------------------

// One accepted string of an enumeration; `written` marks the one string written for the variant.
struct EnumName {
  std::string_view text;
  int variant;
  bool written;
};

// Reads a variant by the common rule: a string, or an object with one key whose value is null.
Result<int> read_enum(const Json& j, std::span<const EnumName> names);
std::string_view written_name(int variant, std::span<const EnumName> names);

template <class E>
Status read_enum_value(const Json& j, E& out, std::span<const EnumName> names) {
  auto variant = read_enum(j, names);
  if (!variant) return std::unexpected(variant.error());
  out = static_cast<E>(*variant);
  return {};
}

}  // namespace vireth::wire
