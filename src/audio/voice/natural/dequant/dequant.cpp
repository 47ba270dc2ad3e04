// The ConvInteger rewrite over the model's wire format. Field numbers are those of the ONNX
// schema: ModelProto.graph 7; GraphProto node 1, initializer 5, value_info 13; NodeProto input 1,
// output 2, name 3, op_type 4, attribute 5, domain 7; TensorProto dims 1, data_type 2,
// int32_data 5, name 8, raw_data 9; ValueInfoProto name 1.
#include "audio/voice/natural/dequant/dequant.h"

#include <bit>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "audio/voice/natural/dequant/proto_wire.h"

namespace vireth::voice {
namespace {

constexpr std::uint64_t kUint8 = 2;
constexpr std::uint64_t kInt8 = 3;
constexpr std::uint64_t kFloat = 1;

// AttributeProto: name "to" (field 1), i = 1 FLOAT (field 3), type = 2 INT (field 20).
constexpr std::uint8_t kCastToFloat[] = {0x0A, 0x02, 0x74, 0x6F, 0x18, 0x01, 0xA0, 0x01, 0x02};

struct QuantizedInitializer {
  std::vector<std::int64_t> dims;
  std::vector<std::int32_t> values;
};

template <class T> using Expected = std::expected<T, std::string>;
using Fail = std::unexpected<std::string>;
using Bytes = std::vector<std::uint8_t>;

struct Node {
  ProtoField field;                 // the graph's field 1
  std::vector<ProtoField> fields;   // the node's own fields (offsets into `payload`)
  ProtoBytes payload;
  std::string op_type, domain, name;
  std::vector<std::string> inputs, outputs;
};

Expected<Node> read_node(ProtoBytes graph, const ProtoField& field) {
  Node node;
  node.field = field;
  node.payload = field.payload(graph);
  auto fields = parse_fields(node.payload);
  if (!fields) return Fail(fields.error());
  node.fields = std::move(*fields);
  for (const ProtoField& f : node.fields) {
    switch (f.number) {
      case 1: node.inputs.push_back(field_string(node.payload, f)); break;
      case 2: node.outputs.push_back(field_string(node.payload, f)); break;
      case 3: node.name = field_string(node.payload, f); break;
      case 4: node.op_type = field_string(node.payload, f); break;
      case 7: node.domain = field_string(node.payload, f); break;
      default: break;
    }
  }
  return node;
}

// The name of an initializer and, for an 8-bit one, its dims and values.
struct Initializer {
  std::string name;
  std::optional<QuantizedInitializer> quantized;
};

Expected<Initializer> read_initializer(ProtoBytes tensor) {
  auto fields = parse_fields(tensor);
  if (!fields) return Fail(fields.error());
  std::vector<std::uint64_t> dims, int32_data;
  std::uint64_t data_type = 0;
  std::optional<ProtoBytes> raw;
  Initializer out;
  for (const ProtoField& f : *fields) {
    if (f.number == 1) {
      if (auto ok = append_varints(tensor, f, dims); !ok) return Fail(ok.error());
    } else if (f.number == 2) {
      if (f.kind == ProtoKind::varint) data_type = f.value;
    } else if (f.number == 5) {
      if (auto ok = append_varints(tensor, f, int32_data); !ok) return Fail(ok.error());
    } else if (f.number == 8) {
      out.name = field_string(tensor, f);
    } else if (f.number == 9) {
      raw = f.kind == ProtoKind::varint ? ProtoBytes{} : f.payload(tensor);
    }
  }
  if (data_type != kInt8 && data_type != kUint8) return out;
  QuantizedInitializer q;
  for (std::uint64_t d : dims) q.dims.push_back(static_cast<std::int64_t>(d));
  if (raw) {
    q.values.reserve(raw->size());
    for (std::uint8_t b : *raw)
      q.values.push_back(data_type == kInt8 ? static_cast<std::int32_t>(static_cast<std::int8_t>(b)) : b);
  } else {
    q.values.reserve(int32_data.size());
    for (std::uint64_t v : int32_data) {
      const auto v32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      q.values.push_back(data_type == kInt8 ? static_cast<std::int8_t>(static_cast<std::uint8_t>(v32)) : v32);
    }
  }
  out.quantized = std::move(q);
  return out;
}

// The float weights of a ConvInteger: each value minus its channel's zero point (or the single
// one); none when the zero points cannot be applied (an empty list, or per-channel points over a
// value count that is not a whole number of channels).
std::optional<std::vector<float>> float_weights(const QuantizedInitializer& w, const std::vector<std::int32_t>& zero) {
  if (zero.empty()) return std::nullopt;
  const std::int64_t channels = std::max<std::int64_t>(w.dims.empty() ? 1 : w.dims.front(), 1);
  const std::size_t n = w.values.size();
  const bool per_channel = zero.size() == static_cast<std::size_t>(channels);
  if (per_channel && n % static_cast<std::size_t>(channels) != 0) return std::nullopt;
  const std::size_t per = std::max<std::size_t>(n / static_cast<std::size_t>(channels), 1);
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t z = per_channel ? zero[k / per] : zero.front();
    out[k] = static_cast<float>(w.values[k] - z);
  }
  return out;
}

Bytes encode_float_initializer(const QuantizedInitializer& w, std::string_view name, const std::vector<float>& values) {
  Bytes out;
  for (std::int64_t d : w.dims) write_varint_field(out, 1, static_cast<std::uint64_t>(d));
  write_varint_field(out, 2, kFloat);
  write_bytes_field(out, 8, name);
  Bytes raw;
  raw.reserve(values.size() * 4);
  for (float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) raw.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  write_bytes_field(out, 9, raw);
  return out;
}

Bytes cast_node(const std::string& name, const std::string& input, const std::string& output) {
  const std::string inputs[] = {input};
  const ProtoBytes attributes[] = {ProtoBytes(kCastToFloat)};
  return encode_node("Cast", name, inputs, output, attributes);
}

class Rewrite {
 public:
  explicit Rewrite(ProtoBytes model) : model_(model) {}

