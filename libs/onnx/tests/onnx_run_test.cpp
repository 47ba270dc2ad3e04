// onnx-run --list-ops: a model's operators with domain and operator set, those the executor lacks
// marked, subgraphs included, and the exit status that says whether any is missing; and onnx-run
// refusing a model whose input is declared with more elements than can be counted, an input
// file whose shape is not a list of counts, and a loop that never ends; and its per-operator table.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "model_builder.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;

struct ToolRun {
  std::string out;
  int status = -1;
};

ToolRun onnx_run(const std::string& arguments) {
  const std::string command = vireth::test_fixtures::built_program("onnx-run") + " " + arguments + " 2>&1";
  ToolRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return run;
}

ToolRun list_ops(const std::filesystem::path& model) { return onnx_run("--list-ops '" + model.string() + "'"); }

// y = If(c) { Sign(x), then Frob of com.example } else { Atanh(x) } + x: two operators the
// executor lacks, one of them in another domain and both inside subgraphs.
ModelBuilder model_with_missing_ops() {
  ModelBuilder m(13);
  auto* custom = m.model().add_opset_import();
  custom->set_domain("com.example");
  custom->set_version(2);
  m.input("c", ElementType::Bool, {}).input("x", ElementType::Float, {3}).output("y", ElementType::Float, {3});
  auto& branch = m.node("If", {"c"}, {"b"});
  auto* then_attr = branch.add_attribute();
  then_attr->set_name("then_branch");
  then_attr->set_type(onnx::AttributeProto::GRAPH);
  onnx::GraphProto& then_graph = *then_attr->mutable_g();
  ModelBuilder::add_node(then_graph, "Sign", {"x"}, {"s"});
  ModelBuilder::add_node(then_graph, "Frob", {"s"}, {"t"}).set_domain("com.example");
  ModelBuilder::declare(then_graph.add_output(), "t", ElementType::Float, {3});
  auto* else_attr = branch.add_attribute();
  else_attr->set_name("else_branch");
  else_attr->set_type(onnx::AttributeProto::GRAPH);
  onnx::GraphProto& else_graph = *else_attr->mutable_g();
  ModelBuilder::add_node(else_graph, "Atanh", {"x"}, {"a"});
  ModelBuilder::declare(else_graph.add_output(), "a", ElementType::Float, {3});
  m.node("Add", {"b", "x"}, {"y"}).set_domain("ai.onnx");
  return m;
}

