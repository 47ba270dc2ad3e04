// Opening model files: existence, magic, legacy files, GGUF metadata and the architecture table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "arch.h"
#include "gguf_kv.h"
#include "log_capture.h"
#include "model.h"
#include "tensor/gguf/writer.h"

namespace transcribe {
namespace {

std::string temp_path(const char* name) { return (std::filesystem::path(testing::TempDir()) / name).string(); }

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string write_gguf(const char* name, void (*fill)(vt::gguf::Writer&)) {
  vt::gguf::Writer w;
  fill(w);
  const std::string path = temp_path(name);
  EXPECT_TRUE(w.write_file(path).has_value());
  return path;
}

TEST(ArchTable, SixteenRowsInOrder) {
  const char* names[] = {"parakeet",  "cohere_asr",          "canary",     "qwen3_asr",   "voxtral",
                         "voxtral_realtime", "canary_qwen", "whisper",    "moonshine",   "moonshine_streaming",
                         "sensevoice", "funasr_nano",        "gigaam",     "granite_speech", "granite_speech_nar",
                         "medasr"};
  static_assert(std::size(names) == kArchCount);
  for (int i = 0; i < kArchCount; ++i) {
    const transcribe_arch_ops& row = arch_table()[i];
    EXPECT_STREQ(row.name, names[i]);
    EXPECT_NE(row.load, nullptr);
    EXPECT_NE(row.session_init, nullptr);
    EXPECT_EQ(row.reserved, nullptr);
    EXPECT_EQ(find_arch(names[i]), &row);
  }
  EXPECT_EQ(find_arch("Parakeet"), nullptr);
  EXPECT_EQ(find_arch(nullptr), nullptr);
}

TEST(LoadFile, ArgumentAndFileChecks) {
  test::LogCapture cap;
  transcribe_model* m = reinterpret_cast<transcribe_model*>(8);
  EXPECT_EQ(transcribe_model_load_file(nullptr, nullptr, &m), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(transcribe_model_load_file("x", nullptr, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(transcribe_model_load_file(temp_path("absent.gguf").c_str(), nullptr, &m), TRANSCRIBE_ERR_FILE_NOT_FOUND);
  transcribe_model_load_params p;
  transcribe_model_load_params_init(&p);
  p.struct_size = 8;
  EXPECT_EQ(transcribe_model_load_file("x", &p, &m), TRANSCRIBE_ERR_STRUCT_SIZE);
  p.struct_size = 16;
  p.backend = 6;
  EXPECT_EQ(transcribe_model_load_file("x", &p, &m), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(cap.contains("transcribe_model_load_file: invalid backend request 6"));
  for (const char* bytes : {"", "abc"}) {
    const std::string path = temp_path("short.bin");
    write_bytes(path, bytes);
    EXPECT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &m), TRANSCRIBE_ERR_GGUF_LOAD);
    EXPECT_TRUE(cap.contains("transcribe_model_load_file: short read on file magic for " + path));
  }
  // A FIFO without a writer would block an ordinary open for ever: refused by its type instead.
  const std::string fifo = temp_path("model.fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(transcribe_model_load_file(fifo.c_str(), nullptr, &m), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains("transcribe_model_load_file: " + fifo + " is not a regular file"));
  std::filesystem::remove(fifo);
  const std::string junk = temp_path("junk.gguf");
  write_bytes(junk, "GGUFjunkjunkjunk");
  EXPECT_EQ(transcribe_model_load_file(junk.c_str(), nullptr, &m), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_EQ(m, nullptr);
}

TEST(LoadFile, LegacyMagicGoesToTheLegacyLoader) {
  test::LogCapture cap;
  const std::string path = temp_path("legacy.gguf");  // the name says GGUF; the magic decides
  write_bytes(path, std::string("lmgg") + std::string(64, '\0'));
  transcribe_model* m = nullptr;
  EXPECT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &m), TRANSCRIBE_ERR_UNSUPPORTED_ARCH);
  EXPECT_EQ(m, nullptr);
  EXPECT_TRUE(cap.contains_prefix("whisper-bin: hparams do not match a known Whisper geometry (n_audio_layer=0"));
}

TEST(LoadFile, ArchitectureLookup) {
  test::LogCapture cap;
  struct Case {
    const char* file;
    void (*fill)(vt::gguf::Writer&);
    transcribe_status want;
  } cases[] = {
      {"case.gguf", [](vt::gguf::Writer& w) { w.set_string("general.architecture", "Parakeet"); },
       TRANSCRIBE_ERR_UNSUPPORTED_ARCH},
      {"noarch.gguf", [](vt::gguf::Writer& w) { w.set_string("general.name", "x"); }, TRANSCRIBE_ERR_GGUF_LOAD},
      {"intarch.gguf", [](vt::gguf::Writer& w) { w.set("general.architecture", uint32_t(3)); },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"badvariant.gguf",
       [](vt::gguf::Writer& w) {
         w.set_string("general.architecture", "whisper");
         w.set("stt.variant", 1.0f);
       },
       TRANSCRIBE_ERR_GGUF_LOAD},
      {"keyless.gguf", [](vt::gguf::Writer& w) { w.set_string("general.architecture", "voxtral_realtime"); },
       TRANSCRIBE_ERR_GGUF_LOAD},
  };
  for (const auto& c : cases) {
    const std::string path = write_gguf(c.file, c.fill);
    transcribe_model* m = nullptr;
    EXPECT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &m), c.want) << c.file;
    EXPECT_EQ(m, nullptr);
  }
  // A file of a known architecture without its keys reaches that family's loader, which refuses it.
  EXPECT_FALSE(cap.contains("voxtral_realtime: architecture is not built into this engine"));
}

TEST(MetadataReaders, TypedGetters) {
  const std::string path = write_gguf("kv.gguf", [](vt::gguf::Writer& w) {
    w.set_string("s", "text");
    w.set("u", uint32_t(7));
    w.set("i", int32_t(-3));
    w.set("f", 1.5f);
    w.set("b", true);
    w.set_string_array("langs", {"en", "de"});
    w.set_array<int32_t>("ints", {1, 2, 3});
    w.set_array<float>("floats", {1.0f});
  });
  auto f = vt::gguf::open(path);
  ASSERT_TRUE(f.has_value());
  const GgufFile& g = *f;
  std::string s = "keep";
  int n = 0;
  float x = 0;
  EXPECT_EQ(kv_get_str(g, "absent", s), 0);
  EXPECT_EQ(kv_get_str(g, "u", s), 2);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(kv_get_str(g, "s", s), 1);
  EXPECT_EQ(s, "text");
  EXPECT_EQ(kv_get_u32(g, "i", n), 2);
  EXPECT_EQ(kv_get_u32(g, "u", n), 1);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(kv_get_int(g, "i", n), 1);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(kv_get_int(g, "f", n), 2);
  EXPECT_EQ(kv_get_f32(g, "f", x), 1);
  EXPECT_EQ(x, 1.5f);
  std::vector<std::string> list;
  EXPECT_EQ(kv_get_str_array(g, "ints", list), 2);
  EXPECT_EQ(kv_get_str_array(g, "langs", list), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"en", "de"}));
  std::vector<int> ints;
  EXPECT_EQ(kv_get_i32_array(g, "floats", ints), 2);
  EXPECT_EQ(kv_get_i32_array(g, "ints", ints), 1);
  EXPECT_EQ(ints, (std::vector<int>{1, 2, 3}));

