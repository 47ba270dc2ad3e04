// The parakeet decoder state built at load, and the per-call prediction and joint graphs with
// their single steps, shared by the offline and streaming transducer decoders.
#include "decoder.h"

#include <cmath>
#include <cstring>

#include "backend.h"
#include "debug_dump.h"
#include "hparams.h"
#include "log.h"
#include "tensor/ops.h"
#include "tensor/quant.h"
#include "tensors.h"
#include "threads.h"

namespace transcribe::parakeet {
namespace {

bool upload(vt::Tensor* t, const std::vector<float>& v) {
  return v.size() == static_cast<size_t>(vt::nelements(t)) &&
         vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(float));
}

transcribe_status init_ctc(const ParakeetHParams& hp, const ParakeetTensors& t, ParakeetDecoder& dec) {
  CtcHead& h = dec.ctc;
  h.n_classes = hp.ctc_outputs;
  h.blank = h.n_classes - 1;
  h.d_enc = hp.d_model;
  if (!read_tensor_to_f32(t.ctc_w, h.weight) || !read_tensor_to_f32(t.ctc_b, h.bias)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t want = static_cast<size_t>(h.n_classes) * static_cast<size_t>(h.d_enc);
  if (h.weight.size() != want) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: head.ctc.weight size %zu != n_classes*d_enc %zu", h.weight.size(), want);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (h.bias.size() != static_cast<size_t>(h.n_classes)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: head.ctc.bias size %zu != n_classes %d", h.bias.size(), h.n_classes);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  dec.durations.clear();
  dec.max_symbols = 0;
  dec.blank_id = h.blank;
  return TRANSCRIBE_OK;
}

struct HostLayer {
  std::vector<float> wx, wh, bias;
};

bool build_pred_weights(ParakeetDecoder& dec, const std::vector<HostLayer>& host) {
  const int64_t H = dec.pred_hidden;
  dec.pred_backend = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  if (dec.pred_backend == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: ggml CPU backend init failed (pred)");
    return false;
  }
  dec.pred_ctx = vt::init({(3 * host.size() + 1) * vt::tensor_overhead(), nullptr, true});
  if (dec.pred_ctx == nullptr) return false;
  dec.layers.assign(host.size(), {});
  for (auto& L : dec.layers) {
    L.Wx = vt::new_tensor_2d(dec.pred_ctx, vt::Type::F32, H, 4 * H);
    L.Wh = vt::new_tensor_2d(dec.pred_ctx, vt::Type::F32, H, 4 * H);
    L.bias = vt::new_tensor_1d(dec.pred_ctx, vt::Type::F32, 4 * H);
    if (!L.Wx || !L.Wh || !L.bias) return false;
  }
  dec.pred_buffer = vt::backend_alloc_ctx_tensors(dec.pred_ctx, dec.pred_backend);
  if (dec.pred_buffer == nullptr) return false;
  for (size_t l = 0; l < host.size(); ++l)
    if (!upload(dec.layers[l].Wx, host[l].wx) || !upload(dec.layers[l].Wh, host[l].wh) ||
        !upload(dec.layers[l].bias, host[l].bias))
      return false;
  dec.pred_ready = true;
  return true;
}

struct HostJoint {
  std::vector<float> enc_w, enc_b, pred_w, pred_b, out_w, out_b;
};

bool build_joint_weights(JointNet& j, const HostJoint& h) {
  j.backend = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  if (j.backend == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: ggml CPU backend init failed");
    return false;
  }
  j.ctx = vt::init({8 * vt::tensor_overhead(), nullptr, true});
  if (j.ctx == nullptr) return false;
  j.enc_w = vt::new_tensor_2d(j.ctx, vt::Type::F32, j.d_enc, j.joint_hidden);
  j.enc_b = vt::new_tensor_1d(j.ctx, vt::Type::F32, j.joint_hidden);
  j.pred_w = vt::new_tensor_2d(j.ctx, vt::Type::F32, j.pred_hidden, j.joint_hidden);
  j.pred_b = vt::new_tensor_1d(j.ctx, vt::Type::F32, j.joint_hidden);
  j.out_w = vt::new_tensor_2d(j.ctx, vt::Type::F32, j.joint_hidden, j.joint_n);
  j.out_b = vt::new_tensor_1d(j.ctx, vt::Type::F32, j.joint_n);
  if (!j.enc_w || !j.enc_b || !j.pred_w || !j.pred_b || !j.out_w || !j.out_b) return false;
  j.buffer = vt::backend_alloc_ctx_tensors(j.ctx, j.backend);
  if (j.buffer == nullptr) return false;
  if (!upload(j.enc_w, h.enc_w) || !upload(j.enc_b, h.enc_b) || !upload(j.pred_w, h.pred_w) ||
      !upload(j.pred_b, h.pred_b) || !upload(j.out_w, h.out_w) || !upload(j.out_b, h.out_b))
    return false;
  j.joint_ready = true;
  return true;
}

std::shared_ptr<const RescoreDecoderWeights> rescore_copy(const ParakeetDecoder& dec, const std::vector<HostLayer>& host,
                                                          const HostJoint& j) {
  auto w = std::make_shared<RescoreDecoderWeights>();
  w->H = dec.pred_hidden;
  w->L = static_cast<int32_t>(host.size());
  w->E = dec.joint.joint_hidden;
  w->V = dec.joint.joint_n;
  w->pred_vocab = dec.pred_vocab;
  w->blank = dec.pred_vocab - 1;
  w->embed = dec.embedding;
  for (const HostLayer& l : host) {
    w->wx.push_back(l.wx);
    w->wh.push_back(l.wh);
    w->bias.push_back(l.bias);
  }
  w->joint_pred_w = j.pred_w;
  w->joint_pred_b = j.pred_b;
  w->joint_out_w = j.out_w;
  w->joint_out_b = j.out_b;
  w->joint_enc_bias = j.enc_b;
  w->activation = dec.joint.activation;
  return w;
}

}  // namespace