  Expected<DequantizedModel> run() {
    auto model_fields = parse_fields(model_);
    if (!model_fields) return Fail(model_fields.error());
    const ProtoField* graph_field = nullptr;
    for (const ProtoField& f : *model_fields)
      if (f.number == 7) {
        graph_field = &f;
        break;
      }
    if (!graph_field) return Fail(std::string("no graph"));
    if (graph_field->kind != ProtoKind::length_delimited) return Fail(std::string("graph"));
    graph_ = graph_field->payload(model_);
    auto graph_fields = parse_fields(graph_);
    if (!graph_fields) return Fail(graph_fields.error());

    // 8-bit initializers, then every node and the use counts of their inputs.
    std::vector<std::string> initializer_names;
    std::vector<Node> nodes;
    for (const ProtoField& f : *graph_fields) {
      if (f.number == 5) {
        auto init = read_initializer(f.payload(graph_));
        if (!init) return Fail(init.error());
        if (init->quantized) quantized_[init->name] = std::move(*init->quantized);
        initializer_names.push_back(std::move(init->name));
      } else if (f.number == 1) {
        auto node = read_node(graph_, f);
        if (!node) return Fail(node.error());
        for (const auto& input : node->inputs) ++use_count_[input];
        nodes.push_back(std::move(*node));
      }
    }
    for (const Node& node : nodes)
      if (auto ok = rewrite(node); !ok) return Fail(ok.error());
    if (converted_count_ == 0) return DequantizedModel{Bytes(model_.begin(), model_.end()), 0};

    const Bytes graph = new_graph(*graph_fields, initializer_names);
    Bytes out;
    out.reserve(graph.size() + model_.size());
    for (const ProtoField& f : *model_fields) {
      if (f.number == 7) {
        write_bytes_field(out, 7, graph);
      } else {
        const ProtoBytes whole = f.whole(model_);
        out.insert(out.end(), whole.begin(), whole.end());
      }
    }
    return DequantizedModel{std::move(out), converted_count_};
  }

 private:
  void pass(const Node& node) {
    const ProtoBytes bytes = node.payload;
    new_nodes_.emplace_back(bytes.begin(), bytes.end());
  }

  Expected<void> rewrite(const Node& node) {
    const std::string base = !node.name.empty() ? node.name : (node.outputs.empty() ? std::string() : node.outputs[0]);
    if (node.op_type == "ConvInteger" && node.domain.empty() && node.inputs.size() >= 2 &&
        quantized_.contains(node.inputs[1]) && node.outputs.size() == 1) {
      if (convert(node, base)) return {};
      pass(node);
      return {};
    }
    bool consumes_converted = false;
    for (const auto& input : node.inputs)
      if (converted_.contains(input)) {
        consumes_converted = true;
        break;
      }
    if (!consumes_converted) {
      pass(node);
    } else if ((node.op_type == "Add" || node.op_type == "Sub" || node.op_type == "Mul") && node.domain.empty()) {
      return adapt_arithmetic(node, base);
    } else {
      pass(node);
      if (node.op_type != "Cast")
        for (const auto& output : node.outputs) converted_.insert(output);
    }
    return {};
  }

