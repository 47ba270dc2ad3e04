// A small reader and writer of the protobuf wire format, enough to walk and rewrite ONNX model
// files in place: fields are byte ranges into the caller's buffer, nothing is copied. Every
// length is checked against the buffer, so a damaged or hostile file gives an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::voice {

using ProtoBytes = std::span<const std::uint8_t>;

enum class ProtoKind { varint, length_delimited, fixed };

// One field of a parsed message. Offsets are byte positions in the parsed buffer.
struct ProtoField {
  ProtoKind kind = ProtoKind::varint;
  std::uint64_t value = 0;       // varint fields: the decoded value
  std::size_t payload_start = 0;  // length-delimited and fixed fields: the payload's range
  std::size_t payload_end = 0;
  std::size_t field_start = 0;    // the whole field, tag included
  std::size_t field_end = 0;
  std::uint32_t number = 0;

  ProtoBytes payload(ProtoBytes buffer) const { return buffer.subspan(payload_start, payload_end - payload_start); }
  ProtoBytes whole(ProtoBytes buffer) const { return buffer.subspan(field_start, field_end - field_start); }
};

// Reads one varint at `position`, advancing it. Errors: "truncated varint" (the buffer ends inside
// the varint or at its start), "varint too long" (a tenth byte that still continues).
std::expected<std::uint64_t, std::string> read_proto_varint(ProtoBytes buffer, std::size_t& position);

// Every field of a message, in order; an empty buffer gives none. Errors: those of
// read_proto_varint, "truncated field", "wire type {}".
std::expected<std::vector<ProtoField>, std::string> parse_fields(ProtoBytes buffer);

// The payload of a length-delimited field as UTF-8 (invalid sequences become U+FFFD); empty for
// other kinds.
std::string field_string(ProtoBytes buffer, const ProtoField& field);

// The varints of a field: its value for a varint field, every varint of the payload for a
// length-delimited (packed) one, nothing for a fixed field or a packed payload that is damaged.
std::expected<void, std::string> append_varints(ProtoBytes buffer, const ProtoField& field,
                                                std::vector<std::uint64_t>& out);

void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value);
// One tag byte (number * 8 + 2), the length and the bytes; numbers below 16 only.
void write_bytes_field(std::vector<std::uint8_t>& out, std::uint32_t number, ProtoBytes bytes);
void write_bytes_field(std::vector<std::uint8_t>& out, std::uint32_t number, std::string_view text);
// One tag byte (number * 8) and the value; numbers below 16 only.
void write_varint_field(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint64_t value);

// A NodeProto: inputs (field 1), one output (2), the name (3), the op_type (4), then each
// attribute's bytes as a field 5.
std::vector<std::uint8_t> encode_node(std::string_view op_type, std::string_view name,
                                      std::span<const std::string> inputs, std::string_view output,
                                      std::span<const ProtoBytes> attributes);

}  // namespace vireth::voice