ParakeetDecoder::~ParakeetDecoder() {
  free_context_and_buffer(pred_ctx, pred_buffer);
  safe_backend_free(pred_backend);
  free_context_and_buffer(joint.ctx, joint.buffer);
  safe_backend_free(joint.backend);
}

DecodeGraphs::~DecodeGraphs() {
  free_context_and_buffer(joint_ctx, joint_buf);
  free_context_and_buffer(pred_ctx, pred_buf);
  safe_backend_free(backend);
}

bool read_tensor_to_f32(const vt::Tensor* t, std::vector<float>& out) {
  if (t == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: read_tensor_to_f32: null tensor");
    return false;
  }
  const size_t bytes = vt::nbytes(t);
  const int64_t n = vt::nelements(t);
  if (bytes == 0) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: tensor \"%s\" has 0 bytes", vt::get_name(t));
    return false;
  }
  if (n < 1) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: tensor \"%s\" has nelem=%lld", vt::get_name(t),
        static_cast<long long>(n));
    return false;
  }
  out.resize(static_cast<size_t>(n));
  if (t->type == vt::Type::F32) {
    if (bytes != out.size() * sizeof(float)) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: tensor \"%s\" f32 nbytes %zu != nelem*sizeof(float) %zu",
          vt::get_name(t), bytes, out.size() * sizeof(float));
      return false;
    }
    return vt::backend_tensor_get(t, out.data(), 0, bytes);
  }
  const vt::TypeConversions* traits = vt::get_type_traits(t->type);
  if (traits == nullptr || traits->to_float == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: tensor \"%s\" type %s has no to_float", vt::get_name(t),
        std::string(vt::type_name(t->type)).c_str());
    return false;
  }
  std::vector<uint8_t> raw(bytes);
  if (!vt::backend_tensor_get(t, raw.data(), 0, bytes)) return false;
  traits->to_float(raw.data(), out.data(), n);
  return true;
}

