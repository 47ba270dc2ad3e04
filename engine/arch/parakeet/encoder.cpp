// The parakeet encoder graph builders and the fillers of their inputs.
#include "encoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/backend.h"
#include "tensor/ops.h"

namespace transcribe::parakeet {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr size_t kGraphNodes = 8192;

ConvPathFlags conv_switches(const ParakeetHParams& hp, const char* backend_name) {
  const char* name = backend_name ? backend_name : "";
  ConvPathFlags f;
  f.direct_pointwise = use_direct_pw_conv(name);
  f.direct_depthwise = env_switch("TRANSCRIBE_CONV_DIRECT_DW", "TRANSCRIBE_CONV_NO_DIRECT_DW", true);
  f.pre_encode_direct_depthwise = env_switch("TRANSCRIBE_CONV_DIRECT_DW", "TRANSCRIBE_CONV_NO_DIRECT_DW",
                                             std::strstr(name, "Metal") == nullptr && std::strstr(name, "metal") == nullptr);
  f.causal_downsampling = hp.att_context_style == AttContextStyle::ChunkedLimited;
  return f;
}

ConformerBlockOptions layer_options(const ParakeetHParams& hp, const ConvPathFlags& flags, int32_t flash_kv_type) {
  ConformerBlockOptions o;
  o.d_model = hp.d_model;
  o.n_heads = hp.n_heads;
  o.conv_kernel = hp.conv_kernel;
  o.flash_kv_type = flash_kv_type;
  bool enc_flash = true, dec_flash = true;
  read_flash_attn_env(&enc_flash, &dec_flash);
  o.use_flash = enc_flash;
  o.conv = flags;
  o.att_context_left = hp.att_context_left;
  o.att_context_right = hp.att_context_right;
  o.conv_context_left = hp.conv_context_left;
  o.conv_context_right = hp.conv_context_right;
  o.conv_norm_is_layer_norm = hp.conv_norm_type == ConvNormType::LayerNorm;
  return o;
}

vt::Tensor* input(vt::Context* ctx, vt::Tensor* t, const char* name) {
  if (t == nullptr) return nullptr;
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

struct Tap {
  ParakeetEncoderGraph* g;
  static void fn(void* user, const char* stage, vt::Tensor* t) {
    static const char* kTags[] = {"after_ff1", "after_attn", "after_conv", "after_ff2", "out"};
    auto* self = static_cast<Tap*>(user);
    for (int i = 0; i < 5; ++i)
      if (std::strcmp(stage, kTags[i]) == 0) {
        char name[64];
        std::snprintf(name, sizeof name, "enc.block.0.%s", stage);
        vt::set_name(t, name);
        self->g->layer0_taps[i] = debug_dump_tag(t);
      }
  }
};

// Pre-encode stage: the mel input through subsampling and x-scaling.
vt::Tensor* pre_encode(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp, vt::Tensor* mel,
                       const ConvPathFlags& flags, const char* prefix, const char* family, PreEncodeMasks* masks,
                       bool name_scaled, ParakeetEncoderGraph& g) {
  vt::Tensor* x = conformer_pre_encode(ctx, t.pre, mel, flags, prefix, family, masks);
  if (x == nullptr) return nullptr;
  g.pre_encode_out = x;
  if (hp.xscaling) {
    x = vt::scale(ctx, x, std::sqrt(static_cast<float>(hp.d_model)));
    if (name_scaled) vt::set_name(x, "enc.pre_encode.xscaled");
  }
  return x;
}

// The layers over `x`; records outputs in `g`. Null on a shape error.
vt::Tensor* layers(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp, vt::Tensor* x,
                   vt::Tensor* pos, ConformerBlockOptions o, ParakeetStreamCacheIO* io, bool kv_form,
                   ParakeetEncoderGraph& g) {
  Tap tap{&g};
  const BlockTap block_tap{&Tap::fn, &tap};
  const int n = hp.n_layers;
  for (int i = 0; i < n; ++i) {
    if (io) {
      const size_t u = static_cast<size_t>(i);
      o.channel_in = io->channel_in[u];
      o.time_in = io->time_in[u];
      o.time_out = io->time_out[u];
      o.k_in = kv_form ? io->k_in[u] : nullptr;
      o.v_in = kv_form ? io->v_in[u] : nullptr;
      o.k_out = kv_form ? io->k_out[u] : nullptr;
      o.v_out = kv_form ? io->v_out[u] : nullptr;
      o.channel_out = kv_form ? nullptr : io->channel_out[u];
      o.pos_proj = pos == nullptr ? io->pos_proj_memo[u] : nullptr;
    }
    x = conformer_block(ctx, x, pos, t.layers[static_cast<size_t>(i)].w, o, i == 0 && io == nullptr ? &block_tap : nullptr);
    if (x == nullptr) return nullptr;
    g.layer_outputs.push_back(x);
    if (i >= 1 && i == n / 2) {
      g.mid_out = io ? x : debug_dump_tag(x);
      g.mid_layer = i;
    }
    if (i >= 1 && i == n - 1) {
      g.last_out = io ? x : debug_dump_tag(x);
      g.last_layer = i;
    }
  }
  vt::set_name(x, "enc.final");
  g.enc_final = debug_dump_tag(x);
  return x;
}

// Prompt network, output and graph; false when the graph cannot be made.
bool finish(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp, int64_t T, int64_t B,
            const char* who, ParakeetEncoderGraph& g) {
  if (hp.has_prompt) {
    vt::set_output(g.enc_final);
    g.prompt_one_hot_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, hp.num_prompts, T, B, 1), "prompt.one_hot.in");
    if (g.prompt_one_hot_in == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: failed to allocate prompt.one_hot.in tensor", who);
      return false;
    }
    vt::Tensor* one_hot = vt::reshape_3d(ctx, g.prompt_one_hot_in, hp.num_prompts, T, B);
    vt::Tensor* y = vt::concat(ctx, g.enc_final, one_hot, 0);
    y = vt::relu(ctx, vt::add(ctx, vt::mul_mat(ctx, t.prompt_w0, y), t.prompt_b0));
    y = vt::add(ctx, vt::mul_mat(ctx, t.prompt_w2, y), t.prompt_b2);
    vt::set_name(y, "enc.prompted");
    g.enc_prompted = debug_dump_tag(y);
  }
  g.enc_out = g.enc_prompted ? g.enc_prompted : g.enc_final;
  vt::set_output(g.enc_out);
  if (g.graph == nullptr) g.graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: ggml_new_graph_custom failed");
    return false;
  }
  vt::build_forward_expand(g.graph, g.enc_out);
  if (hp.has_prompt) vt::build_forward_expand(g.graph, g.enc_final);
  return true;
}

}  // namespace