  test::LogCapture cap;
  EXPECT_EQ(kv_require_u32(g, "arch", "s", n), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_TRUE(cap.contains("arch: required KV \"s\" missing or wrong type"));
  EXPECT_EQ(kv_require_f32(g, "arch", "f", x), TRANSCRIBE_OK);
  bool b = false;
  EXPECT_EQ(kv_opt_bool(g, "arch", "absent", true, b), TRANSCRIBE_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(kv_opt_i32(g, "arch", "u", 5, n), TRANSCRIBE_ERR_GGUF_LOAD);  // INT32 only
  EXPECT_TRUE(cap.contains("arch: optional KV \"u\" has wrong type"));
  EXPECT_EQ(kv_opt_str(g, "arch", "s", "d", s), TRANSCRIBE_OK);
  EXPECT_EQ(s, "text");
}

TEST(MetadataReaders, CapabilitiesAndLanguages) {
  const std::string path = write_gguf("caps.gguf", [](vt::gguf::Writer& w) {
    w.set("stt.capability.translate", true);
    w.set_string_array("general.languages", {"en", "fr"});
    w.set_string_array("stt.translation.pairs", {"en>fr"});
  });
  auto f = vt::gguf::open(path);
  ASSERT_TRUE(f.has_value());
  transcribe_model m;
  m.caps.streaming = 1;
  EXPECT_EQ(read_capability_flags(&*f, m.caps), TRANSCRIBE_OK);
  EXPECT_EQ(m.caps.translate, 1);
  EXPECT_EQ(m.caps.streaming, 1);  // absent key leaves the architecture's value
  EXPECT_EQ(read_language_lists(&*f, m), TRANSCRIBE_OK);
  EXPECT_EQ(m.caps.n_languages, 2);
  EXPECT_STREQ(m.caps.languages[1], "fr");
  EXPECT_EQ(m.caps.target_languages, nullptr);
  EXPECT_EQ(m.translation_pairs, std::vector<std::string>{"en>fr"});
  EXPECT_EQ(read_capability_flags(nullptr, m.caps), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  const std::string bad = write_gguf("badcaps.gguf", [](vt::gguf::Writer& w) {
    w.set("stt.capability.lang_detect", uint32_t(1));
    w.set("general.languages", 3.0f);
  });
  auto g = vt::gguf::open(bad);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(read_capability_flags(&*g, m.caps), TRANSCRIBE_ERR_GGUF_LOAD);
  EXPECT_EQ(read_language_lists(&*g, m), TRANSCRIBE_ERR_GGUF_LOAD);
}

}  // namespace
}  // namespace transcribe