transcribe_status decoder_init(const ParakeetHParams& hp, const ParakeetTensors& t, ParakeetDecoder& dec) {
  dec.kind = static_cast<int32_t>(hp.head_kind);
  if (hp.head_kind == ParakeetHeadKind::Ctc) return init_ctc(hp, t, dec);

  const int32_t H = hp.pred_hidden, V = hp.pred_vocab;
  dec.pred_hidden = H;
  dec.pred_vocab = V;
  if (!read_tensor_to_f32(t.pred_embed, dec.embedding)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t emb = static_cast<size_t>(V) * static_cast<size_t>(H);
  if (dec.embedding.size() != emb) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: pred.embed.weight size %zu != pred_vocab*pred_hidden %zu",
        dec.embedding.size(), emb);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<HostLayer> host(t.lstm.size());
  const size_t gate = 4 * static_cast<size_t>(H);
  for (size_t l = 0; l < t.lstm.size(); ++l) {
    if (!read_tensor_to_f32(t.lstm[l].Wx, host[l].wx) || !read_tensor_to_f32(t.lstm[l].Wh, host[l].wh) ||
        !read_tensor_to_f32(t.lstm[l].bias, host[l].bias))
      return TRANSCRIBE_ERR_GGUF_LOAD;
    if (host[l].wx.size() != gate * H || host[l].wh.size() != gate * H) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: pred.lstm.%zu Wx/Wh wrong size", l);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (host[l].bias.size() != gate) {
      log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: pred.lstm.%zu bias wrong size", l);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  if (host.empty() || H <= 0 || !build_pred_weights(dec, host)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: predictor ggml weight build failed");
    return TRANSCRIBE_ERR_BACKEND;
  }

  JointNet& j = dec.joint;
  j.d_enc = hp.d_model;
  j.pred_hidden = H;
  j.joint_hidden = hp.joint_hidden;
  j.joint_n = V + hp.joint_extra_outputs;
  j.activation = hp.joint_activation;
  HostJoint hj;
  if (!read_tensor_to_f32(t.joint_enc_w, hj.enc_w) || !read_tensor_to_f32(t.joint_enc_b, hj.enc_b) ||
      !read_tensor_to_f32(t.joint_pred_w, hj.pred_w) || !read_tensor_to_f32(t.joint_pred_b, hj.pred_b) ||
      !read_tensor_to_f32(t.joint_out_b, hj.out_b))
    return TRANSCRIBE_ERR_GGUF_LOAD;
  if (t.joint_out_w == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: joint out_w missing");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (t.joint_out_w->ne[0] != j.joint_hidden || t.joint_out_w->ne[1] != j.joint_n) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: out_w ne [%d,%d] != [joint_h=%d, joint_n=%d]",
        static_cast<int>(t.joint_out_w->ne[0]), static_cast<int>(t.joint_out_w->ne[1]), j.joint_hidden, j.joint_n);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (!read_tensor_to_f32(t.joint_out_w, hj.out_w) || !build_joint_weights(j, hj)) {
    log(TRANSCRIBE_LOG_ERROR, "parakeet decoder: joint ggml weight build failed");
    return TRANSCRIBE_ERR_BACKEND;
  }
  if (hp.head_kind == ParakeetHeadKind::Rnnt) dec.rescore_weights = rescore_copy(dec, host, hj);
  dec.durations = hp.tdt_durations;
  dec.max_symbols = hp.max_symbols;
  dec.blank_id = V - 1;
  return TRANSCRIBE_OK;
}

void reset_pred_state(PredState& s, int32_t layers, int32_t H) {
  s.h.assign(static_cast<size_t>(std::max(layers, 0)), std::vector<float>(static_cast<size_t>(std::max(H, 0)), 0.0f));
  s.c = s.h;
}

int32_t decoder_threads(int32_t n_threads) { return cap_threads(n_threads < 1 ? resolve_threads(8) : n_threads); }

