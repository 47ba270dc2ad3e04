// The JSON wire rules: message texts, plain readers and writers, enumeration names.
#include "core/json_wire/wire.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vireth::wire {
namespace {

// Shortest decimal that reads back to the same double, always with a decimal point.
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, r.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unit value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view found, std::span<const std::string_view> accepted) {
  std::string out = "unknown variant `";
  out += found;
  out += "`, expected ";
  const bool pair = accepted.size() == 2;
  if (accepted.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i) out += pair ? " or " : ", ";
    out += '`';
    out += accepted[i];
    out += '`';
  }
  return out;
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<OrderedJson> parse_message(std::string_view text, std::string_view what) {
  if (text.size() > kMessageBytes) return std::unexpected("the " + std::string(what) + " is larger than 1 MiB");
  if (nests_deeper_than(text, kMessageDepth)) {
    return std::unexpected("the " + std::string(what) + " is nested deeper than " + std::to_string(kMessageDepth) + " levels");
  }
  // The parser itself keeps its nesting on a stack of its own, not the thread's.
  auto parsed = OrderedJson::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("invalid JSON " + std::string(what));
  return parsed;
}

std::string page_text(const OrderedJson& value, bool ascii) {
  if (!value.is_binary()) return value.dump(-1, ' ', ascii, OrderedJson::error_handler_t::replace);
  const auto& bytes = value.get_binary();
  std::string text;
  text.reserve(bytes.size() * 4 + 2);
  text.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text.push_back(',');
    char digits[4];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(bytes[i])).ptr;
    text.append(digits, end);
  }
  text.push_back(']');
  return text;
}

std::string json_text(const Json& value, int indent) { return value.dump(indent, ' ', false, Json::error_handler_t::replace); }

std::string json_text(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

Status read_value(const Json& j, bool& out) {
  if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
  out = j.get<bool>();
  return {};
}

Status read_value(const Json& j, std::string& out) {
  if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
  out = j.get<std::string>();
  return {};
}

Status read_value(const Json& j, double& out) {
  if (!j.is_number()) return std::unexpected(invalid_type(j, "f64"));
  out = j.get<double>();
  return {};
}

Status read_value(const Json& j, float& out) {
  if (!j.is_number()) return std::unexpected(invalid_type(j, "f32"));
  out = static_cast<float>(j.get<double>());
  return {};
}

OrderedJson write_value(double v, FloatForm) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

OrderedJson write_value(float v, FloatForm form) {
  if (!std::isfinite(v)) return nullptr;
  if (form == FloatForm::stored) return static_cast<double>(v);
  // The shortest text of the float, read as a double, prints as that same text.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

Result<int> read_enum(const Json& j, std::span<const EnumName> names) {
  auto match = [&](const std::string& text) -> Result<int> {
    for (const auto& n : names) {
      if (n.text == text) return n.variant;
    }
    std::vector<std::string_view> accepted;
    for (const auto& n : names) accepted.push_back(n.text);
    return std::unexpected(unknown_variant(text, accepted));
  };
  if (j.is_string()) return match(j.get<std::string>());
  if (j.is_object()) {
    if (j.size() != 1) return std::unexpected(invalid_value(j, "map with a single key"));
    const auto it = j.begin();
    auto variant = match(it.key());
    if (!variant) return variant;
    if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
    return variant;
  }
  return std::unexpected(invalid_type(j, "string or map"));
}

std::string_view written_name(int variant, std::span<const EnumName> names) {
  for (const auto& n : names) {
    if (n.variant == variant && n.written) return n.text;
  }
  return {};
}

}  // namespace vireth::wire
