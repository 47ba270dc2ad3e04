// Writers of tiny GGUF model files for tests: metadata, a small vocabulary and tensors filled
// with seeded random values, so that every run of a test sees the same weights.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct TensorSpec {
  std::string name;
  std::vector<int64_t> ne;  // fastest dimension first
  float scale = 0.1f;       // values are uniform in [−scale, scale]
};

struct ModelSpec {
  std::string architecture;
  std::string name = "tiny-test-model";
  std::string variant;  // "stt.variant", omitted when empty
  std::vector<std::string> languages;
  std::vector<std::string> vocabulary;  // "tokenizer.ggml.tokens" (byte-level pieces), omitted when empty
  std::vector<std::string> merges;      // "tokenizer.ggml.merges"
  std::vector<TensorSpec> tensors;
  uint32_t seed = 1;
};

// Writes a fixture's metadata keys, each unless the spec omits it (`omit`, for broken files).
struct KeyWriter {
  vt::gguf::Writer& w;
  const std::vector<std::string>& omit;
  bool omitted(const std::string& key) const;
  void u32(const std::string& key, int v) const;
  void f32(const std::string& key, float v) const;
  void str(const std::string& key, const std::string& v) const;
  void boolean(const std::string& key, bool v) const;
};

// A decoder-only language model's size keys under `prefix` ("n_layers", "hidden_size",
// "intermediate_size", "n_heads", "n_kv_heads", "head_dim") and "hidden_act" "silu", from a spec
// that names them `dec_layers`, `hidden`, `intermediate`, `dec_heads`, `kv_heads`, `head_dim`.
template <typename Spec>
void write_lm_sizes(const KeyWriter& k, const std::string& prefix, const Spec& s) {
  k.u32(prefix + "n_layers", s.dec_layers);
  k.u32(prefix + "hidden_size", s.hidden);
  k.u32(prefix + "intermediate_size", s.intermediate);
  k.u32(prefix + "n_heads", s.dec_heads);
  k.u32(prefix + "n_kv_heads", s.kv_heads);
  k.u32(prefix + "head_dim", s.head_dim);
  k.str(prefix + "hidden_act", "silu");
}

// The log-mel front-end keys of a fixture ("stt.frontend.*" at 16 kHz, 25 ms windows, 10 ms hops,
// 0 to 8 kHz, no dither or pre-emphasis).
struct MelFrontendKeys {
  int num_mels = 128, n_fft = 400;
  std::string window = "hann", normalize = "per_feature";
  bool padding = false;  // with "pad_mode" "reflect", "mel_norm" "slaney" and "center" true
  int chunk_length = 30, n_samples = 480000, nb_max_frames = 3000;
  void write(const KeyWriter& k) const;
};

// The filler piece "w<i>".
std::string numbered_piece(int i);

// A fixture vocabulary's last steps: the pieces named in `omit` dropped, then pieces "w<i>" (i their
// index) up to `size`.
void finish_vocabulary(std::vector<std::string>& pieces, const std::vector<std::string>& omit, int size);

// `count` values uniform in [−scale, scale] from a generator seeded with `seed`.
std::vector<float> seeded_values(size_t count, uint32_t seed, float scale);

// `seconds` of a 16 kHz tone of amplitude 0.4 with a little seeded noise.
std::vector<float> noisy_tone(double seconds, double hz, unsigned seed = 1);

// Converts `values` to `type` and adds them to the writer as the tensor `name` of sizes `ne`.
vt::gguf::Result<void> add_typed_tensor(vt::gguf::Writer& w, const std::string& name, vt::Type type,
                                        const std::vector<int64_t>& ne, const std::vector<float>& values);

// The edits a broken-fixture spec makes to its catalogue: tensors left out, reshaped, retyped.
struct TensorOverrides {
  const std::vector<std::string>& omit;
  const std::map<std::string, std::vector<int64_t>>& shapes;
  const std::map<std::string, vt::Type>& types;
};

// Adds catalogue tensor `name` of sizes `ne` and `type` with the overrides applied: `fill` receives
// seeded values in [−scale, scale] for the final sizes and whether those are the catalogue's own.
vt::gguf::Result<void> add_catalogue_tensor(vt::gguf::Writer& w, const TensorOverrides& o, const std::string& name,
                                            const std::vector<int64_t>& ne, vt::Type type, uint32_t seed, float scale,
                                            const std::function<void(std::vector<float>&, bool)>& fill);

// A weight of a fixture's catalogue: its name, sizes (fastest first) and the kind of element type
// it takes: always F32 (norms, biases, tables), the fixture's kernel type, or its matrix type.
enum class WeightRole { Small, Kernel, Matrix };
struct CatalogueWeight {
  std::string name;
  std::vector<int64_t> ne;
  WeightRole role;
};

// The sizes of a conformer encoder that subsamples by `factor` with three 3 × 3 stages.
struct ConformerFixtureSizes {
  int layers, d_model, heads, d_ff, kernel, channels, mels, factor;
};

// Appends the encoder's weights in file order: the subsampling front "enc.pre_encode.…", then the
// blocks "enc.blocks.<i>.…" (feed-forward halves, relative-position attention, convolution module
// with its batch norm, norms).
void add_conformer_encoder(std::vector<CatalogueWeight>& out, const ConformerFixtureSizes& s);

// Fills the writer from the model description (F32 tensors); tensor i uses seed + i.
vt::gguf::Result<void> fill_writer(const ModelSpec& spec, vt::gguf::Writer& w);

vt::gguf::Result<void> write_model(const ModelSpec& spec, const std::string& path);

// A tiny byte-level vocabulary for "hello world" with its merges, and its fixture.
ModelSpec tokenizer_fixture(const std::string& architecture);

}  // namespace transcribe::fixtures
