// onnx-run: prints a model's inputs and outputs, runs it on arrays read from .npy files (zeros of
// the declared shape, dynamic dimensions as 1, for inputs not given) and writes each output as
// <output>.npy into the output folder. With --list-ops it prints the model's operators instead,
// marking those the executor lacks, and exits with 1 when any is missing. --threads sets the
// session's intra-op threads; --repeat N runs the model N times more and prints the time per run.
// --profile prints, after the runs, the time each operator type took per run, the largest first
// (over the repeated runs, or the one run without --repeat). --isa avx2 caps the kernels at 256-bit
// vectors (OpenBLAS held to its Haswell kernels), as on a processor without AVX-512.
// Usage: onnx-run MODEL [name=FILE.npy ...] [--out DIR] [--threads N] [--repeat N] [--profile] [--isa avx2]
//        onnx-run --list-ops MODEL
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include <unistd.h>

#include "executor.h"
#include "kernel.h"
#include "model_ops.h"
#include "ops/matvec.h"
#include "vonnx/session.h"

namespace fs = std::filesystem;
using namespace vonnx;

namespace {

struct Descr {
  const char* text;
  ElementType type;
};
constexpr Descr kDescrs[] = {
    {"<f4", ElementType::Float}, {"<f2", ElementType::Float16}, {"<i8", ElementType::Int64}, {"<i4", ElementType::Int32},
    {"|i1", ElementType::Int8},  {"|u1", ElementType::UInt8},   {"|b1", ElementType::Bool},
};

Result<Tensor> read_npy(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bad = [&](const std::string& why) { return std::unexpected(Error{path.string() + ": " + why}); };
  if (!in.eof() && !in) return bad("cannot read");
  if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) return bad("not a .npy file");
  const int major = static_cast<unsigned char>(bytes[6]);
  size_t header_len = 0, start = 0;
  if (major == 1) {
    header_len = static_cast<unsigned char>(bytes[8]) | (static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    start = 10;
  } else if (bytes.size() >= 12) {
    for (int i = 0; i < 4; ++i) header_len |= static_cast<size_t>(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
    start = 12;
  }
  if (start == 0 || start + header_len > bytes.size()) return bad("truncated header");
  const std::string header = bytes.substr(start, header_len);
  if (header.find("'fortran_order': True") != std::string::npos) return bad("Fortran order is not supported");
  ElementType type = ElementType::Undefined;
  for (const auto& d : kDescrs) {
    if (header.find(std::string("'descr': '") + d.text + "'") != std::string::npos) type = d.type;
  }
  if (type == ElementType::Undefined) return bad("unsupported element type");
  const size_t open = header.find('(', header.find("'shape'"));
  const size_t close = header.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return bad("no shape");
  Shape shape;
  const std::string dims = header.substr(open + 1, close - open - 1);
  const auto not_counts = [&] { return bad("the shape (" + dims + ") is not a list of counts"); };
  for (size_t pos = 0; pos < dims.size();) {
    const size_t comma = dims.find(',', pos);
    const std::string_view part =
        std::string_view(dims).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const size_t first = part.find_first_not_of(' '), last = part.find_last_not_of(' ');
    if (first != std::string_view::npos) {
      // One decimal count per item, spaces around it; a trailing comma leaves an empty item.
      int64_t d = 0;
      const char* end = part.data() + last + 1;
      const auto [stop, ec] = std::from_chars(part.data() + first, end, d);
      if (ec != std::errc() || stop != end || d < 0) return not_counts();
      shape.push_back(d);
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  Tensor t = Tensor::zeros(type, shape);
  if (!t.valid()) return bad("shape " + shape_text(shape) + " is too large");
  const size_t data = start + header_len;
  if (bytes.size() - data != t.byte_size()) return bad("data size does not match the shape");
  if (t.byte_size()) std::memcpy(t.mutable_raw(), bytes.data() + data, t.byte_size());
  return t;
}

bool write_npy(const fs::path& path, const Tensor& t) {
  const char* descr = nullptr;
  for (const auto& d : kDescrs) {
    if (d.type == t.type()) descr = d.text;
  }
  if (!descr) return false;
  std::string shape;
  for (int64_t d : t.shape()) shape += std::to_string(d) + ", ";
  if (t.rank() > 1) shape.resize(shape.size() - 1);
  std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                       (t.rank() == 1 ? shape.substr(0, shape.size() - 1) : shape) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  const uint16_t len = static_cast<uint16_t>(header.size());
  out.write("\x93NUMPY\x01\x00", 8);
  out.put(static_cast<char>(len & 0xff));
  out.put(static_cast<char>(len >> 8));
  out << header;
  out.write(static_cast<const char*>(t.raw()), static_cast<std::streamsize>(t.byte_size()));
  return static_cast<bool>(out);
}

std::string file_name(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return s.empty() || s == "." || s == ".." ? "output" : s;
}

// One line per operator (domain, name, the imported version of its domain), "missing" behind
// those without a kernel, then a count. 0 when every operator has a kernel, 1 otherwise or when
// the model cannot be read.
int list_ops(const fs::path& path) {
  onnx::ModelProto model;
  std::ifstream in(path, std::ios::binary);
  if (!in || !model.ParseFromIstream(&in)) {
    std::fprintf(stderr, "onnx-run: cannot read '%s' as an ONNX model\n", path.c_str());
    return 1;
  }
  auto shown = [](const std::string& domain) { return domain.empty() || domain == "ai.onnx" ? std::string("ai.onnx") : domain; };
  std::map<std::string, int64_t> opsets;
  for (const auto& o : model.opset_import()) opsets[shown(o.domain())] = std::max(opsets[shown(o.domain())], o.version());
  std::set<std::pair<std::string, std::string>> ops;
  tools::collect_ops(model.graph(), ops);
  std::set<std::pair<std::string, std::string>> listed;  // "" and "ai.onnx" are one domain
  for (const auto& [domain, op] : ops) listed.emplace(shown(domain), op);
  std::string missing;
  size_t missing_count = 0;
  for (const auto& [domain, op] : listed) {
    const auto version = opsets.find(domain);
    const std::string opset = version == opsets.end() ? "not imported" : "opset " + std::to_string(version->second);
    const bool lacking = detail::find_op(domain, op) == nullptr;
    std::printf("%-20s %-28s %s%s\n", domain.c_str(), op.c_str(), opset.c_str(), lacking ? "  missing" : "");
    if (lacking) {
      missing += (missing_count++ ? ", " : "") + (domain == "ai.onnx" ? op : domain + "." + op);
    }
  }
  if (missing_count == 0) {
    std::printf("%zu operators, none missing\n", listed.size());
    return 0;
  }
  std::printf("%zu operators, %zu missing: %s\n", listed.size(), missing_count, missing.c_str());
  return 1;
}

// The operator types by their time per run, the largest first, with their share of the kernels' time.
void print_op_times(const detail::OpTimes& times, int runs) {
  std::vector<std::pair<std::string, detail::OpTime>> rows(times.begin(), times.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
  double total = 0;
  for (const auto& [op, t] : rows) total += t.seconds;
  std::printf("%-28s %12s %8s %7s\n", "operator", "ms per run", "calls", "share");
  for (const auto& [op, t] : rows) {
    std::printf("%-28s %12.3f %8lld %6.1f%%\n", op.c_str(), t.seconds * 1000 / runs, static_cast<long long>(t.calls / runs),
                total > 0 ? 100 * t.seconds / total : 0.0);
  }
  std::printf("%-28s %12.3f\n", "all kernels", total * 1000 / runs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list-ops") == 0) return list_ops(argv[2]);
  if (argc < 2 || std::strcmp(argv[1], "--list-ops") == 0) {
    std::fprintf(stderr, "usage: onnx-run MODEL [name=FILE.npy ...] [--out DIR] [--threads N] [--repeat N] [--profile]"
                         " [--isa avx2]\n"
                         "       onnx-run --list-ops MODEL\n");
    return 2;
  }
  fs::path out_dir = ".";
  std::vector<std::pair<std::string, fs::path>> given;
  SessionOptions options;
  int repeat = 0;
  bool profile = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--profile") {
      profile = true;
    } else if (arg == "--isa" && i + 1 < argc) {
      if (std::strcmp(argv[++i], "avx2") != 0) {
        std::fprintf(stderr, "onnx-run: --isa takes avx2, not %s\n", argv[i]);
        return 2;
      }
      if (const char* core = std::getenv("OPENBLAS_CORETYPE"); !core || std::strcmp(core, "Haswell") != 0) {
        setenv("OPENBLAS_CORETYPE", "Haswell", 1);
        execv("/proc/self/exe", argv);
        std::perror("onnx-run: cannot restart itself with OPENBLAS_CORETYPE=Haswell");
        return 1;
      }
      vonnx::detail::set_matvec_kernels(vonnx::detail::MatvecKernels::Avx2);
    } else if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if ((arg == "--threads" || arg == "--repeat") && i + 1 < argc) {
      const std::string_view v = argv[++i];
      int n = -1;
      if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc() || n < 0 || n > 4096) {
        std::fprintf(stderr, "onnx-run: %s needs a count, not '%s'\n", arg.c_str(), argv[i]);
        return 2;
      }
      (arg == "--threads" ? options.intra_op_threads : repeat) = n;
    } else if (const size_t eq = arg.find('='); eq != std::string::npos) {
      given.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else {
      std::fprintf(stderr, "onnx-run: unexpected argument '%s'\n", arg.c_str());
      return 2;
    }
  }
  auto session = Session::from_file(argv[1], options);
  if (!session) {
    std::fprintf(stderr, "onnx-run: %s\n", session.error().message.c_str());
    return 1;
  }
  for (const auto& v : session->inputs()) std::printf("input  %s: %s\n", v.name.c_str(), v.type_text.c_str());
  for (const auto& v : session->outputs()) std::printf("output %s: %s\n", v.name.c_str(), v.type_text.c_str());
  std::vector<NamedTensor> inputs;
  for (const auto& v : session->inputs()) {
    Tensor t;
    for (const auto& [name, file] : given) {
      if (name != v.name) continue;
      auto read = read_npy(file);
      if (!read) {
        std::fprintf(stderr, "onnx-run: %s\n", read.error().message.c_str());
        return 1;
      }
      t = std::move(*read);
    }
    if (!t.valid()) {
      if (!v.is_tensor() || !is_supported(v.element_type)) {
        std::fprintf(stderr, "onnx-run: input '%s' (%s) needs a file\n", v.name.c_str(), v.type_text.c_str());
        return 1;
      }
      Shape shape;
      for (int64_t d : v.shape) shape.push_back(d < 0 ? 1 : d);
      t = Tensor::zeros(v.element_type, shape);
      if (!t.valid()) {
        std::fprintf(stderr, "onnx-run: input '%s' (%s) is too large to fill with zeros\n", v.name.c_str(), v.type_text.c_str());
        return 1;
      }
    }
    inputs.push_back({v.name, std::move(t)});
  }
  detail::OpTimes times;
  if (profile && repeat == 0) detail::collect_op_times(&times);
  auto outputs = session->run(inputs);
  if (!outputs) {
    std::fprintf(stderr, "onnx-run: %s\n", outputs.error().message.c_str());
    return 1;
  }
  if (repeat > 0) {
    if (profile) detail::collect_op_times(&times);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
      if (auto again = session->run(inputs); !again) {
        std::fprintf(stderr, "onnx-run: %s\n", again.error().message.c_str());
        return 1;
      }
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("timing: %.3f ms per run (%d runs, %d threads)\n", took.count() / repeat, repeat,
                static_cast<int>(options.intra_op_threads));
  }
  detail::collect_op_times(nullptr);
  if (profile) print_op_times(times, std::max(repeat, 1));
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  for (const auto& o : *outputs) {
    const fs::path file = out_dir / (file_name(o.name) + ".npy");
    const bool ok = write_npy(file, o.value);
    std::printf("%s %s%s -> %s\n", o.name.c_str(), type_name(o.value.type()).c_str(), shape_text(o.value.shape()).c_str(),
                ok ? file.c_str() : "not written");
  }
  return 0;
}