ParakeetEncoderGraph build_encoder_graph(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp,
                                         int32_t n_mel_frames, int32_t flash_kv_type, const char* backend_name,
                                         const BufferedWindowInfo* window, int32_t batch, bool needs_masks) {
  ParakeetEncoderGraph g;
  if (ctx == nullptr || n_mel_frames < 1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: invalid arg (ctx=%p, n_mel_frames=%d)", static_cast<void*>(ctx),
        n_mel_frames);
    return {};
  }
  if (hp.subsampling_factor != 8) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: unsupported subsampling_factor=%d (only 8 implemented)",
        hp.subsampling_factor);
    return {};
  }
  if (hp.num_mels < 1 || hp.num_mels % 8 != 0) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: n_mels=%d not divisible by subsampling_factor=%d", hp.num_mels, 8);
    return {};
  }
  const int64_t B = std::max(batch, 1);
  const ConvPathFlags flags = conv_switches(hp, backend_name);
  g.mel_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, n_mel_frames, hp.num_mels, 1, B), "mel.in");
  if (g.mel_in == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: failed to allocate mel_in tensor");
    return {};
  }
  debug_dump_tag(g.mel_in);
  const bool batch_masks = B >= 2 && needs_masks;
  PreEncodeMasks masks;
  vt::Tensor* x = pre_encode(ctx, t, hp, g.mel_in, flags, "enc.pre_encode", "parakeet",
                             batch_masks && !flags.causal_downsampling ? &masks : nullptr, true, g);
  if (x == nullptr) return {};
  debug_dump_tag(g.pre_encode_out);
  g.stage_mask_in[0] = masks.s1;
  g.stage_mask_in[1] = masks.s2;
  g.stage_mask_in[2] = masks.s3;

  const int64_t T = x->ne[1];
  const bool chunked = hp.att_context_style == AttContextStyle::ChunkedLimited ||
                       (window != nullptr && hp.att_context_style == AttContextStyle::ChunkedLimitedWithRc);
  const bool unlimited = hp.att_context_left < 0 || hp.att_context_right < 0;
  const int64_t P = chunked || unlimited ? 2 * T - 1 : hp.att_context_left + hp.att_context_right + 1;
  g.pos_emb_in = input(ctx, vt::new_tensor_2d(ctx, vt::Type::F32, hp.d_model, P), "pos_emb.in");
  if (chunked) g.chunked_mask_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, T, T, 1, 1), "attn.chunked_mask.in");
  if (window != nullptr && window->valid >= 0 && window->valid < T)
    g.conv_pad_mask_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, T, 1, 1, 1), "conv.pad_mask.in");
  if (batch_masks) {
    g.attn_pad_mask_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, T, 1, 1, B), "attn.pad_mask.in");
    g.conv_pad_mask_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, T, 1, B, 1), "conv.pad_mask.batch.in");
  }
  ConformerBlockOptions o = layer_options(hp, flags, flash_kv_type);
  o.att_mask_mode = chunked ? 1 : 0;
  o.chunked_mask = g.chunked_mask_in;
  o.pad_mask = g.attn_pad_mask_in;
  o.conv_pad_mask = g.conv_pad_mask_in;
  if (layers(ctx, t, hp, x, g.pos_emb_in, o, nullptr, false, g) == nullptr) return {};
  if (!finish(ctx, t, hp, T, B, "parakeet encoder", g)) return {};
  return g;
}

