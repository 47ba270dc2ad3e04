// Writing whisper models in the older single-file format.
#include "legacy_whisper_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "tensor/quant.h"
#include "unicode.h"

namespace transcribe::convert {
namespace {

void put_i32(std::string& out, int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void put_floats(std::string& out, const std::vector<float>& v) {
  const size_t at = out.size();
  out.resize(at + v.size() * sizeof(float));
  std::memcpy(out.data() + at, v.data(), v.size() * sizeof(float));
}

}  // namespace

std::string legacy_whisper_head(const LegacyHeader& header, const std::vector<float>& filterbank,
                                const std::vector<std::string>& text_pieces) {
  std::string out;
  put_i32(out, 0x67676d6c);
  for (int64_t x : header) put_i32(out, x);
  put_i32(out, header[9]);
  put_i32(out, 201);
  put_floats(out, filterbank);
  put_i32(out, static_cast<int64_t>(text_pieces.size()));
  for (const std::string& piece : text_pieces) {
    const std::string raw = raw_piece(piece);
    put_i32(out, static_cast<int64_t>(raw.size()));
    out += raw;
  }
  return out;
}

std::string raw_piece(const std::string& piece) {
  std::string out;
  for (size_t i = 0; i < piece.size();) {
    const size_t n = std::min<size_t>(unicode::utf8_len(static_cast<unsigned char>(piece[i])), piece.size() - i);
    const int b = unicode::char_to_byte(std::string_view(piece).substr(i, n));
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
    i += n;
  }
  return out;
}

std::string legacy_tensor_name(const std::string& canonical) {
  static const std::map<std::string, std::string> fixed = {
      {"enc.pos_emb.weight", "encoder.positional_embedding"}, {"enc.conv.0.weight", "encoder.conv1.weight"},
      {"enc.conv.0.bias", "encoder.conv1.bias"},              {"enc.conv.1.weight", "encoder.conv2.weight"},
      {"enc.conv.1.bias", "encoder.conv2.bias"},              {"enc.final_norm.weight", "encoder.ln_post.weight"},
      {"enc.final_norm.bias", "encoder.ln_post.bias"},        {"dec.pos_emb.weight", "decoder.positional_embedding"},
      {"dec.token_embd.weight", "decoder.token_embedding.weight"}, {"dec.final_norm.weight", "decoder.ln.weight"},
      {"dec.final_norm.bias", "decoder.ln.bias"}};
  if (auto it = fixed.find(canonical); it != fixed.end()) return it->second;
  // Block names, one dotted part at a time: "dec.blocks.1.self_attn.q.bias" → "decoder.blocks.1.attn.query.bias".
  static const std::map<std::string, std::string> parts = {
      {"enc", "encoder"},     {"dec", "decoder"},         {"norm_attn", "attn_ln"}, {"norm_self", "attn_ln"},
      {"norm_cross", "cross_attn_ln"}, {"norm_ffn", "mlp_ln"}, {"self_attn", "attn"}, {"ffn", "mlp"},
      {"q", "query"},         {"k", "key"},               {"v", "value"},           {"fc1", "0"},
      {"fc2", "2"}};
  std::string out, part;
  std::istringstream in(canonical);
  while (std::getline(in, part, '.')) {
    if (!out.empty()) out += '.';
    auto it = parts.find(part);
    out += it == parts.end() ? part : it->second;
  }
  return out;
}

std::string legacy_tensor_record(const std::string& name, vt::Type type, const std::vector<int64_t>& ne,
                                 const std::vector<float>& values) {
  std::string out;
  put_i32(out, static_cast<int64_t>(ne.size()));
  put_i32(out, static_cast<int64_t>(name.size()));
  put_i32(out, static_cast<int64_t>(type));
  for (int64_t d : ne) put_i32(out, d);
  out += name;
  const auto count = static_cast<int64_t>(values.size());
  std::vector<uint8_t> bytes(vt::row_size(type, count));
  const vt::TypeConversions* conv = vt::get_type_traits(type);
  if (bytes.empty()) return out;  // a record with no payload (an empty vector's data may be null)
  if (type == vt::Type::F32) std::memcpy(bytes.data(), values.data(), bytes.size());
  else if (conv != nullptr && conv->from_float != nullptr) conv->from_float(values.data(), bytes.data(), count);
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return out;
}

}  // namespace transcribe::convert
