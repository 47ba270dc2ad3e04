// The protobuf wire reader and writer: varints, tags and fields, with every length bounded.
#include "audio/voice/natural/dequant/proto_wire.h"

#include <fmt/format.h>

#include "text/utf8_chars.h"

namespace vireth::voice {

std::expected<std::uint64_t, std::string> read_proto_varint(ProtoBytes buffer, std::size_t& position) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (position >= buffer.size()) return std::unexpected(std::string("truncated varint"));
    const std::uint8_t byte = buffer[position++];
    if (i == 9) {
      if (byte & 0x80) return std::unexpected(std::string("varint too long"));
      return value | (static_cast<std::uint64_t>(byte & 1) << 63);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  return value;  // not reached: the tenth byte always returns
}

namespace {

// The end of a payload of `length` bytes at `start`, when it lies within the buffer.
std::expected<std::size_t, std::string> payload_end(ProtoBytes buffer, std::size_t start, std::uint64_t length) {
  if (length > buffer.size() - start) return std::unexpected(std::string("truncated field"));
  return start + static_cast<std::size_t>(length);
}

}  // namespace

std::expected<std::vector<ProtoField>, std::string> parse_fields(ProtoBytes buffer) {
  std::vector<ProtoField> fields;
  std::size_t position = 0;
  while (position < buffer.size()) {
    ProtoField field;
    field.field_start = position;
    const auto tag = read_proto_varint(buffer, position);
    if (!tag) return std::unexpected(tag.error());
    const unsigned wire_type = static_cast<unsigned>(*tag & 7);
    field.number = static_cast<std::uint32_t>(*tag >> 3);
    std::uint64_t length = 0;
    switch (wire_type) {
      case 0: {
        const auto value = read_proto_varint(buffer, position);
        if (!value) return std::unexpected(value.error());
        field.kind = ProtoKind::varint;
        field.value = *value;
        field.payload_start = field.payload_end = position;
        field.field_end = position;
        fields.push_back(field);
        continue;
      }
      case 1: length = 8; field.kind = ProtoKind::fixed; break;
      case 5: length = 4; field.kind = ProtoKind::fixed; break;
      case 2: {
        const auto value = read_proto_varint(buffer, position);
        if (!value) return std::unexpected(value.error());
        length = *value;
        field.kind = ProtoKind::length_delimited;
        break;
      }
      default: return std::unexpected(fmt::format("wire type {}", wire_type));
    }
    const auto end = payload_end(buffer, position, length);
    if (!end) return std::unexpected(end.error());
    field.payload_start = position;
    field.payload_end = *end;
    field.field_end = *end;
    position = *end;
    fields.push_back(field);
  }
  return fields;
}

std::string field_string(ProtoBytes buffer, const ProtoField& field) {
  if (field.kind != ProtoKind::length_delimited) return {};
  const ProtoBytes bytes = field.payload(buffer);
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const auto decoded = text::decode_char(raw, i);
    text::append_char(out, decoded.ch);
    i += decoded.len;
  }
  return out;
}

std::expected<void, std::string> append_varints(ProtoBytes buffer, const ProtoField& field,
                                                std::vector<std::uint64_t>& out) {
  if (field.kind == ProtoKind::varint) {
    out.push_back(field.value);
  } else if (field.kind == ProtoKind::length_delimited) {
    const ProtoBytes packed = field.payload(buffer);
    std::size_t position = 0;
    while (position < packed.size()) {
      const auto value = read_proto_varint(packed, position);
      if (!value) return std::unexpected(value.error());
      out.push_back(*value);
    }
  }
  return {};
}

void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_bytes_field(std::vector<std::uint8_t>& out, std::uint32_t number, ProtoBytes bytes) {
  out.push_back(static_cast<std::uint8_t>(number * 8 + 2));
  write_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_bytes_field(std::vector<std::uint8_t>& out, std::uint32_t number, std::string_view text) {
  write_bytes_field(out, number, ProtoBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void write_varint_field(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(number * 8));
  write_varint(out, value);
}

std::vector<std::uint8_t> encode_node(std::string_view op_type, std::string_view name,
                                      std::span<const std::string> inputs, std::string_view output,
                                      std::span<const ProtoBytes> attributes) {
  std::vector<std::uint8_t> out;
  for (const auto& input : inputs) write_bytes_field(out, 1, input);
  write_bytes_field(out, 2, output);
  write_bytes_field(out, 3, name);
  write_bytes_field(out, 4, op_type);
  for (const auto& attribute : attributes) write_bytes_field(out, 5, attribute);
  return out;
}

}  // namespace vireth::voice
