// The wire reader on good, damaged and hostile bytes, and the writer read back.
#include <gtest/gtest.h>

#include "audio/voice/natural/dequant/proto_wire.h"

namespace vireth::voice::proto_wire_test {

using Bytes = std::vector<std::uint8_t>;

TEST(ProtoWire, VarintsDecodeAndStopAtTheirBounds) {
  struct Case {
    Bytes bytes;
    std::uint64_t value;
    std::size_t end;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x96, 0x01}, 150, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~std::uint64_t{0}, 10},
      // Of the tenth byte only the lowest bit counts.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7E}, 0, 10},
      {{0x05, 0x07}, 5, 1},
  };
  for (const Case& c : cases) {
    std::size_t position = 0;
    const auto value = read_proto_varint(c.bytes, position);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(position, c.end);
  }
  const std::pair<Bytes, std::string> errors[] = {
      {{}, "truncated varint"},
      {{0x80}, "truncated varint"},
      {{0xFF, 0xFF, 0xFF}, "truncated varint"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01}, "varint too long"},
  };
  for (const auto& [bytes, error] : errors) {
    std::size_t position = 0;
    EXPECT_EQ(read_proto_varint(bytes, position).error(), error);
  }
}

TEST(ProtoWire, FieldsOfEveryWireTypeWithTheirRanges) {
  Bytes message = {0x08, 0x96, 0x01,                                      // 1: varint 150
                   0x11, 1, 2, 3, 4, 5, 6, 7, 8,                          // 2: 8 bytes
                   0x1A, 0x03, 'a', 'b', 'c',                             // 3: "abc"
                   0x25, 9, 9, 9, 9,                                      // 4: 4 bytes
                   0xF8, 0xFF, 0xFF, 0xFF, 0x07, 0x01};                   // 268435455: varint 1
  const auto fields = parse_fields(message);
  ASSERT_TRUE(fields) << fields.error();
  ASSERT_EQ(fields->size(), 5u);
  EXPECT_EQ((*fields)[0].kind, ProtoKind::varint);
  EXPECT_EQ((*fields)[0].value, 150u);
  EXPECT_EQ((*fields)[0].field_end, 3u);
  EXPECT_EQ((*fields)[1].kind, ProtoKind::fixed);
  EXPECT_EQ((*fields)[1].payload_start, 4u);
  EXPECT_EQ((*fields)[1].payload_end, 12u);
  EXPECT_EQ((*fields)[2].kind, ProtoKind::length_delimited);
  EXPECT_EQ(field_string(message, (*fields)[2]), "abc");
  EXPECT_EQ((*fields)[2].field_start, 12u);
  EXPECT_EQ((*fields)[3].payload_end - (*fields)[3].payload_start, 4u);
  EXPECT_EQ((*fields)[4].number, 268435455u);
  EXPECT_EQ(field_string(message, (*fields)[0]), "");
  EXPECT_TRUE(parse_fields({})->empty());
}

TEST(ProtoWire, HostileLengthsAndTypesFailCleanly) {
  const std::pair<Bytes, std::string> cases[] = {
      {{0x0A, 0x05, 'a'}, "truncated field"},
      // A length that does not fit in the address space is past the end too.
      {{0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "truncated field"},
      {{0x09, 1, 2, 3}, "truncated field"},
      {{0x0D, 1, 2, 3}, "truncated field"},
      {{0x0B}, "wire type 3"},
      {{0x0C}, "wire type 4"},
      {{0x0E}, "wire type 6"},
      {{0x08}, "truncated varint"},
      {{0x0A}, "truncated varint"},
      {{0x08, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "varint too long"},
  };
  for (const auto& [bytes, error] : cases) {
    const auto fields = parse_fields(bytes);
    ASSERT_FALSE(fields) << error;
    EXPECT_EQ(fields.error(), error);
  }
}

TEST(ProtoWire, InvalidUtf8BecomesReplacementCharacters) {
  const Bytes message = {0x0A, 0x05, 'a', 0xFF, 'b', 0xC3, 0xA9};
  const auto fields = parse_fields(message);
  ASSERT_TRUE(fields);
  EXPECT_EQ(field_string(message, fields->front()), "a\xEF\xBF\xBD" "b\xC3\xA9");
}

TEST(ProtoWire, WrittenNodesAndPackedVarintsReadBack) {
  const std::string inputs[] = {"x", "w"};
  const Bytes attribute = {0x0A, 0x01, 'g'};
  const ProtoBytes attributes[] = {attribute};
  const Bytes node = encode_node("Conv", "c", inputs, "y", attributes);
  const auto fields = parse_fields(node);
  ASSERT_TRUE(fields);
  std::vector<std::pair<std::uint32_t, std::string>> seen;
  for (const auto& f : *fields) seen.emplace_back(f.number, field_string(node, f));
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, "x"}, {1, "w"}, {2, "y"}, {3, "c"}, {4, "Conv"}, {5, "\x0A\x01g"}};
  EXPECT_EQ(seen, expected);

  Bytes packed;
  Bytes payload;
  for (std::uint64_t v : {3u, 300u, 70000u}) write_varint(payload, v);
  write_bytes_field(packed, 1, payload);
  write_varint_field(packed, 1, 9);
  const auto packed_fields = parse_fields(packed);
  ASSERT_TRUE(packed_fields);
  std::vector<std::uint64_t> values;
  for (const auto& f : *packed_fields) ASSERT_TRUE(append_varints(packed, f, values));
  EXPECT_EQ(values, (std::vector<std::uint64_t>{3, 300, 70000, 9}));
  const Bytes damaged = {0x0A, 0x01, 0x80};
  std::vector<std::uint64_t> none;
  EXPECT_EQ(append_varints(damaged, parse_fields(damaged)->front(), none).error(), "truncated varint");
}

}  // namespace vireth::voice::proto_wire_test