ParakeetEncoderGraph build_stream_encoder_graph(vt::Context* ctx, const ParakeetTensors& t, const ParakeetHParams& hp,
                                                int32_t n_mel_chunk_frames, int32_t n_drop, ParakeetStreamCacheIO& io,
                                                int32_t flash_kv_type, const char* backend_name) {
  ParakeetEncoderGraph g;
  const size_t n = static_cast<size_t>(hp.n_layers);
  if (ctx == nullptr || n_mel_chunk_frames < 1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet streaming encoder: invalid arg (ctx=%p, n_mel_chunk_frames=%d)",
        static_cast<void*>(ctx), n_mel_chunk_frames);
    return {};
  }
  if (hp.subsampling_factor != 8) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet streaming encoder: unsupported subsampling_factor=%d (only 8 implemented)",
        hp.subsampling_factor);
    return {};
  }
  if (hp.att_context_style != AttContextStyle::ChunkedLimited) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet streaming encoder: requires att_context_style=ChunkedLimited");
    return {};
  }
  if (io.channel_in.size() != n || io.time_in.size() != n) {
    log(TRANSCRIBE_LOG_ERROR,
        "parakeet streaming encoder: cache_io.in vectors must be sized to n_layers=%d (got channel=%zu, time=%zu)",
        hp.n_layers, io.channel_in.size(), io.time_in.size());
    return {};
  }
  const ConvPathFlags flags = conv_switches(hp, backend_name);
  g.mel_in = input(ctx, vt::new_tensor_2d(ctx, vt::Type::F32, n_mel_chunk_frames, hp.num_mels), "stream.mel.in");
  vt::Tensor* x = pre_encode(ctx, t, hp, g.mel_in, flags, "stream.enc.pre_encode", "parakeet stream", nullptr, false, g);
  if (x == nullptr) return {};
  if (n_drop > 0) {
    if (n_drop >= x->ne[1]) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet streaming encoder: drop_extra=%d >= T_pre_enc=%lld", n_drop,
          static_cast<long long>(x->ne[1]));
      return {};
    }
    x = vt::cont(ctx, vt::view_3d(ctx, x, x->ne[0], x->ne[1] - n_drop, x->ne[2], x->nb[1], x->nb[2],
                                  static_cast<size_t>(n_drop) * x->nb[1]));
  }
  const int64_t c = x->ne[1], Tc = io.channel_in[0]->ne[1], Tk = Tc + c;
  const bool kv_form = !debug_dump_enabled() && io.k_in.size() == n && io.v_in.size() == n;
  const bool memo = io.pos_proj_len == c + Tk - 1 && io.pos_proj_memo.size() == n;
  if (!memo) g.pos_emb_in = input(ctx, vt::new_tensor_2d(ctx, vt::Type::F32, hp.d_model, c + Tk - 1), "stream.pos_emb.in");
  g.chunked_mask_in = input(ctx, vt::new_tensor_4d(ctx, vt::Type::F32, Tk, c, 1, 1), "stream.attn.chunked_mask.in");
  g.graph = vt::new_graph_custom(ctx, kGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet encoder: ggml_new_graph_custom failed");
    return {};
  }
  ConformerBlockOptions o = layer_options(hp, flags, flash_kv_type);
  o.att_context_left = o.att_context_right = -1;
  o.att_mask_mode = 1;
  o.chunked_mask = g.chunked_mask_in;
  o.graph = g.graph;
  const int64_t Kc = io.time_in[0]->ne[0];
  io.time_out.assign(n, nullptr);
  io.channel_out.assign(n, nullptr);
  io.k_out.assign(kv_form ? n : 0, nullptr);
  io.v_out.assign(kv_form ? n : 0, nullptr);
  char name[64];
  const auto out = [&](std::vector<vt::Tensor*>& list, size_t i, int64_t ne0, int64_t ne1, const char* fmt) {
    std::snprintf(name, sizeof name, fmt, static_cast<int>(i));
    list[i] = vt::new_tensor_2d(ctx, vt::Type::F32, ne0, ne1);
    if (list[i] == nullptr) return false;
    vt::set_name(list[i], name);
    vt::set_output(list[i]);
    return true;
  };
  for (size_t i = 0; i < n; ++i) {
    bool ok = out(io.time_out, i, Kc, hp.d_model, "stream.cache_tm_out.%d");
    if (kv_form)
      ok = ok && out(io.k_out, i, hp.d_model, Tc, "stream.cache_k_out.%d") &&
           out(io.v_out, i, hp.d_model, Tc, "stream.cache_v_out.%d");
    else
      ok = ok && out(io.channel_out, i, hp.d_model, Tc, "stream.cache_ch_out.%d");
    if (!ok) return {};
  }
  if (layers(ctx, t, hp, x, g.pos_emb_in, o, &io, kv_form, g) == nullptr) return {};
  if (!finish(ctx, t, hp, c, 1, "parakeet streaming encoder", g)) return {};
  return g;
}

