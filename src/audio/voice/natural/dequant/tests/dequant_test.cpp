// The ConvInteger rewrite on small hand-made models, and on the test voice against the executor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "audio/voice/natural/dequant/dequant.h"
#include "audio/voice/natural/dequant/proto_wire.h"
#include "audio/voice/natural/tests/test_voice.h"
#include "vonnx/session.h"

namespace vireth::voice::dequant_test {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;
constexpr int kFloatType = 1, kUint8Type = 2, kInt8Type = 3, kInt32Type = 6;

Bytes tensor(const std::string& name, int type, const std::vector<std::int64_t>& dims, const Bytes& raw) {
  Bytes out;
  for (auto d : dims) write_varint_field(out, 1, static_cast<std::uint64_t>(d));
  write_varint_field(out, 2, static_cast<std::uint64_t>(type));
  write_bytes_field(out, 8, name);
  write_bytes_field(out, 9, raw);
  return out;
}

// A tensor whose values are in int32_data (packed), without raw_data.
Bytes tensor_int32(const std::string& name, int type, const std::vector<std::int64_t>& dims,
                   const std::vector<std::int32_t>& values) {
  Bytes out, packed;
  for (auto d : dims) write_varint_field(out, 1, static_cast<std::uint64_t>(d));
  write_varint_field(out, 2, static_cast<std::uint64_t>(type));
  for (auto v : values) write_varint(packed, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  write_bytes_field(out, 5, packed);
  write_bytes_field(out, 8, name);
  return out;
}

struct NodePlan {
  std::string op, name;
  Names inputs, outputs;
  std::string domain;
  std::vector<Bytes> attributes;
};

Bytes node(const NodePlan& plan) {
  Bytes out;
  for (const auto& i : plan.inputs) write_bytes_field(out, 1, i);
  for (const auto& o : plan.outputs) write_bytes_field(out, 2, o);
  if (!plan.name.empty()) write_bytes_field(out, 3, plan.name);
  write_bytes_field(out, 4, plan.op);
  for (const auto& a : plan.attributes) write_bytes_field(out, 5, a);
  if (!plan.domain.empty()) write_bytes_field(out, 7, plan.domain);
  return out;
}

// An AttributeProto of a list of ints ("pads" and the like): name, ints (8), type INTS (20 = 7).
Bytes ints_attribute(const std::string& name, const std::vector<std::int64_t>& values) {
  Bytes out;
  write_bytes_field(out, 1, name);
  for (auto v : values) write_varint_field(out, 8, static_cast<std::uint64_t>(v));
  out.insert(out.end(), {0xA0, 0x01, 0x07});
  return out;
}

Bytes value_info(const std::string& name) {
  Bytes out;
  write_bytes_field(out, 1, name);
  return out;
}

struct GraphPlan {
  std::vector<NodePlan> nodes;
  std::vector<Bytes> initializers;
  Names value_infos;
};

Bytes model(const GraphPlan& plan) {
  Bytes graph;
  for (const auto& n : plan.nodes) write_bytes_field(graph, 1, node(n));
  write_bytes_field(graph, 2, std::string_view("g"));
  for (const auto& i : plan.initializers) write_bytes_field(graph, 5, i);
  for (const auto& v : plan.value_infos) write_bytes_field(graph, 13, value_info(v));
  Bytes out;
  write_varint_field(out, 1, 8);  // ir_version
  write_bytes_field(out, 7, graph);
  Bytes opset;
  write_varint_field(opset, 2, 17);
  write_bytes_field(out, 8, opset);
  return out;
}

struct DecodedNode {
  std::string op, name;
  Names inputs, outputs;
  std::vector<Bytes> attributes;
};
struct DecodedInitializer {
  std::string name;
  std::uint64_t type = 0;
  std::vector<std::uint64_t> dims;
  Bytes raw;
};
struct DecodedGraph {
  std::vector<DecodedNode> nodes;
  std::vector<DecodedInitializer> initializers;
  Names value_infos;
  Names field_order;  // "node", "initializer", ... as they come
};

DecodedGraph decode(const Bytes& bytes) {
  DecodedGraph out;
  const auto fields = parse_fields(bytes);
  EXPECT_TRUE(fields);
  for (const auto& f : *fields) {
    if (f.number != 7) continue;
    const ProtoBytes graph = f.payload(bytes);
    const auto graph_fields = parse_fields(graph).value();
    for (const auto& g : graph_fields) {
      if (g.number != 1 && g.number != 5 && g.number != 13) continue;
      const ProtoBytes payload = g.payload(graph);
      const auto inner = parse_fields(payload).value();
      if (g.number == 1) {
        DecodedNode n;
        for (const auto& h : inner) {
          const std::string text = field_string(payload, h);
          if (h.number == 1) n.inputs.push_back(text);
          if (h.number == 2) n.outputs.push_back(text);
          if (h.number == 3) n.name = text;
          if (h.number == 4) n.op = text;
          if (h.number == 5) n.attributes.emplace_back(h.payload(payload).begin(), h.payload(payload).end());
        }
        out.nodes.push_back(n);
        out.field_order.push_back("node");
      } else if (g.number == 5) {
        DecodedInitializer t;
        for (const auto& h : inner) {
          if (h.number == 1) {
            EXPECT_TRUE(append_varints(payload, h, t.dims));
          }
          if (h.number == 2) t.type = h.value;
          if (h.number == 8) t.name = field_string(payload, h);
          if (h.number == 9) t.raw.assign(h.payload(payload).begin(), h.payload(payload).end());
        }
        out.initializers.push_back(t);
        out.field_order.push_back("initializer");
      } else if (g.number == 13) {
        out.value_infos.push_back(field_string(payload, inner.front()));
        out.field_order.push_back("value_info");
      }
    }
  }
  return out;
}

std::vector<float> floats_of(const Bytes& raw) {
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

const DecodedInitializer* find_initializer(const DecodedGraph& g, const std::string& name) {
  for (const auto& t : g.initializers)
    if (t.name == name) return &t;
  return nullptr;
}

std::vector<std::string> ops(const DecodedGraph& g) {
  std::vector<std::string> out;
  for (const auto& n : g.nodes) out.push_back(n.op + ":" + n.name);
  return out;
}

const Bytes kWeight = tensor("W", kInt8Type, {2, 1, 2}, {10, 20, 30, 40});
const NodePlan kConv = {"ConvInteger", "c", {"x", "W"}, {"y"}, "", {ints_attribute("pads", {0, 0})}};

DequantizedModel rewrite(const Bytes& bytes) {
  auto result = dequantize_voice_model(bytes);
  EXPECT_TRUE(result) << result.error();
  return result ? std::move(*result) : DequantizedModel{};
}

TEST(VoiceDequant, DamagedModelsFailWithTheirError) {
  Bytes damaged_graph = {0x08, 0x08, 0x3A, 0x03, 0x0A, 0x01, 0x0B};  // a node whose bytes have wire type 3
  const std::pair<Bytes, std::string> cases[] = {
      {{0x08, 0x08}, "no graph"},
      {{0x08, 0x08, 0x38, 0x01}, "graph"},
      {{0x08, 0x08, 0x08}, "truncated varint"},
      {{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "varint too long"},
      {{0x08, 0x08, 0x3A, 0x05, 0x01}, "truncated field"},
      {{0x08, 0x08, 0x0B}, "wire type 3"},
      {damaged_graph, "wire type 3"},
      {{0x3A, 0x02, 0x2A, 0x09}, "truncated field"},  // an initializer running past its graph
  };
  for (const auto& [bytes, error] : cases) {
    const auto result = dequantize_voice_model(bytes);
    ASSERT_FALSE(result) << error;
    EXPECT_EQ(result.error(), error);
  }
}

TEST(VoiceDequant, ModelsWithNothingToConvertComeBackAsTheyAre) {
  const Bytes float_weight = tensor("F", kFloatType, {1}, {0, 0, 0x80, 0x3F});
  const Bytes zero_float = tensor("Z", kFloatType, {1}, {0, 0, 0, 0});
  const GraphPlan cases[] = {
      {{{"Add", "a", {"x", "F"}, {"y"}}}, {float_weight}, {}},
      {{{"ConvInteger", "c", {"x", "W"}, {"y"}, "com.example"}}, {kWeight}, {}},
      {{{"ConvInteger", "c", {"W"}, {"y"}}}, {kWeight}, {}},
      {{{"ConvInteger", "c", {"x", "F"}, {"y"}}}, {float_weight}, {}},
      {{{"ConvInteger", "c", {"x", "W"}, {"y", "y2"}}}, {kWeight}, {}},
      // A weight zero point that names no 8-bit initializer, or nothing at all.
      {{{"ConvInteger", "c", {"x", "W", "", "Z"}, {"y"}}}, {kWeight, zero_float}, {}},
      {{{"ConvInteger", "c", {"x", "W", "", "nowhere"}, {"y"}}}, {kWeight}, {}},
  };
  for (const GraphPlan& plan : cases) {
    const Bytes bytes = model(plan);
    const auto result = rewrite(bytes);
    EXPECT_EQ(result.converted, 0u) << plan.nodes[0].op << " " << plan.nodes[0].inputs.size();
    EXPECT_EQ(result.bytes, bytes);
  }
}

TEST(VoiceDequant, WeightsLoseTheirZeroPoints) {
  struct Case {
    std::string what;
    std::vector<Bytes> initializers;
    Names inputs;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"per channel", {kWeight, tensor("Wz", kInt8Type, {2}, {1, 2})}, {"x", "W", "", "Wz"}, {9, 19, 28, 38}},
      {"single", {kWeight, tensor("Wz", kInt8Type, {}, {5})}, {"x", "W", "", "Wz"}, {5, 15, 25, 35}},
      {"none", {kWeight}, {"x", "W"}, {10, 20, 30, 40}},
      {"empty name", {kWeight}, {"x", "W", "", ""}, {10, 20, 30, 40}},
      {"signed bytes", {tensor("W", kInt8Type, {2, 1, 2}, {0xFF, 0x80, 0x7F, 0}), tensor("Wz", kInt8Type, {2}, {0xFE, 1})},
       {"x", "W", "", "Wz"}, {1, -126, 126, -1}},
      {"unsigned int32_data", {tensor_int32("W", kUint8Type, {2, 1, 2}, {200, 100, 50, 0}),
                               tensor_int32("Wz", kUint8Type, {1}, {128})},
       {"x", "W", "", "Wz"}, {72, -28, -78, -128}},
      {"signed int32_data", {tensor_int32("W", kInt8Type, {2, 1, 2}, {255, 1, -2, 383}),
                             tensor_int32("Wz", kInt8Type, {2}, {0, 0})},
       {"x", "W", "", "Wz"}, {-1, 1, -2, 127}},
  };
  for (const Case& c : cases) {
    const auto result = rewrite(model({{{"ConvInteger", "c", c.inputs, {"y"}}}, c.initializers, {}}));
    ASSERT_EQ(result.converted, 1u) << c.what;
    const auto graph = decode(result.bytes);
    const auto* f32 = find_initializer(graph, "W__vireth_f32");
    ASSERT_NE(f32, nullptr) << c.what;
    EXPECT_EQ(f32->type, 1u);
    EXPECT_EQ(f32->dims, (std::vector<std::uint64_t>{2, 1, 2})) << c.what;
    EXPECT_EQ(floats_of(f32->raw), c.expected) << c.what;
  }
}

TEST(VoiceDequant, ConvIntegerBecomesCastsAndAConv) {
  const Bytes with_zero = model({{{"ConvInteger", "c", {"x", "W", "xz"}, {"y"}, "", kConv.attributes}},
                                 {kWeight, tensor("xz", kUint8Type, {}, {128})}, {}});
  auto graph = decode(rewrite(with_zero).bytes);
  EXPECT_EQ(ops(graph), (Names{"Cast:c__cast_x", "Cast:c__cast_zp", "Sub:c__sub_zp", "Conv:c"}));
  EXPECT_EQ(graph.nodes[0].inputs, Names{"x"});
  EXPECT_EQ(graph.nodes[0].outputs, Names{"c__vireth_xf"});
  EXPECT_EQ(graph.nodes[1].inputs, Names{"xz"});
  EXPECT_EQ(graph.nodes[1].outputs, Names{"c__vireth_zf"});
  EXPECT_EQ(graph.nodes[2].inputs, (Names{"c__vireth_xf", "c__vireth_zf"}));
  EXPECT_EQ(graph.nodes[2].outputs, Names{"c__vireth_xc"});
  EXPECT_TRUE(graph.nodes[2].attributes.empty());
  EXPECT_EQ(graph.nodes[3].inputs, (Names{"c__vireth_xc", "W__vireth_f32"}));
  EXPECT_EQ(graph.nodes[3].outputs, Names{"y"});
  // The Conv keeps the ConvInteger's attributes; every Cast casts to float.
  EXPECT_EQ(graph.nodes[3].attributes, kConv.attributes);
  const Bytes cast_to_float = {0x0A, 0x02, 0x74, 0x6F, 0x18, 0x01, 0xA0, 0x01, 0x02};
  EXPECT_EQ(graph.nodes[0].attributes, std::vector<Bytes>{cast_to_float});
  EXPECT_EQ(graph.nodes[1].attributes, std::vector<Bytes>{cast_to_float});
  // The activation zero point is still used by its Cast.
  EXPECT_NE(find_initializer(graph, "xz"), nullptr);

  graph = decode(rewrite(model({{kConv}, {kWeight}, {}})).bytes);
  EXPECT_EQ(ops(graph), (Names{"Cast:c__cast_x", "Conv:c"}));
  EXPECT_EQ(graph.nodes[1].inputs, (Names{"c__vireth_xf", "W__vireth_f32"}));

  // Without a name the output names everything.
  graph = decode(rewrite(model({{{"ConvInteger", "", {"x", "W", "xz"}, {"y"}}},
                                {kWeight, tensor("xz", kUint8Type, {}, {128})}, {}})).bytes);
  EXPECT_EQ(ops(graph), (Names{"Cast:y__cast_x", "Cast:y__cast_zp", "Sub:y__sub_zp", "Conv:y"}));
  EXPECT_EQ(graph.nodes[2].outputs, Names{"y__vireth_xc"});
}

TEST(VoiceDequant, ConsumersOfTheFloatResultAreAdapted) {
  const Bytes k = tensor("k", kInt32Type, {1}, {3, 0, 0, 0});
  const auto graph = decode(rewrite(model({{kConv,
                                            {"Add", "add", {"y", "k"}, {"sum"}},
                                            {"Mul", "mul", {"", "sum"}, {"product"}},
                                            {"Cast", "cast", {"y"}, {"cast_out"}},
                                            {"Add", "after_cast", {"cast_out", "k"}, {"s2"}},
                                            {"Reshape", "reshape", {"y", "shape"}, {"r"}},
                                            {"Sub", "sub", {"k", "r"}, {"d"}},
                                            {"Add", "other_domain", {"y", "k"}, {"e"}, "com.example"}},
                                           {kWeight, k}, {}})).bytes);
  EXPECT_EQ(ops(graph), (Names{"Cast:c__cast_x", "Conv:c", "Cast:add__cast_in1", "Add:add", "Mul:mul", "Cast:cast",
                               "Add:after_cast", "Reshape:reshape", "Cast:sub__cast_in0", "Sub:sub",
                               "Add:other_domain"}));
  EXPECT_EQ(graph.nodes[2].inputs, Names{"k"});
  EXPECT_EQ(graph.nodes[2].outputs, Names{"add__vireth_in1f"});
  EXPECT_EQ(graph.nodes[3].inputs, (Names{"y", "add__vireth_in1f"}));
  EXPECT_EQ(graph.nodes[3].outputs, Names{"sum"});
  // An empty input and a converted one need no Cast.
  EXPECT_EQ(graph.nodes[4].inputs, (Names{"", "sum"}));
  // After the Cast the value is not followed; after the Reshape it is.
  EXPECT_EQ(graph.nodes[6].inputs, (Names{"cast_out", "k"}));
  EXPECT_EQ(graph.nodes[9].inputs, (Names{"sub__vireth_in0f", "r"}));
  EXPECT_EQ(graph.nodes[10].inputs, (Names{"y", "k"}));
}

TEST(VoiceDequant, InitializersAndValueInfoFollowTheRewrite) {
  const Bytes w2 = tensor("W2", kInt8Type, {1, 1, 1}, {7});
  const Bytes unused = tensor("U", kInt8Type, {1}, {1});
  const Bytes wz = tensor("Wz", kInt8Type, {2}, {1, 2});
  const auto graph = decode(rewrite(model({{{"ConvInteger", "c", {"x", "W", "", "Wz"}, {"y"}},
                                            {"ConvInteger", "c2", {"x", "W2"}, {"y2"}},
                                            {"Identity", "keep", {"W2"}, {"w2_copy"}}},
                                           {kWeight, w2, unused, wz}, {"y", "y2", "w2_copy", "other"}})).bytes);
  std::vector<std::string> names;
  for (const auto& t : graph.initializers) names.push_back(t.name);
  // New float weights first, then the old initializers that are still used or were never used.
  EXPECT_EQ(names, (Names{"W__vireth_f32", "W2__vireth_f32", "W2", "U"}));
  // The converted outputs' value_info goes; a value the rewrite does not touch keeps its own.
  EXPECT_EQ(graph.value_infos, (Names{"w2_copy", "other"}));
  EXPECT_EQ(graph.field_order, (Names{"node", "node", "node", "node", "node", "initializer", "initializer",
                                      "initializer", "initializer", "value_info", "value_info"}));
}

// Cases the model file never presents: a weight shared by several convolutions gets one float copy
// (a convolution that would need a different one under the same name stays as it is); a Cast that
// would have no name fails the call, so that the caller loads the model as stored.
TEST(VoiceDequant, SharedWeightsAndUnnamedConsumers) {
  const Bytes one = tensor("Z1", kInt8Type, {}, {1});
  const Bytes two = tensor("Z2", kInt8Type, {}, {2});
  auto result = rewrite(model({{{"ConvInteger", "a", {"x", "W", "", "Z1"}, {"ya"}},
                                {"ConvInteger", "b", {"x", "W", "", "Z1"}, {"yb"}},
                                {"ConvInteger", "c", {"x", "W", "", "Z2"}, {"yc"}}},
                               {kWeight, one, two}, {}}));
  EXPECT_EQ(result.converted, 2u);
  const auto graph = decode(result.bytes);
  std::size_t copies = 0;
  for (const auto& t : graph.initializers) copies += t.name == "W__vireth_f32";
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(ops(graph), (Names{"Cast:a__cast_x", "Conv:a", "Cast:b__cast_x", "Conv:b", "ConvInteger:c"}));
  // W and Z2 are still used by c; Z1 is not.
  EXPECT_NE(find_initializer(graph, "W"), nullptr);
  EXPECT_NE(find_initializer(graph, "Z2"), nullptr);
  EXPECT_EQ(find_initializer(graph, "Z1"), nullptr);

  const auto unnamed = dequantize_voice_model(
      model({{kConv, {"Add", "", {"y", "k"}, {}}}, {kWeight, tensor("k", kInt32Type, {1}, {1, 0, 0, 0})}, {}}));
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "unnamed node");
}

// Every cut of the test voice's model and a few thousand seeded byte changes: each call gives a
// model or one of the error texts, never a crash or a read outside the buffer.
TEST(VoiceDequant, DamagedTestVoiceFailsCleanly) {
  const auto bytes = test_voice::read_bytes(test_voice::folder() / "model_quantized.onnx");
  ASSERT_FALSE(bytes.empty()) << "the test voice is written by the test_voice target";
  const auto known = [](const std::string& error) {
    return error == "no graph" || error == "graph" || error == "truncated field" || error == "truncated varint" ||
           error == "varint too long" || error.starts_with("wire type ");
  };
  std::size_t failures = 0;
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const auto result = dequantize_voice_model(std::span(bytes).first(size));
    if (!result) {
      ++failures;
      EXPECT_TRUE(known(result.error())) << size << ": " << result.error();
    }
  }
  EXPECT_GT(failures, bytes.size() / 2);
  std::uint64_t state = 91;
  const auto next = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u; };
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = bytes;
    for (int k = 0; k < 3; ++k) damaged[(next() >> 33) % damaged.size()] = static_cast<std::uint8_t>(next() >> 56);
    const auto result = dequantize_voice_model(damaged);
    if (!result) {
      EXPECT_TRUE(known(result.error())) << result.error();
    }
  }
}

