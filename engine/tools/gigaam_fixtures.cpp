// Tiny gigaam model files.
#include "gigaam_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixtures.h"

namespace transcribe::fixtures {
namespace {

using Entry = CatalogueWeight;

// The predictor's width of a fixture: one slot for "nothing emitted yet" and one per class.
int64_t pred_hidden(int64_t classes) { return classes + 1; }

std::vector<Entry> catalogue(const GigaamSpec& s, int64_t nc) {
  const int64_t D = s.d_model, F = s.d_ff, K = s.subs_kernel, k = s.conv_kernel;
  const int64_t H = pred_hidden(nc), J = s.joint_hidden;
  std::vector<Entry> t;
  const auto add = [&](std::string n, std::vector<int64_t> ne, WeightRole kind) {
    t.push_back({std::move(n), std::move(ne), kind});
  };
  add("enc.pre_encode.conv.0.weight", {K, s.num_mels, D}, WeightRole::Kernel);
  add("enc.pre_encode.conv.0.bias", {D}, WeightRole::Small);
  add("enc.pre_encode.conv.2.weight", {K, D, D}, WeightRole::Kernel);
  add("enc.pre_encode.conv.2.bias", {D}, WeightRole::Small);
  for (int i = 0; i < s.n_layers; ++i) {
    const std::string p = "enc.blocks." + std::to_string(i) + ".";
    for (const char* n : {"norm_ff1", "norm_conv", "norm_attn", "norm_ff2", "norm_out", "conv.ln"}) {
      add(p + n + ".weight", {D}, WeightRole::Small);
      add(p + n + ".bias", {D}, WeightRole::Small);
    }
    for (const char* ff : {"ff1", "ff2"}) {
      add(p + ff + ".linear1.weight", {D, F}, WeightRole::Matrix);
      add(p + ff + ".linear1.bias", {F}, WeightRole::Small);
      add(p + ff + ".linear2.weight", {F, D}, WeightRole::Matrix);
      add(p + ff + ".linear2.bias", {D}, WeightRole::Small);
    }
    for (const char* a : {"linear_q", "linear_k", "linear_v", "linear_out"}) {
      add(p + "attn." + a + ".weight", {D, D}, WeightRole::Matrix);
      add(p + "attn." + a + ".bias", {D}, WeightRole::Small);
    }
    add(p + "conv.pointwise1.weight", {1, D, 2 * D}, WeightRole::Kernel);
    add(p + "conv.pointwise1.bias", {2 * D}, WeightRole::Small);
    add(p + "conv.depthwise.weight", {k, 1, D}, WeightRole::Kernel);
    add(p + "conv.depthwise.bias", {D}, WeightRole::Small);
    add(p + "conv.pointwise2.weight", {1, D, D}, WeightRole::Kernel);
    add(p + "conv.pointwise2.bias", {D}, WeightRole::Small);
  }
  if (s.head == "ctc") {
    add("head.ctc.weight", {1, D, nc}, WeightRole::Kernel);
    add("head.ctc.bias", {nc}, WeightRole::Small);
    return t;
  }
  add("pred.embed.weight", {H, nc}, WeightRole::Matrix);
  for (int l = 0; l < s.pred_layers; ++l) {
    const std::string p = "pred.lstm." + std::to_string(l) + ".";
    add(p + "Wx", {H, 4 * H}, WeightRole::Matrix);
    add(p + "Wh", {H, 4 * H}, WeightRole::Matrix);
    add(p + "bias", {4 * H}, WeightRole::Small);
  }
  add("joint.enc.weight", {D, J}, WeightRole::Matrix);
  add("joint.enc.bias", {J}, WeightRole::Small);
  add("joint.pred.weight", {H, J}, WeightRole::Matrix);
  add("joint.pred.bias", {J}, WeightRole::Small);
  add("joint.out.weight", {J, nc}, WeightRole::Matrix);
  add("joint.out.bias", {nc}, WeightRole::Small);
  return t;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_norm_weight(const std::string& n) {
  return (n.find(".norm_") != std::string::npos || n.find("conv.ln.") != std::string::npos) && ends_with(n, ".weight");
}

int64_t piece_id(const std::vector<std::string>& pieces, const std::string& p) {
  return static_cast<int64_t>(std::find(pieces.begin(), pieces.end(), p) - pieces.begin());
}

// The class the scripted RNN-T joint gives after `last` (−1: nothing emitted yet).
int64_t scripted_next(const GigaamSpec& s, const std::vector<std::string>& pieces, int64_t last) {
  const int64_t blank = static_cast<int64_t>(pieces.size()) - 1;
  if (s.script.empty()) return blank;
  if (last < 0) return piece_id(pieces, s.script[0]);
  for (size_t i = 0; i + 1 < s.script.size(); ++i)
    if (piece_id(pieces, s.script[i]) == last) return piece_id(pieces, s.script[i + 1]);
  return s.script_blank ? blank : last;
}

// Scripted head weights. The prediction network forgets its cell at every step, so its output
// slot j + 1 lights up after class j was emitted (slot 0 before any); the joint maps the lit slot
// to the next class of the script.
std::vector<float> scripted_values(const GigaamSpec& s, const std::vector<std::string>& pieces, const Entry& t,
                                   size_t count, uint32_t seed) {
  const bool head = t.name.rfind("head.", 0) == 0 || t.name.rfind("pred.", 0) == 0 || t.name.rfind("joint.", 0) == 0;
  if (!head) {
    std::vector<float> v = seeded_values(count, seed, s.scale);
    if (is_norm_weight(t.name))
      for (float& x : v) x += 1.0f;
    return v;
  }
  std::vector<float> v(count, 0.0f);
  const int64_t nc = static_cast<int64_t>(pieces.size()), H = pred_hidden(nc);
  const auto at = [&](int64_t row, int64_t col, int64_t cols) -> float& {
    return v[static_cast<size_t>(row * cols + col)];
  };
  if (t.name == "head.ctc.bias" && !s.script.empty()) v[static_cast<size_t>(piece_id(pieces, s.script[0]))] = 5.0f;
  if (t.name == "pred.embed.weight")
    for (int64_t c = 0; c < nc; ++c) at(c, c + 1, H) = 3.0f;
  if (ends_with(t.name, ".Wx"))
  {
    for (int64_t j = 0; j < H; ++j) at(2 * H + j, j, H) = 1.0f;  // the candidate follows the input
    for (int64_t c = 1; c < H; ++c) at(2 * H, c, H) = -10.0f;    // slot 0 goes dark after an emission
  }
  if (ends_with(t.name, ".bias") && t.name.rfind("pred.lstm.", 0) == 0) {
    for (int64_t j = 0; j < H; ++j) {
      v[static_cast<size_t>(j)] = 10.0f;          // input gate open
      v[static_cast<size_t>(H + j)] = -10.0f;     // forget gate shut
      v[static_cast<size_t>(3 * H + j)] = 10.0f;  // output gate open
    }
    v[static_cast<size_t>(2 * H)] = 3.0f;  // slot 0 lit before any emission
  }
  if (t.name == "joint.pred.weight")
    for (int64_t j = 0; j < H && j < s.joint_hidden; ++j) at(j, j, H) = 1.0f;
  if (t.name == "joint.out.weight")
    for (int64_t j = 0; j < H && j < s.joint_hidden; ++j) at(scripted_next(s, pieces, j - 1), j, s.joint_hidden) = 10.0f;
  return v;
}

std::vector<float> random_values(const GigaamSpec& s, const Entry& t, size_t count, uint32_t seed) {
  std::vector<float> v = seeded_values(count, seed, s.scale);
  if (is_norm_weight(t.name))
    for (float& x : v) x += 1.0f;
  return v;
}

void write_keys(const GigaamSpec& s, const std::vector<std::string>& pieces, vt::gguf::Writer& w) {
  KeyWriter k(w, s);
  k.general("gigaam", s.name, s.variant);
  add_unigram_tokenizer(w, pieces, [&](size_t i) { return is_angle_piece(pieces[i]); }, 0);
  const int64_t nc = static_cast<int64_t>(pieces.size());
  const std::string e = "stt.gigaam.encoder.";
  k.str("stt.gigaam.head_kind", s.head);
  k.u32(e + "n_layers", s.n_layers);
  k.u32(e + "d_model", s.d_model);
  k.u32(e + "n_heads", s.n_heads);
  k.u32(e + "d_ff", s.d_ff);
  k.u32(e + "conv_kernel", s.conv_kernel);
  k.u32(e + "subsampling_factor", 4);
  k.u32(e + "subs_kernel_size", s.subs_kernel);
  k.u32(e + "pos_emb_max_len", 5000);
  k.u32(e + "feat_in", s.num_mels);
  k.str(e + "self_attention_model", "rotary");
  k.str(e + "conv_norm_type", "layer_norm");
  if (s.head == "ctc") {
    k.u32("stt.gigaam.head.feat_in", s.d_model);
    k.u32("stt.gigaam.head.num_classes", nc);
  } else {
    k.u32("stt.gigaam.predictor.hidden", pred_hidden(nc));
    k.u32("stt.gigaam.predictor.n_layers", s.pred_layers);
    k.u32("stt.gigaam.predictor.vocab", nc);
    k.u32("stt.gigaam.joint.hidden", s.joint_hidden);
    k.u32("stt.gigaam.joint.num_classes", nc);
    k.str("stt.gigaam.joint.activation", "relu");
  }
  k.frontend("gigaam_mel", s.num_mels, s.n_fft, s.win_length, s.hop_length);
  k.f32("stt.frontend.dither", 0.0f);
  k.f32("stt.frontend.pre_emphasis", 0.0f);
  k.f32("stt.frontend.f_min", 0.0f);
  k.f32("stt.frontend.f_max", 8000.0f);
  k.str("stt.frontend.mel_norm", "slaney");
  k.f32("stt.frontend.log_clamp_min", 1e-9f);
  k.f32("stt.frontend.log_clamp_max", 1e9f);
  k.finish();
}

// A triangular filterbank over the transform's bins and a periodic Hann window.
void add_frontend_tensors(const GigaamSpec& s, const TensorOverrides& o, vt::gguf::Writer& w) {
  const int bins = s.n_fft / 2 + 1;
  const auto fb = triangular_filterbank(s.num_mels, bins, static_cast<size_t>(bins), 1);
  const auto win = hann_window(s.win_length, s.win_length);
  (void)add_catalogue_tensor(w, o, "frontend.mel_filterbank", {bins, s.num_mels}, vt::Type::F32, 0, 0.0f,
                             [&](std::vector<float>& v, bool own) { if (own) v = fb; });
  (void)add_catalogue_tensor(w, o, "frontend.window", {s.win_length}, vt::Type::F32, 0, 0.0f,
                             [&](std::vector<float>& v, bool own) { if (own) v = win; });
}

}  // namespace

std::vector<std::string> gigaam_pieces(const GigaamSpec& spec) {
  std::vector<std::string> p = {"<unk>", "\xE2\x96\x81hello", "\xE2\x96\x81world", "\xE2\x96\x81la", "s",
                                "\xE2\x96\x81", " x"};
  for (int i = 0; i < spec.extra_pieces; ++i) p.push_back("\xE2\x96\x81w" + std::to_string(i));
  p.push_back("<blk>");
  return p;
}

vt::gguf::Result<void> write_gigaam(const GigaamSpec& spec, const std::string& path) {
  vt::gguf::Writer w;
  const auto pieces = gigaam_pieces(spec);
  write_keys(spec, pieces, w);
  const TensorOverrides o = spec.overrides();
  add_frontend_tensors(spec, o, w);
  auto r = add_catalogue(w, o, catalogue(spec, static_cast<int64_t>(pieces.size())), spec.weight_type, spec.conv_type,
                         spec.seed, spec.scale, [&](const Entry& t, std::vector<float>& v, uint32_t seed) {
                           v = spec.scripted ? scripted_values(spec, pieces, t, v.size(), seed)
                                             : random_values(spec, t, v.size(), seed);
                         });
  if (!r) return r;
  return w.write_file(path);
}

}  // namespace transcribe::fixtures