bool build_decode_graphs(const ParakeetDecoder& dec, int32_t n_threads, DecodeGraphs& g) {
  const int64_t H = dec.pred_hidden;
  const size_t layers = dec.layers.size();
  if (!dec.pred_ready || H <= 0 || layers == 0) return false;
  g.backend = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  if (g.backend == nullptr) return false;
  g.n_threads = n_threads;
  vt::backend_set_n_threads(g.backend, n_threads);

  g.pred_ctx = vt::init({vt::graph_overhead() + (32 * layers + 16) * vt::tensor_overhead(), nullptr, true});
  if (g.pred_ctx == nullptr) return false;
  vt::Context* c = g.pred_ctx;
  g.x = vt::new_tensor_1d(c, vt::Type::F32, H);
  vt::set_input(g.x);
  vt::Tensor* input = g.x;
  for (size_t l = 0; l < layers; ++l) {
    const PredLayer& L = dec.layers[l];
    vt::Tensor* h_in = vt::new_tensor_1d(c, vt::Type::F32, H);
    vt::Tensor* c_in = vt::new_tensor_1d(c, vt::Type::F32, H);
    vt::set_input(h_in);
    vt::set_input(c_in);
    vt::Tensor* gates = vt::add(c, vt::add(c, vt::mul_mat(c, L.Wx, input), vt::mul_mat(c, L.Wh, h_in)), L.bias);
    const auto part = [&](int k) { return vt::view_1d(c, gates, H, static_cast<size_t>(k * H) * sizeof(float)); };
    vt::Tensor* i = vt::sigmoid(c, part(0));
    vt::Tensor* f = vt::sigmoid(c, part(1));
    vt::Tensor* gg = vt::tanh(c, part(2));
    vt::Tensor* o = vt::sigmoid(c, part(3));
    vt::Tensor* c_out = vt::add(c, vt::mul(c, f, c_in), vt::mul(c, i, gg));
    vt::Tensor* h_out = vt::mul(c, o, vt::tanh(c, c_out));
    vt::set_output(c_out);
    vt::set_output(h_out);
    g.h_in.push_back(h_in);
    g.c_in.push_back(c_in);
    g.h_out.push_back(h_out);
    g.c_out.push_back(c_out);
    input = h_out;
  }
  g.pred_buf = vt::backend_alloc_ctx_tensors(c, g.backend);
  if (g.pred_buf == nullptr) return false;
  g.pred_graph = vt::new_graph(c);
  if (g.pred_graph == nullptr) return false;
  for (size_t l = 0; l < layers; ++l) {
    vt::build_forward_expand(g.pred_graph, g.h_out[l]);
    vt::build_forward_expand(g.pred_graph, g.c_out[l]);
  }
  g.pred_ready = !vt::graph_failed(g.pred_graph);

  const JointNet& j = dec.joint;
  if (!j.joint_ready) return false;
  g.joint_ctx = vt::init({vt::graph_overhead() + 16 * vt::tensor_overhead(), nullptr, true});
  if (g.joint_ctx == nullptr) return false;
  c = g.joint_ctx;
  g.pred_in = vt::new_tensor_1d(c, vt::Type::F32, j.pred_hidden);
  g.enc_in = vt::new_tensor_1d(c, vt::Type::F32, j.joint_hidden);
  vt::set_input(g.pred_in);
  vt::set_input(g.enc_in);
  vt::Tensor* h = vt::add(c, g.enc_in, vt::add(c, vt::mul_mat(c, j.pred_w, g.pred_in), j.pred_b));
  if (j.activation == "relu") h = vt::relu(c, h);
  else if (j.activation == "sigmoid") h = vt::sigmoid(c, h);
  else h = vt::tanh(c, h);
  g.logits = vt::add(c, vt::mul_mat(c, j.out_w, h), j.out_b);
  vt::set_output(g.logits);
  g.joint_buf = vt::backend_alloc_ctx_tensors(c, g.backend);
  if (g.joint_buf == nullptr) return false;
  g.joint_graph = vt::new_graph(c);
  if (g.joint_graph == nullptr) return false;
  vt::build_forward_expand(g.joint_graph, g.logits);
  g.joint_ready = !vt::graph_failed(g.joint_graph);
  return g.pred_ready && g.joint_ready;
}

bool compute_enc_proj(const ParakeetDecoder& dec, DecodeGraphs& g, const float* frames, int32_t T, int32_t d,
                      std::vector<float>& out) {
  const JointNet& j = dec.joint;
  vt::Context* c = vt::init({vt::graph_overhead() + 6 * vt::tensor_overhead(), nullptr, true});
  if (c == nullptr) return false;
  vt::Buffer* buf = nullptr;
  bool ok = false;
  vt::Tensor* in = vt::new_tensor_2d(c, vt::Type::F32, d, T);
  vt::set_input(in);
  vt::Tensor* y = vt::add(c, vt::mul_mat(c, j.enc_w, in), j.enc_b);
  vt::set_output(y);
  vt::Graph* graph = vt::new_graph(c);
  if (graph) vt::build_forward_expand(graph, y);
  buf = vt::backend_alloc_ctx_tensors(c, g.backend);
  // The projection of all frames is one product worth sharing; the per-token steps after it are
  // too small to split, so they run on the calling thread alone.
  vt::backend_set_n_threads(g.backend, g.n_threads);
  const bool computed = buf && graph && !vt::graph_failed(graph) &&
                        vt::backend_tensor_set(in, frames, 0, static_cast<size_t>(T) * d * sizeof(float)) &&
                        vt::backend_graph_compute(g.backend, graph) == vt::Status::Success;
  vt::backend_set_n_threads(g.backend, 1);
  if (computed) {
    out.resize(static_cast<size_t>(T) * static_cast<size_t>(j.joint_hidden));
    ok = vt::backend_tensor_get(y, out.data(), 0, out.size() * sizeof(float));
  }
  free_context_and_buffer(c, buf);
  return ok;
}