void fill_position_rows(int32_t D, int32_t P, int32_t first, std::vector<float>& out) {
  out.assign(static_cast<size_t>(std::max(D, 0)) * static_cast<size_t>(std::max(P, 0)), 0.0f);
  if (D < 2) return;
  const int32_t half = D / 2;
  std::vector<float> inv(static_cast<size_t>(half));
  for (int32_t k = 0; k < half; ++k) inv[static_cast<size_t>(k)] = std::exp(2.0f * k * (-9.2103405f / D));
  for (int32_t i = 0; i < P; ++i) {
    const float r = static_cast<float>(first - i);
    float* row = out.data() + static_cast<size_t>(i) * static_cast<size_t>(D);
    for (int32_t k = 0; k < half; ++k) {
      row[2 * k] = std::sin(r * inv[static_cast<size_t>(k)]);
      row[2 * k + 1] = std::cos(r * inv[static_cast<size_t>(k)]);
    }
  }
}

void fill_relative_positions(const ParakeetHParams& hp, int32_t P, std::vector<float>& out) {
  const bool centred = hp.att_context_style == AttContextStyle::ChunkedLimited || hp.att_context_left < 0 ||
                       hp.att_context_right < 0;
  fill_position_rows(hp.d_model, P, centred ? (P - 1) / 2 : hp.att_context_left, out);
}

void fill_chunked_mask(const ParakeetHParams& hp, int32_t T, std::vector<float>& out) {
  out.assign(static_cast<size_t>(T) * static_cast<size_t>(T), kNegInf);
  const int32_t chunk = hp.att_context_right + 1;
  const int32_t Lc = hp.att_context_right >= 0 ? hp.att_context_left / chunk : 0;
  for (int32_t i = 0; i < T; ++i) {
    const int32_t e = hp.att_context_right >= 0 ? i / chunk : 0;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(e - Lc) * chunk), hi = static_cast<int64_t>(e + 1) * chunk;
    for (int32_t j = 0; j < T; ++j)
      if (j >= lo && j < hi) out[static_cast<size_t>(i) * static_cast<size_t>(T) + static_cast<size_t>(j)] = 0.0f;
  }
}

void fill_window_mask(std::vector<float>& out, int32_t T, int32_t left, int32_t chunk, int32_t right, int32_t valid) {
  out.assign(static_cast<size_t>(T) * static_cast<size_t>(T), kNegInf);
  if (chunk < 1) return;
  for (int32_t i = 0; i < std::min(T, valid); ++i) {
    const int32_t s = (i / chunk) * chunk;
    const int32_t hi = std::min(s + chunk - 1 + right, T - 1);
    for (int32_t j = std::max(0, s - left); j <= hi && j < valid; ++j)
      out[static_cast<size_t>(i) * static_cast<size_t>(T) + static_cast<size_t>(j)] = 0.0f;
  }
}

void set_stage_valid_mask(int32_t batch, const std::vector<int>& mel_frames, vt::Tensor* t, int stage) {
  if (t == nullptr || stage < 1 || stage > 3) return;
  const int64_t Ts = t->ne[1];
  const int div = 1 << stage;
  std::vector<float> v(static_cast<size_t>(Ts) * static_cast<size_t>(batch), 0.0f);
  for (int32_t b = 0; b < batch && b < static_cast<int32_t>(mel_frames.size()); ++b) {
    const int64_t valid = std::min<int64_t>((mel_frames[static_cast<size_t>(b)] - 1) / div + 1, Ts);
    for (int64_t i = 0; i < valid; ++i) v[static_cast<size_t>(b * Ts + i)] = 1.0f;
  }
  vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(float));
}

}  // namespace transcribe::parakeet