  // Replaces one ConvInteger; false leaves it as it is.
  bool convert(const Node& node, const std::string& base) {
    const std::string& x = node.inputs[0];
    const std::string& w_name = node.inputs[1];
    const QuantizedInitializer& w = quantized_.at(w_name);
    std::vector<std::int32_t> zero{0};
    const bool has_w_zero = node.inputs.size() >= 4 && !node.inputs[3].empty();
    if (has_w_zero) {
      const auto it = quantized_.find(node.inputs[3]);
      if (it == quantized_.end()) return false;
      zero = it->second.values;
    }
    const std::string f32_name = w_name + "__vireth_f32";
    // A weight shared by several ConvIntegers gets one float copy; nodes that would need a
    // different copy under the same name stay as they are.
    if (const auto made = float_zero_.find(w_name); made != float_zero_.end()) {
      if (made->second != zero) return false;
    } else {
      const auto values = float_weights(w, zero);
      if (!values) return false;
      new_initializers_.push_back(encode_float_initializer(w, f32_name, *values));
      float_zero_.emplace(w_name, zero);
    }
    const std::string xf = base + "__vireth_xf";
    new_nodes_.push_back(cast_node(base + "__cast_x", x, xf));
    std::string conv_input = xf;
    if (node.inputs.size() >= 3 && !node.inputs[2].empty()) {
      const std::string zf = base + "__vireth_zf";
      const std::string xc = base + "__vireth_xc";
      new_nodes_.push_back(cast_node(base + "__cast_zp", node.inputs[2], zf));
      const std::string sub_inputs[] = {xf, zf};
      new_nodes_.push_back(encode_node("Sub", base + "__sub_zp", sub_inputs, xc, {}));
      conv_input = xc;
    }
    std::vector<ProtoBytes> attributes;
    for (const ProtoField& f : node.fields)
      if (f.number == 5) attributes.push_back(f.payload(node.payload));
    const std::string conv_inputs[] = {conv_input, f32_name};
    new_nodes_.push_back(encode_node("Conv", base, conv_inputs, node.outputs[0], attributes));
    converted_.insert(node.outputs[0]);
    for (const std::string* used : {&w_name, has_w_zero ? &node.inputs[3] : nullptr})
      if (used)
        if (const auto it = use_count_.find(*used); it != use_count_.end() && it->second > 0) --it->second;
    ++converted_count_;
    return true;
  }

  // An Add, Sub or Mul over a converted value: its other integer inputs are cast to float.
  Expected<void> adapt_arithmetic(const Node& node, const std::string& base) {
    Bytes rewritten;
    for (std::size_t k = 0; k < node.inputs.size(); ++k) {
      const std::string& input = node.inputs[k];
      if (input.empty() || converted_.contains(input)) {
        write_bytes_field(rewritten, 1, input);
        continue;
      }
      // A Cast needs a name to be told apart; the caller then loads the model as stored.
      if (base.empty()) return Fail(std::string("unnamed node"));
      const std::string cast_output = fmt::format("{}__vireth_in{}f", base, k);
      new_nodes_.push_back(cast_node(fmt::format("{}__cast_in{}", base, k), input, cast_output));
      write_bytes_field(rewritten, 1, cast_output);
    }
    for (const ProtoField& f : node.fields) {
      if (f.number == 1) continue;
      const ProtoBytes whole = f.whole(node.payload);
      rewritten.insert(rewritten.end(), whole.begin(), whole.end());
    }
    new_nodes_.push_back(std::move(rewritten));
    for (const auto& output : node.outputs) converted_.insert(output);
    return {};
  }

  bool released(const std::string& name) const {
    if (!quantized_.contains(name)) return false;
    const auto it = use_count_.find(name);
    return it != use_count_.end() && it->second == 0;
  }

  Bytes new_graph(const std::vector<ProtoField>& fields, const std::vector<std::string>& initializer_names) {
    Bytes out;
    out.reserve(graph_.size() * 3);
    const auto write_initializers = [&] {
      for (const Bytes& init : new_initializers_) write_bytes_field(out, 5, init);
    };
    const auto copy = [&](const ProtoField& f) {
      const ProtoBytes whole = f.whole(graph_);
      out.insert(out.end(), whole.begin(), whole.end());
    };
    bool initializers_written = false, nodes_written = false;
    std::size_t initializer_index = 0;
    for (const ProtoField& f : fields) {
      if (f.number == 5) {
        if (!initializers_written) write_initializers();
        initializers_written = true;
        if (!released(initializer_names[initializer_index++])) copy(f);
      } else if (f.number == 1) {
        if (!nodes_written)
          for (const Bytes& node : new_nodes_) write_bytes_field(out, 1, node);
        nodes_written = true;
      } else if (f.number == 13) {
        if (!converted_.contains(value_info_name(f))) copy(f);
      } else {
        copy(f);
      }
    }
    if (!initializers_written) write_initializers();
    return out;
  }

  // The name of a ValueInfoProto; empty when it has none or cannot be read.
  std::string value_info_name(const ProtoField& f) const {
    const ProtoBytes info = f.payload(graph_);
    const auto fields = parse_fields(info);
    if (!fields) return {};
    for (const ProtoField& g : *fields)
      if (g.number == 1) return field_string(info, g);
    return {};
  }

  ProtoBytes model_;
  ProtoBytes graph_;
  std::unordered_map<std::string, QuantizedInitializer> quantized_;
  std::unordered_map<std::string, std::size_t> use_count_;
  std::unordered_set<std::string> converted_;
  std::unordered_map<std::string, std::vector<std::int32_t>> float_zero_;  // weight → zero points used
  std::vector<Bytes> new_initializers_;
  std::vector<Bytes> new_nodes_;
  std::size_t converted_count_ = 0;
};

}  // namespace

std::expected<DequantizedModel, std::string> dequantize_voice_model(std::span<const std::uint8_t> model) {
  return Rewrite(model).run();
}

}  // namespace vireth::voice