TEST(VoiceDequant, TestVoiceRewritePassesTheCheckerAndKeepsItsSamples) {
  const auto bytes = test_voice::read_bytes(test_voice::folder() / "model_quantized.onnx");
  ASSERT_FALSE(bytes.empty()) << "the test voice is written by the test_voice target";
  const auto result = rewrite(bytes);
  ASSERT_EQ(result.converted, 1u);
  const auto graph = decode(result.bytes);
  for (const auto& n : graph.nodes) EXPECT_NE(n.op, "ConvInteger");
  EXPECT_EQ(find_initializer(graph, "smooth_w"), nullptr);
  EXPECT_EQ(find_initializer(graph, "smooth_w_zero"), nullptr);

  const auto path = test_voice::scratch("dequant") / "rewritten.onnx";
  test_voice::write_bytes(path, result.bytes);
  const std::string check = "/usr/bin/python3 -c 'import onnx, sys; onnx.checker.check_model(onnx.load(sys.argv[1]), "
                            "full_check=True)' " + path.string();
  EXPECT_EQ(std::system(check.c_str()), 0);

  auto quantised = vonnx::Session::from_bytes(std::as_bytes(std::span(bytes)));
  auto converted = vonnx::Session::from_bytes(std::as_bytes(std::span(result.bytes)));
  ASSERT_TRUE(quantised) << quantised.error().message;
  ASSERT_TRUE(converted) << converted.error().message;
  for (const auto& c : test_voice::reference_cases()) {
    std::vector<std::int64_t> ids = {0};
    ids.insert(ids.end(), c.ids.begin(), c.ids.end());
    ids.push_back(0);
    const auto style = test_voice::read_floats(test_voice::folder() / (c.voice + ".bin"));
    const auto inputs = {
        vonnx::NamedTensor{"input_ids", vonnx::Tensor::from(ids, {1, static_cast<std::int64_t>(ids.size())})},
        vonnx::NamedTensor{"style", vonnx::Tensor::from(std::span(style).subspan(c.row * 256, 256), {1, 256})},
        vonnx::NamedTensor{"speed", vonnx::Tensor::from(std::vector<float>{1.0f}, {1})}};
    auto a = quantised->run(inputs);
    auto b = converted->run(inputs);
    ASSERT_TRUE(a && b);
    const auto x = a->at(0).value.values<float>();
    const auto y = b->at(0).value.values<float>();
    ASSERT_EQ(x.size(), y.size()) << c.name;
    ASSERT_GT(x.size(), 0u);
    float worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
    EXPECT_LE(worst, 1e-5f) << c.name;
  }
}

}  // namespace vireth::voice::dequant_test