bool pred_step(const ParakeetDecoder& dec, DecodeGraphs& g, int32_t token, const PredState& committed,
               PredState& candidate) {
  const size_t H = static_cast<size_t>(dec.pred_hidden), bytes = H * sizeof(float);
  static thread_local std::vector<float> zeros;
  zeros.assign(H, 0.0f);
  const float* x = token >= 0 && token < dec.pred_vocab ? dec.embedding.data() + static_cast<size_t>(token) * H
                                                        : zeros.data();
  if (!vt::backend_tensor_set(g.x, x, 0, bytes)) return false;
  for (size_t l = 0; l < g.h_in.size(); ++l)
    if (!vt::backend_tensor_set(g.h_in[l], committed.h[l].data(), 0, bytes) ||
        !vt::backend_tensor_set(g.c_in[l], committed.c[l].data(), 0, bytes))
      return false;
  if (vt::backend_graph_compute(g.backend, g.pred_graph) != vt::Status::Success) return false;
  candidate.h.resize(g.h_out.size());
  candidate.c.resize(g.c_out.size());
  for (size_t l = 0; l < g.h_out.size(); ++l) {
    candidate.h[l].resize(H);
    candidate.c[l].resize(H);
    if (!vt::backend_tensor_get(g.h_out[l], candidate.h[l].data(), 0, bytes) ||
        !vt::backend_tensor_get(g.c_out[l], candidate.c[l].data(), 0, bytes))
      return false;
  }
  return true;
}

bool joint_step(DecodeGraphs& g, const float* pred_out, const float* enc_row, std::vector<float>& logits) {
  if (!vt::backend_tensor_set(g.pred_in, pred_out, 0, vt::nbytes(g.pred_in)) ||
      !vt::backend_tensor_set(g.enc_in, enc_row, 0, vt::nbytes(g.enc_in)) ||
      vt::backend_graph_compute(g.backend, g.joint_graph) != vt::Status::Success)
    return false;
  logits.resize(static_cast<size_t>(vt::nelements(g.logits)));
  if (!vt::backend_tensor_get(g.logits, logits.data(), 0, logits.size() * sizeof(float))) return false;
  if (debug_dump_enabled()) {
    float m = logits[0];
    for (float v : logits) m = std::max(m, v);
    double sum = 0.0;
    for (float v : logits) sum += std::exp(static_cast<double>(v - m));
    const float lse = m + static_cast<float>(std::log(sum));
    for (float& v : logits) v -= lse;
  }
  return true;
}

float entropy_confidence(const float* l, int32_t V) {
  if (V < 1) return 1.0f;
  float m = l[0];
  for (int32_t k = 1; k < V; ++k) m = std::max(m, l[k]);
  static thread_local std::vector<float> p;
  p.resize(static_cast<size_t>(V));
  double S = 0.0;
  for (int32_t k = 0; k < V; ++k) S += (p[static_cast<size_t>(k)] = std::exp(l[k] - m));
  const float inv = static_cast<float>(1.0 / S);
  double E = 0.0;
  for (int32_t k = 0; k < V; ++k) {
    const float q = p[static_cast<size_t>(k)] * inv;
    E += -static_cast<double>(q) * std::log(static_cast<double>(q) + 1e-10);
  }
  const double lnV = std::log(static_cast<double>(V));
  return lnV <= 0.0 ? 1.0f : static_cast<float>(1.0 - E / lnV);
}

}  // namespace transcribe::parakeet