TEST(OnnxRunListOps, MarksTheOperatorsTheExecutorLacks) {
  const auto dir = testing::scratch_dir("list-ops");
  const ToolRun run = list_ops(model_with_missing_ops().write(dir / "missing.onnx"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out,
            "ai.onnx              Add                          opset 13\n"
            "ai.onnx              Atanh                        opset 13  missing\n"
            "ai.onnx              If                           opset 13\n"
            "ai.onnx              Sign                         opset 13\n"
            "com.example          Frob                         opset 2  missing\n"
            "5 operators, 2 missing: Atanh, com.example.Frob\n");
}

TEST(OnnxRunListOps, ReportsACompleteModelAndAnUnreadableFile) {
  const auto dir = testing::scratch_dir("list-ops");
  ModelBuilder m;
  m.input("x", ElementType::Float, {2}).input("y", ElementType::Float, {2}).output("z", ElementType::Float, {2});
  m.node("Mod", {"x", "y"}, {"m"});
  m.node("Atan", {"m"}, {"z"});
  const ToolRun complete = list_ops(m.write(dir / "complete.onnx"));
  EXPECT_EQ(complete.status, 0) << complete.out;
  EXPECT_EQ(complete.out,
            "ai.onnx              Atan                         opset 17\n"
            "ai.onnx              Mod                          opset 17\n"
            "2 operators, none missing\n");
  std::ofstream(dir / "garbage.onnx") << "not a model";
  const ToolRun garbage = list_ops(dir / "garbage.onnx");
  EXPECT_EQ(garbage.status, 1);
  EXPECT_EQ(garbage.out, "onnx-run: cannot read '" + (dir / "garbage.onnx").string() + "' as an ONNX model\n");
}

// --profile: one row per operator type with its calls per run (the repeated runs', or the one
// run's without --repeat), then the kernels' total.
TEST(OnnxRun, ProfilePrintsEachOperatorTypeWithItsCallsPerRun) {
  const auto dir = testing::scratch_dir("profile");
  ModelBuilder m;
  m.input("x", ElementType::Float, {4}).output("z", ElementType::Float, {4});
  m.node("Add", {"x", "x"}, {"a"});
  m.node("Mul", {"a", "x"}, {"b"});
  m.node("Mul", {"b", "a"}, {"z"});
  const auto model = m.write(dir / "three.onnx");
  for (const std::string repeat : {"", " --repeat 3"}) {
    SCOPED_TRACE(repeat.empty() ? "one run" : "repeated");
    const ToolRun run = onnx_run("'" + model.string() + "' --out '" + (dir / "out").string() + "' --profile" + repeat);
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, int> calls;
    std::istringstream lines(run.out);
    bool table = false, total = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string op, ms, count;
      fields >> op >> ms >> count;
      if (op == "operator") table = true;
      else if (line.rfind("all kernels", 0) == 0) total = true;
      else if (table && !total && !count.empty()) calls[op] = std::stoi(count);
    }
    EXPECT_TRUE(table && total) << run.out;
    EXPECT_EQ(calls, (std::map<std::string, int>{{"Add", 1}, {"Mul", 2}})) << run.out;
  }
}

// An input declared with more elements than a count holds is refused before anything runs: the
// zeros the tool would fill it with would otherwise have a count wrapped to 0.
TEST(OnnxRun, RefusesAnInputDeclaredTooLargeToCount) {
  const auto dir = testing::scratch_dir("onnx-run-huge");
  std::filesystem::remove_all(dir / "out");
  const int64_t side = int64_t{1} << 40;
  ModelBuilder m;
  m.input("x", ElementType::Float, {side, side}).output("y", ElementType::Float, {side, side});
  m.node("Identity", {"x"}, {"y"});
  const ToolRun run = onnx_run("'" + m.write(dir / "huge.onnx").string() + "' --out '" + (dir / "out").string() + "'");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out, "onnx-run: '" + (dir / "huge.onnx").string() +
                         "': input 'x' is declared with too many elements: tensor(float)[1099511627776,1099511627776]\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// Input files whose headers give a dimension that is not a count: each is refused by name, and the
// model is not run.
TEST(OnnxRun, RefusesAnInputFileWhoseShapeIsNotACount) {
  const auto dir = testing::scratch_dir("onnx-run-npy-shape");
  ModelBuilder m;
  m.input("x", ElementType::Float, {-1}).output("y", ElementType::Float, {-1});
  m.node("Identity", {"x"}, {"y"});
  const auto model = m.write(dir / "identity.onnx");
  const struct {
    const char* what;
    std::string shape;
  } cases[] = {
      {"past the largest count", "(99999999999999999999,)"},
      {"negative", "(-1,)"},
      {"not a number", "(4x,)"},
  };
  for (const auto& c : cases) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': " + c.shape + ", }";
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    const auto npy = dir / "x.npy";
    {
      std::ofstream out(npy, std::ios::binary | std::ios::trunc);
      out.write("\x93NUMPY\x01\x00", 8);
      out.put(static_cast<char>(header.size() & 0xff)).put(static_cast<char>(header.size() >> 8));
      out << header;
    }
    std::filesystem::remove_all(dir / "out");
    const ToolRun run = onnx_run("'" + model.string() + "' x='" + npy.string() + "' --out '" + (dir / "out").string() + "'");
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.out;
    EXPECT_NE(run.out.find("onnx-run: " + npy.string() + ": the shape " + c.shape + " is not a list of counts"),
              std::string::npos)
        << c.what << ": " << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "y.npy")) << c.what;
  }
}

