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

struct FileEdits;

// Writes a fixture's keys, passing over those its edits (or the list `omit`) leave out; `finish`
// runs the edits' own. `w` and the edits must remain live while the KeyWriter is in use.
class KeyWriter {
 public:
  KeyWriter(vt::gguf::Writer& w, const FileEdits& e);
  KeyWriter(vt::gguf::Writer& w, const std::vector<std::string>& omit) : w_(w), omit_(omit) {}
  KeyWriter(const KeyWriter&) = delete;
  KeyWriter& operator=(const KeyWriter&) = delete;

  bool omitted(const std::string& key) const;
  void u32(const std::string& key, int64_t v) const;
  void f32(const std::string& key, float v) const;
  void str(const std::string& key, const std::string& v) const;
  void flag(const std::string& key, bool v) const;
  // "general.architecture", "general.name" and, when `variant` is not empty, "stt.variant".
  void general(const std::string& architecture, const std::string& name, const std::string& variant) const;
  // "stt.frontend.type" and the transform's keys of a 16 kHz front end with a Hann window and no
  // normalisation.
  void frontend(const std::string& type, int num_mels, int n_fft, int win_length, int hop_length) const;
  void finish() const;

 private:
  vt::gguf::Writer& w_;
  const std::vector<std::string>& omit_;
  const std::function<void(vt::gguf::Writer&)>* edit_ = nullptr;  // the FileEdits' edit_keys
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

// Adds `list` in order with the overrides applied: weight i is seeded `seed + i` and stored as
// `matrix` (matrices), `kernel` (kernels) or F32 (small weights); `fill(weight, values, seed)`
// shapes the seeded values of a weight that keeps the catalogue's sizes.
vt::gguf::Result<void> add_catalogue(vt::gguf::Writer& w, const TensorOverrides& o,
                                     const std::vector<CatalogueWeight>& list, vt::Type matrix, vt::Type kernel,
                                     uint32_t seed, float scale,
                                     const std::function<void(const CatalogueWeight&, std::vector<float>&, uint32_t)>& fill);

// What a broken-file fixture changes in its file: keys left out or replaced after the fixture's
// own (`edit_keys` runs on the writer last), tensors left out, reshaped, retyped or filled with
// one value. A family's fixture description derives from it (fixture_edits.h edits it).
struct FileEdits {
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
  std::map<std::string, float> tensor_values;

  bool omits(const std::string& key) const;
  TensorOverrides overrides() const { return {omit_tensors, tensor_shapes, tensor_types}; }
  // The values of tensor `name` replaced by its one value, when the edits give it one.
  void apply_value(const std::string& name, std::vector<float>& v) const;
};


// A unigram tokenizer over `pieces` with scores 0, −1, −2, …: the pieces for which `control(i)`
// holds are control pieces, the others normal; `unk` is the unknown piece.
void add_unigram_tokenizer(vt::gguf::Writer& w, const std::vector<std::string>& pieces,
                           const std::function<bool(size_t)>& control, int32_t unk);
// Whether a piece is written "<…>" with something inside: the control pieces of most fixtures.
bool is_angle_piece(const std::string& p);

// Triangular filters, `mels` over `bins` transform bins, centred evenly from bin 1 up; the weight
// of mel m at bin b is at m · mel_stride + b · bin_stride.
std::vector<float> triangular_filterbank(int mels, int bins, size_t mel_stride, size_t bin_stride);
// A Hann window of `n` points with the given denominator (n for periodic, n − 1 for symmetric).
std::vector<float> hann_window(int n, int denominator);

// The sizes of a conformer encoder that subsamples by `factor` with three 3 × 3 stages.
struct ConformerFixtureSizes {
  int layers, d_model, heads, d_ff, kernel, channels, mels, factor;
};

// Appends the encoder's weights in file order: the subsampling front "enc.pre_encode.…", then the
// blocks "enc.blocks.<i>.…" (feed-forward halves, relative-position attention, convolution module
// with its batch norm, norms).
void add_conformer_encoder(std::vector<CatalogueWeight>& out, const ConformerFixtureSizes& s);

// The sizes of a causal language-model decoder whose layers are "dec.<group>.<i>.…".
struct CausalLmFixtureSizes {
  std::string group;  // "layers", "blocks"
  int layers, hidden, intermediate, heads, kv_heads, head_dim;
};

// Appends the decoder's weights in file order: "dec.token_embd.weight" [hidden, vocab], then each
// layer's two norms, q, k, v, o, the q and k norms, gate, up and down, then "dec.output_norm.weight".
void add_causal_lm_decoder(std::vector<CatalogueWeight>& out, const CausalLmFixtureSizes& s, int64_t vocab);

// A scripted decoder's chain: `head`, then the first `words` padding pieces of `pieces`, then `end`.
std::vector<std::string> script_chain(std::vector<std::string> head, const std::vector<std::string>& pieces,
                                      int words, const std::string& end);

// The values of decoder weight `name` (of the catalogue above, `count` of them) in a scripted
// decoder: zero but for norms of one, one-hot embeddings of the chain's pieces and a first-layer
// feed-forward that maps chain slot i to slot i + 1, so that greedy decoding after chain[0] writes
// the rest of the chain; with `loop` the piece before the end follows itself for ever instead.
std::vector<float> scripted_decoder_values(const CausalLmFixtureSizes& s, const std::string& name, size_t count,
                                           const std::vector<std::string>& pieces,
                                           const std::vector<std::string>& chain, bool loop);

// Fills the writer from the model description (F32 tensors); tensor i uses seed + i.
vt::gguf::Result<void> fill_writer(const ModelSpec& spec, vt::gguf::Writer& w);

vt::gguf::Result<void> write_model(const ModelSpec& spec, const std::string& path);

// A tiny byte-level vocabulary for "hello world" with its merges, and its fixture.
ModelSpec tokenizer_fixture(const std::string& architecture);

}  // namespace transcribe::fixtures
