// The heads on the host: greedy CTC over per-frame log-probabilities, and greedy RNN-T with an
// LSTM prediction step and a ReLU joint, at most a set number of symbols per encoder frame.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "debug_dump.h"
#include "gigaam.h"
#include "log.h"
#include "tensor/log.h"

namespace transcribe::gigaam {
namespace {

constexpr int32_t kFrameMs = 40;
constexpr int32_t kMaxSymbolsPerFrame = 10;

// The index of the largest value, the lowest on ties.
int32_t best_class(const float* v, int32_t n) {
  int32_t best = 0;
  for (int32_t k = 1; k < n; ++k)
    if (v[k] > v[best]) best = k;
  return best;
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// y = b + W·x for W of `rows` rows of `cols`.
void affine(const float* W, const float* b, const float* x, int32_t rows, int32_t cols, float* y) {
  for (int32_t r = 0; r < rows; ++r) {
    const float* wr = W + static_cast<size_t>(r) * static_cast<size_t>(cols);
    float s = b[r];
    for (int32_t j = 0; j < cols; ++j) s += wr[j] * x[j];
    y[r] = s;
  }
}

void dump_rows(const char* name, const std::vector<float>& v, int32_t rows, int32_t cols, const char* stage) {
  if (!debug_dump_enabled()) return;
  const int64_t shape[2] = {rows, cols};
  dump_host_f32(name, v.data(), static_cast<int64_t>(v.size()), shape, 2, stage);
}

}  // namespace

transcribe_status decode_ctc_greedy(const GigaamHostDecoder& host, const GigaamHparams& hp, const float* frames,
                                    int32_t T, std::vector<int32_t>& ids, std::vector<int32_t>& at) {
  ids.clear();
  at.clear();
  const int32_t D = hp.d_model, nc = hp.head_classes;
  if (frames == nullptr || T < 1 || D < 1 || nc < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (host.ctc_w.size() != static_cast<size_t>(D) * static_cast<size_t>(nc) || host.ctc_b.size() != static_cast<size_t>(nc)) {
    log(TRANSCRIBE_LOG_ERROR,
        "gigaam decoder (ctc): host head shape mismatch (ctc_w=%zu expected=%d, ctc_b=%zu expected=%d)",
        host.ctc_w.size(), D * nc, host.ctc_b.size(), nc);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  std::vector<float> z(static_cast<size_t>(T) * static_cast<size_t>(nc));
  for (int32_t t = 0; t < T; ++t)
    affine(host.ctc_w.data(), host.ctc_b.data(), frames + static_cast<size_t>(t) * static_cast<size_t>(D), nc, D,
           z.data() + static_cast<size_t>(t) * static_cast<size_t>(nc));
  dump_rows("ctc.logits.raw", z, T, nc, "decoder.ctc.logits_raw");
  for (int32_t t = 0; t < T; ++t) {
    float* row = z.data() + static_cast<size_t>(t) * static_cast<size_t>(nc);
    const float m = row[best_class(row, nc)];
    double s = 0.0;
    for (int32_t c = 0; c < nc; ++c) s += std::exp(static_cast<double>(row[c] - m));
    const float shift = m + static_cast<float>(std::log(s));
    for (int32_t c = 0; c < nc; ++c) row[c] -= shift;
  }
  dump_rows("ctc.log_probs", z, T, nc, "decoder.ctc.log_probs");
  int32_t prev = -1;
  for (int32_t t = 0; t < T; ++t) {
    const int32_t k = best_class(z.data() + static_cast<size_t>(t) * static_cast<size_t>(nc), nc);
    if (k != prev && k != nc - 1) {
      ids.push_back(k);
      at.push_back(t);
    }
    prev = k;
  }
  return TRANSCRIBE_OK;
}

transcribe_status decode_rnnt_greedy(const GigaamHostDecoder& host, const GigaamHparams& hp, const float* frames,
                                     int32_t T, int32_t max_symbols, std::vector<int32_t>& ids,
                                     std::vector<int32_t>& at) {
  ids.clear();
  at.clear();
  const int32_t D = hp.d_model, H = hp.pred_hidden, J = hp.joint_hidden, nc = hp.joint_classes;
  if (frames == nullptr || T < 1 || host.wx.empty()) return TRANSCRIBE_OK;
  const size_t uH = static_cast<size_t>(H), uJ = static_cast<size_t>(J);
  // The encoder side of the joint for every frame at once.
  std::vector<float> P(static_cast<size_t>(T) * uJ);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, J, D, 1.0f, frames, D, host.enc_w.data(), D, 0.0f, P.data(),
              J);
  for (int32_t t = 0; t < T; ++t)
    for (size_t j = 0; j < uJ; ++j) P[static_cast<size_t>(t) * uJ + j] += host.enc_b[j];
  std::vector<float> h(uH, 0.0f), c(uH, 0.0f), h2(uH), c2(uH), input(uH, 0.0f), gates(4 * uH), q(uJ),
      z(uJ), logits(static_cast<size_t>(nc));
  const auto predict = [&] {
    affine(host.wx[0].data(), host.lstm_b[0].data(), input.data(), 4 * H, H, gates.data());
    for (int32_t r = 0; r < 4 * H; ++r) {
      const float* wr = host.wh[0].data() + static_cast<size_t>(r) * uH;
      float s = 0.0f;
      for (size_t j = 0; j < uH; ++j) s += wr[j] * h[j];
      gates[static_cast<size_t>(r)] += s;
    }
    for (size_t i = 0; i < uH; ++i) {
      const float ig = sigmoid(gates[i]), fg = sigmoid(gates[uH + i]), u = std::tanh(gates[2 * uH + i]),
                  og = sigmoid(gates[3 * uH + i]);
      c2[i] = fg * c[i] + ig * u;
      h2[i] = og * std::tanh(c2[i]);
    }
    affine(host.pred_w.data(), host.pred_b.data(), h2.data(), J, H, q.data());
  };
  bool need = true;
  for (int32_t t = 0; t < T; ++t) {
    int32_t symbols = 0;
    for (;;) {
      if (need) predict();
      const float* p = P.data() + static_cast<size_t>(t) * uJ;
      for (size_t j = 0; j < uJ; ++j) z[j] = std::max(p[j] + q[j], 0.0f);
      affine(host.out_w.data(), host.out_b.data(), z.data(), nc, J, logits.data());
      const int32_t k = best_class(logits.data(), nc);
      if (k == nc - 1) {
        need = false;
        break;
      }
      ids.push_back(k);
      at.push_back(t);
      h = h2;
      c = c2;
      const float* e = host.embed.data() + static_cast<size_t>(k) * uH;
      std::copy(e, e + H, input.begin());
      need = true;
      if (max_symbols > 0 && ++symbols >= max_symbols) break;
    }
  }
  return TRANSCRIBE_OK;
}

void store_result(GigaamSession& s, const Tokenizer& tok, const std::vector<int32_t>& ids,
                  const std::vector<int32_t>& at) {
  store_frame_tokens(s, tok, ids, at, kFrameMs);
}

transcribe_status decode_encoded(GigaamSession& s, const GigaamModel& m, const float* frames, int32_t T, int32_t D,
                                 int32_t index) {
  const int64_t start = vt::time_us();
  if (debug_dump_enabled()) {
    const std::string name = index < 0 ? "dec.enc_out" : "dec.enc_out.b" + std::to_string(index);
    const int64_t shape[2] = {T, D};
    dump_host_f32(name.c_str(), frames, static_cast<int64_t>(T) * D, shape, 2, "decoder.enc_out");
  }
  std::vector<int32_t> ids, at;
  const transcribe_status st = m.hparams.head == HeadKind::Ctc
                                   ? decode_ctc_greedy(m.host, m.hparams, frames, T, ids, at)
                                   : decode_rnnt_greedy(m.host, m.hparams, frames, T, kMaxSymbolsPerFrame, ids, at);
  if (st != TRANSCRIBE_OK) return st;
  s.decode_us = vt::time_us() - start;
  store_result(s, m.tokenizer_, ids, at);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::gigaam
