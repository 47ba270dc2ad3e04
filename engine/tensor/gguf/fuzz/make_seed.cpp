// Writes the seed files of the model readers' fuzzing run into the folder given as the argument:
// small valid GGUF files with pairs of every value type and tensors of several element types, and
// a small safetensors file with a tensor of each element type it reads.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tensor/gguf/writer.h"

namespace {

using vt::gguf::Writer;

void fill_pairs(Writer& w) {
  w.set_string("general.architecture", "seed");
  w.set<uint8_t>("u8", 1);
  w.set<int8_t>("i8", -1);
  w.set<uint16_t>("u16", 2);
  w.set<int16_t>("i16", -2);
  w.set<uint32_t>("u32", 3);
  w.set<int32_t>("i32", -3);
  w.set<float>("f32", 0.5f);
  w.set<bool>("bool", true);
  w.set<uint64_t>("u64", 4);
  w.set<int64_t>("i64", -4);
  w.set<double>("f64", 0.25);
  w.set_array<int32_t>("ids", {1, 2, 3});
  w.set_array<float>("scores", {0.5f, -1.0f});
  w.set_array<bool>("flags", {true, false});
  w.set_string_array("tokens", {"a", "", "bc"});
}

bool add_tensors(Writer& w) {
  const std::vector<uint8_t> f32(4 * 3 * 2, 0);
  const std::vector<uint8_t> q8(34 * 2, 0);
  const std::vector<uint8_t> f16(2 * 5, 0);
  const int64_t ne_f32[] = {3, 2};
  const int64_t ne_q8[] = {32, 1, 2};
  const int64_t ne_f16[] = {5};
  return w.add_tensor("a.weight", vt::Type::F32, ne_f32, f32) && w.add_tensor("b.weight", vt::Type::Q8_0, ne_q8, q8) &&
         w.add_tensor("c.bias", vt::Type::F16, ne_f16, f16);
}

// A safetensors file: metadata and an F32, an F16 and a BF16 tensor.
bool write_safetensors(const std::string& path) {
  const std::string header =
      R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]},)"
      R"("b":{"dtype":"F16","shape":[3],"data_offsets":[16,22]},"c":{"dtype":"BF16","shape":[1],"data_offsets":[22,24]}})";
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((header.size() >> (8 * i)) & 0xFF));
  bytes += header;
  bytes.append(24, '\x3c');
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Writer full;
  fill_pairs(full);
  Writer aligned;
  aligned.set<uint32_t>("general.alignment", 64);
  Writer pairs_only;
  fill_pairs(pairs_only);
  if (!add_tensors(full) || !add_tensors(aligned)) return 1;
  for (const auto& [name, w] : {std::pair{"full.gguf", &full}, {"aligned.gguf", &aligned}, {"pairs.gguf", &pairs_only}}) {
    if (auto r = w->write_file(dir + "/" + name); !r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      return 1;
    }
  }
  if (!write_safetensors(dir + "/weights.safetensors")) {
    std::fprintf(stderr, "cannot write %s/weights.safetensors\n", dir.c_str());
    return 1;
  }
  return 0;
}
