// Stand-in rows: declared-argument decoding and the answers without an owner.
#include "core/bridge/stand_in.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vireth::commands {
namespace {

using wire::OrderedJson;

constexpr std::string_view kOrNull = " or null";
constexpr std::string_view kListOf = "list of ";

// A value of a named type: its shape belongs to the owner, so only its presence is checked.
struct OwnedValue {};
[[maybe_unused]] wire::Status read_value(const wire::Json&, OwnedValue&) { return {}; }

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

template <class T>
wire::Status decode_as(const Arguments& a, std::string_view key, bool optional) {
  if (optional) {
    auto read = a.optional<T>(key);
    if (!read) return std::unexpected(read.error());
  } else {
    auto read = a.value<T>(key);
    if (!read) return std::unexpected(read.error());
  }
  return {};
}

template <template <class> class Wrap>
wire::Status decode_word(const Arguments& a, std::string_view key, std::string_view type, bool optional) {
  if (type == "boolean") return decode_as<Wrap<bool>>(a, key, optional);
  if (type == "string") return decode_as<Wrap<std::string>>(a, key, optional);
  if (type == "uint32") return decode_as<Wrap<std::uint32_t>>(a, key, optional);
  if (type == "uint64") return decode_as<Wrap<std::uint64_t>>(a, key, optional);
  if (type == "int64") return decode_as<Wrap<std::int64_t>>(a, key, optional);
  if (type == "float64") return decode_as<Wrap<double>>(a, key, optional);
  return decode_as<Wrap<OwnedValue>>(a, key, optional);
}

template <class T>
using Itself = T;
template <class T>
using ListOf = std::vector<T>;

wire::Status decode_one(const Arguments& a, std::string_view key, std::string_view type) {
  const bool optional = ends_with(type, kOrNull);
  if (optional) type.remove_suffix(kOrNull.size());
  if (type.starts_with(kListOf)) return decode_word<ListOf>(a, key, type.substr(kListOf.size()), optional);
  return decode_word<Itself>(a, key, type, optional);
}

}  // namespace

std::string not_available(std::string_view command) { return std::string(command) + ": not available in this build"; }

wire::Status decode_declared(const Arguments& arguments, std::string_view declared) {
  while (!declared.empty()) {
    const auto end = declared.find(", ");
    const auto pair = declared.substr(0, end);
    declared = end == std::string_view::npos ? std::string_view() : declared.substr(end + 2);
    const auto colon = pair.find(": ");
    if (colon == std::string_view::npos) continue;
    if (auto read = decode_one(arguments, pair.substr(0, colon), pair.substr(colon + 2)); !read) return read;
  }
  return {};
}

OrderedJson empty_value(std::string_view result) {
  if (ends_with(result, kOrNull)) return OrderedJson();
  if (result.starts_with(kListOf)) return OrderedJson::array();
  if (result == "boolean") return false;
  if (result == "string") return "";
  if (result == "uint32" || result == "uint64" || result == "int64") return 0;
  if (result == "float64") return 0.0;
  return OrderedJson();
}

wire::Result<OrderedJson> answer_stand_in(const Arguments& arguments, const CommandRow& row) {
  if (auto read = decode_declared(arguments, row.arguments); !read) return std::unexpected(read.error());
  switch (row.form) {
    case ResultForm::nothing:
      return OrderedJson();
    case ResultForm::plain:
      return empty_value(row.result);
    case ResultForm::value_or_error:
      break;
  }
  return std::unexpected(not_available(row.name));
}

}  // namespace vireth::commands