// y = Loop(trips, true, x) over a body that adds 1 to its value and ends the loop when `ends`
// says so: with "i < 3" after four turns, with "true" only at the trip count.
ModelBuilder counting_loop(std::optional<int64_t> trips, bool ends_after_three) {
  ModelBuilder m;
  m.input("x", ElementType::Float, {1}).output("y", ElementType::Float, {1});
  if (trips) m.initializer_i64("m", {*trips}, {});
  auto* yes = m.graph().add_initializer();
  yes->set_name("c");
  yes->set_data_type(onnx::TensorProto::BOOL);
  yes->add_int32_data(1);
  auto& loop = m.node("Loop", {trips ? "m" : "", "c", "x"}, {"y"}, "loop");
  auto* attr = loop.add_attribute();
  attr->set_name("body");
  attr->set_type(onnx::AttributeProto::GRAPH);
  onnx::GraphProto& body = *attr->mutable_g();
  body.set_name("body");
  ModelBuilder::declare(body.add_input(), "i", ElementType::Int64, {});
  ModelBuilder::declare(body.add_input(), "cond", ElementType::Bool, {});
  ModelBuilder::declare(body.add_input(), "v", ElementType::Float, {1});
  auto* three = body.add_initializer();
  three->set_name("three");
  three->set_data_type(onnx::TensorProto::INT64);
  three->add_int64_data(3);
  auto* one = body.add_initializer();
  one->set_name("one");
  one->set_data_type(onnx::TensorProto::FLOAT);
  one->add_dims(1);
  one->add_float_data(1.0f);
  if (ends_after_three) ModelBuilder::add_node(body, "Less", {"i", "three"}, {"cond_out"});
  else ModelBuilder::add_node(body, "Identity", {"cond"}, {"cond_out"});
  ModelBuilder::add_node(body, "Add", {"v", "one"}, {"v_out"});
  ModelBuilder::declare(body.add_output(), "cond_out", ElementType::Bool, {});
  ModelBuilder::declare(body.add_output(), "v_out", ElementType::Float, {1});
  return m;
}

// A loop whose condition never turns false stops with an error at the turn limit, whatever trip
// count the graph gives it (none, or 2^62); a loop given the largest count that ends itself runs.
TEST(OnnxRun, ALoopThatNeverEndsIsStoppedWithAnError) {
  const auto dir = testing::scratch_dir("onnx-run-loop");
  const struct {
    const char* what;
    std::optional<int64_t> trips;
    bool ends;
    std::string message;
  } cases[] = {
      {"2^62 turns", int64_t{1} << 62, false,
       "onnx-run: node 'loop' (Loop): the loop ran 1048576 turns without ending (trip count 4611686018427387904)\n"},
      {"no trip count", std::nullopt, false,
       "onnx-run: node 'loop' (Loop): the loop ran 1048576 turns without ending (trip count none)\n"},
      {"the largest count, ended by its body", std::numeric_limits<int64_t>::max(), true, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "out");
    const auto model = counting_loop(c.trips, c.ends).write(dir / "loop.onnx");
    const ToolRun run = onnx_run("'" + model.string() + "' --out '" + (dir / "out").string() + "'");
    if (!c.message.empty()) {
      EXPECT_EQ(run.status, 1) << c.what << ": " << run.out;
      EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << ": " << run.out;
      EXPECT_FALSE(std::filesystem::exists(dir / "out" / "y.npy")) << c.what;
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.out;
    std::ifstream y(dir / "out" / "y.npy", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u) << c.what;
    float last = 0;
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(last, 4.0f) << c.what << ": four turns, each adding 1 to 0";
  }
}

}  // namespace
}  // namespace vonnx
