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

// Adds the weights of `list` in order through add_catalogue_tensor: weight i takes seed + i and the
// element type of its role; `fill` may replace the seeded values of a weight that keeps the
// catalogue's sizes.
using CatalogueFill = std::function<void(const CatalogueWeight&, uint32_t seed, std::vector<float>&)>;
vt::gguf::Result<void> add_catalogue(vt::gguf::Writer& w, const TensorOverrides& o,
                                     const std::vector<CatalogueWeight>& list, vt::Type matrix_type,
                                     vt::Type kernel_type, uint32_t seed, float scale, const CatalogueFill& fill);

// Writes a fixture's keys, leaving out those named in `omit`. Both must outlive it.
class KeyWriter {
 public:
  KeyWriter(vt::gguf::Writer& w, const std::vector<std::string>& omit) : w_(w), omit_(omit) {}
  bool omitted(const std::string& key) const;
  void u32(const std::string& key, int64_t v) const;
  void f32(const std::string& key, float v) const;
  void str(const std::string& key, const std::string& v) const;
  void flag(const std::string& key, bool v) const;

 private:
  vt::gguf::Writer& w_;
  const std::vector<std::string>& omit_;
};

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

// Leaves the pieces named in `omit` out of a vocabulary, then pads it up to `count` pieces with
// "w<n>", n being the piece's id.
void finish_pieces(std::vector<std::string>& pieces, const std::vector<std::string>& omit, int count);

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
