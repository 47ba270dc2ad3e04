// The candidate rescoring scorer: a prefix tree over every candidate of a call, LSTM steps once
// per tree node level by level, the joint once per (group, frame, node) in chunks of 128 items,
// and a forward pass per candidate over the resulting blank and emission lattice.
#include <cblas.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "rescore.h"
#include "tensor/backend.h"
#include "tensor/ops.h"
#include "threads.h"

namespace transcribe {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr int kChunk = 128;

struct PrefixNode {
  int32_t parent = -1, token = -1, state = -1, level = 0, position = 0;
  std::vector<int32_t> children;
};

struct Lattice {
  int32_t first = 0, frames = 0;
  std::vector<int32_t> columns;          // node of each column
  std::map<int32_t, int32_t> column_of;  // node → column
  std::vector<std::vector<std::pair<int32_t, int32_t>>> links;  // per column: (child column, child token)
  std::vector<float> blank, emit;        // frames × columns
};

struct Item {
  int32_t group, t, column, node;
};

// Matrix products of one call: the platform BLAS, or (when "VIRETH_RESCORE_PORTABLE" is present)
// the tensor layer's CPU back end with its own thread pool.
class RescoreBackend {
 public:
  explicit RescoreBackend(int threads) : portable_(std::getenv("VIRETH_RESCORE_PORTABLE") != nullptr) {
    if (!portable_) return;
    cpu_ = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
    if (cpu_ == nullptr) return;
    vt::Registry* reg = vt::dev_backend_reg(vt::backend_get_device(cpu_));
    using SetThreads = void (*)(vt::Backend*, int);
    using PoolNew = vt::ThreadPool* (*)(const vt::ThreadPoolParams*);
    using SetPool = void (*)(vt::Backend*, vt::ThreadPool*);
    if (void* p = vt::reg_get_proc_address(reg, "backend_set_n_threads")) reinterpret_cast<SetThreads>(p)(cpu_, threads);
    void* pool_new = vt::reg_get_proc_address(reg, "threadpool_new");
    void* set_pool = vt::reg_get_proc_address(reg, "backend_cpu_set_threadpool");
    pool_free_ = vt::reg_get_proc_address(reg, "threadpool_free");
    if (pool_new && set_pool) {
      const vt::ThreadPoolParams params = vt::threadpool_params_default(threads);
      pool_ = reinterpret_cast<PoolNew>(pool_new)(&params);
      if (pool_) reinterpret_cast<SetPool>(set_pool)(cpu_, pool_);
    }
  }
  ~RescoreBackend() {
    if (cpu_) vt::backend_cpu_set_threadpool(cpu_, nullptr);
    if (pool_ && pool_free_) reinterpret_cast<void (*)(vt::ThreadPool*)>(pool_free_)(pool_);
    vt::backend_free(cpu_);
  }
  RescoreBackend(const RescoreBackend&) = delete;
  RescoreBackend& operator=(const RescoreBackend&) = delete;

  bool ready() const { return !portable_ || cpu_ != nullptr; }
  bool portable() const { return portable_; }

  // Y[r][o] = Σ_i X[r][i] · W[o][i] (+ Y when accumulating).
  bool linear(const std::vector<float>& W, int outputs, int inputs, const float* X, int rows, float* Y, bool acc) {
    if (rows == 0) return true;
    if (!portable_) {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, outputs, inputs, 1.0f, X, inputs, W.data(), inputs,
                  acc ? 1.0f : 0.0f, Y, outputs);
      return true;
    }
    vt::Context* ctx = vt::init({4 * vt::tensor_overhead() + vt::graph_overhead(), nullptr, true});
    if (ctx == nullptr) return false;
    vt::Tensor* w = vt::new_tensor_2d(ctx, vt::Type::F32, inputs, outputs);
    vt::Tensor* x = vt::new_tensor_2d(ctx, vt::Type::F32, inputs, rows);
    vt::set_input(x);
    vt::Tensor* y = vt::mul_mat(ctx, w, x);
    vt::set_output(y);
    vt::Buffer* buf = vt::backend_alloc_ctx_tensors(ctx, cpu_);
    bool ok = buf != nullptr;
    if (ok) {
      vt::backend_tensor_set(w, W.data(), 0, W.size() * sizeof(float));
      vt::backend_tensor_set(x, X, 0, static_cast<size_t>(rows) * inputs * sizeof(float));
      vt::Graph* g = vt::new_graph(ctx);
      vt::build_forward_expand(g, y);
      ok = vt::backend_graph_compute(cpu_, g) == vt::Status::Success;
    }
    if (ok) {
      const size_t n = static_cast<size_t>(rows) * outputs;
      scratch_.resize(n);
      vt::backend_tensor_get(y, acc ? scratch_.data() : Y, 0, n * sizeof(float));
      if (acc)
        for (size_t i = 0; i < n; ++i) Y[i] += scratch_[i];
    }
    vt::backend_buffer_free(buf);
    vt::free(ctx);
    return ok;
  }

 private:
  bool portable_;
  vt::Backend* cpu_ = nullptr;
  vt::ThreadPool* pool_ = nullptr;
  void* pool_free_ = nullptr;
  std::vector<float> scratch_;
};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

float activate(const std::string& a, float x) {
  if (a == "relu") return std::max(x, 0.0f);
  if (a == "sigmoid") return sigmoid(x);
  return std::tanh(x);
}

float logadd(float a, float b) {
  if (a == kNegInf) return b;
  if (b == kNegInf) return a;
  return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
}

bool past(int64_t deadline) { return deadline != 0 && rescore_now_us() >= deadline; }

}  // namespace

bool rescore_score(const RescoreSnapshotData& snap, const std::vector<RescoreGroup>& groups,
                   std::vector<float>& scores, std::vector<float>& lm_scores, uint64_t* columns, int64_t deadline_us) {
  size_t total = 0;
  for (const auto& g : groups) total += g.candidates.size();
  scores.assign(total, kNegInf);
  lm_scores.assign(total, 0.0f);
  if (columns) *columns = 0;
  const RescoreDecoderWeights* d = snap.source ? snap.source->decoder.get() : nullptr;
  if (d == nullptr || groups.empty()) return false;
  const int H = d->H, L = d->L, E = d->E, V = d->V;
  const int32_t n_tokens = static_cast<int32_t>(snap.tokens.size());
  if (H <= 0 || L <= 0 || snap.n_frames <= 0 ||
      snap.states.size() != size_t(2) * H * L * static_cast<size_t>(n_tokens + 1))
    return false;

  // Prefix tree.
  std::vector<PrefixNode> nodes;
  std::map<int32_t, int32_t> anchors;
  std::map<std::pair<int32_t, int32_t>, int32_t> child_of;
  std::vector<std::vector<int32_t>> paths;
  for (const auto& g : groups) {
    if (g.anchor < 0 || g.anchor > n_tokens) return false;
    for (const auto& cand : g.candidates) {
      auto [it, fresh] = anchors.emplace(g.anchor, static_cast<int32_t>(nodes.size()));
      if (fresh) nodes.push_back({-1, g.anchor > 0 ? snap.tokens[g.anchor - 1] : -1, g.anchor, 0, 0, {}});
      std::vector<int32_t> path{it->second};
      int32_t cur = it->second;
      for (int32_t t : cand) {
        if (t < 0 || t >= d->pred_vocab) return false;
        auto [cit, cfresh] = child_of.emplace(std::pair{cur, t}, static_cast<int32_t>(nodes.size()));
        if (cfresh) {
          const PrefixNode& p = nodes[cur];
          PrefixNode n;
          n.parent = cur;
          n.token = t;
          if (p.state >= 0 && p.state < n_tokens && t == snap.tokens[p.state]) {
            n.state = p.state + 1;
            n.level = 0;
          } else {
            n.level = p.level + 1;
          }
          nodes.push_back(n);
          nodes[cur].children.push_back(cit->second);
        }
        cur = cit->second;
        path.push_back(cur);
      }
      paths.push_back(std::move(path));
    }
  }
  const auto t_tree = rescore_now_us();

  // Prediction outputs: level 0 from the state history, higher levels by LSTM steps.
  const size_t entry = size_t(2) * H * L;
  const auto hist = [&](int32_t state, int l) { return snap.states.data() + state * entry + size_t(2) * H * l; };
  std::vector<float> pred(nodes.size() * static_cast<size_t>(E));
  std::vector<float> hc(nodes.size() * entry);  // h then c per layer, nodes of level ≥ 1
  int max_level = 0, lstm_nodes = 0;
  std::vector<std::vector<int32_t>> levels(1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int lv = nodes[i].level;
    if (lv >= static_cast<int>(levels.size())) levels.resize(static_cast<size_t>(lv) + 1);
    nodes[i].position = static_cast<int32_t>(levels[lv].size());
    levels[lv].push_back(static_cast<int32_t>(i));
    max_level = std::max(max_level, lv);
    lstm_nodes += lv >= 1;
  }
  RescoreBackend be(std::max(snap.threads, 1));
  if (!be.ready()) return false;
  const auto project = [&](const std::vector<int32_t>& ids, const std::vector<float>& h) {
    std::vector<float> out(ids.size() * static_cast<size_t>(E));
    if (!be.linear(d->joint_pred_w, E, H, h.data(), static_cast<int>(ids.size()), out.data(), false)) return false;
    for (size_t r = 0; r < ids.size(); ++r)
      for (int e = 0; e < E; ++e) pred[static_cast<size_t>(ids[r]) * E + e] = out[r * E + e] + d->joint_pred_b[e];
    return true;
  };
  {
    std::vector<float> h0;
    for (int32_t id : levels[0]) h0.insert(h0.end(), hist(nodes[id].state, L - 1), hist(nodes[id].state, L - 1) + H);
    if (!project(levels[0], h0)) return false;
  }
  for (int lv = 1; lv <= max_level; ++lv) {
    const auto& ids = levels[lv];
    if (ids.empty()) continue;
    if (past(deadline_us)) return false;
    const int n = static_cast<int>(ids.size());
    std::vector<float> input(static_cast<size_t>(n) * H), gates(static_cast<size_t>(n) * 4 * H),
        hprev(static_cast<size_t>(n) * H);
    for (int r = 0; r < n; ++r)
      std::copy_n(d->embed.begin() + static_cast<ptrdiff_t>(nodes[ids[r]].token) * H, H, input.begin() + r * H);
    for (int l = 0; l < L; ++l) {
      std::vector<float> cprev(static_cast<size_t>(n) * H);
      for (int r = 0; r < n; ++r) {
        const PrefixNode& p = nodes[nodes[ids[r]].parent];
        const float* src = p.level == 0 ? hist(p.state, l) : hc.data() + static_cast<size_t>(nodes[ids[r]].parent) * entry + 2 * H * l;
        std::copy_n(src, H, hprev.begin() + r * H);
        std::copy_n(src + H, H, cprev.begin() + r * H);
      }
      if (!be.linear(d->wx[l], 4 * H, H, input.data(), n, gates.data(), false) ||
          !be.linear(d->wh[l], 4 * H, H, hprev.data(), n, gates.data(), true))
        return false;
      for (int r = 0; r < n; ++r) {
        float* g = gates.data() + static_cast<size_t>(r) * 4 * H;
        float* dst = hc.data() + static_cast<size_t>(ids[r]) * entry + 2 * H * l;
        for (int k = 0; k < H; ++k) {
          const float i = sigmoid(g[k] + d->bias[l][k]), f = sigmoid(g[H + k] + d->bias[l][H + k]);
          const float gg = std::tanh(g[2 * H + k] + d->bias[l][2 * H + k]), o = sigmoid(g[3 * H + k] + d->bias[l][3 * H + k]);
          const float c = f * cprev[static_cast<size_t>(r) * H + k] + i * gg;
          dst[H + k] = c;
          dst[k] = o * std::tanh(c);
          input[static_cast<size_t>(r) * H + k] = dst[k];
        }
      }
    }
    if (!project(ids, input)) return false;
  }
  const auto t_lstm = rescore_now_us();

  // Joint lattices.
  std::vector<Lattice> lat(groups.size());
  std::vector<Item> items;
  size_t cand = 0;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    Lattice& lt = lat[gi];
    const int32_t first = std::max(groups[gi].first, 0), last = std::min(groups[gi].last, snap.n_frames - 1);
    if (last < first) return false;
    lt.first = first;
    lt.frames = last - first + 1;
    for (size_t c = 0; c < groups[gi].candidates.size(); ++c, ++cand)
      for (int32_t node : paths[cand])
        if (lt.column_of.emplace(node, static_cast<int32_t>(lt.columns.size())).second) lt.columns.push_back(node);
    lt.links.resize(lt.columns.size());
    for (size_t col = 0; col < lt.columns.size(); ++col)
      for (int32_t ch : nodes[lt.columns[col]].children)
        if (auto it = lt.column_of.find(ch); it != lt.column_of.end()) lt.links[col].push_back({it->second, nodes[ch].token});
    lt.blank.assign(static_cast<size_t>(lt.frames) * lt.columns.size(), kNegInf);
    lt.emit.assign(lt.blank.size(), kNegInf);
    for (int32_t t = 0; t < lt.frames; ++t)
      for (size_t col = 0; col < lt.columns.size(); ++col)
        items.push_back({static_cast<int32_t>(gi), t, static_cast<int32_t>(col), lt.columns[col]});
  }
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!nodes[i].children.empty()) items.push_back({-1, 0, -1, static_cast<int32_t>(i)});
  if (columns) *columns = items.size();
  std::vector<float> lm_node(nodes.size(), 0.0f);

  const int n_chunks = static_cast<int>((items.size() + kChunk - 1) / kChunk);
  std::atomic<int> next_chunk{0};
  std::atomic<bool> ok{true};
  const auto worker = [&](int32_t) {
    std::vector<float> hidden(static_cast<size_t>(kChunk) * E), logits(static_cast<size_t>(kChunk) * V);
    for (int k = next_chunk.fetch_add(1); k < n_chunks; k = next_chunk.fetch_add(1)) {
      if (!ok.load() || past(deadline_us)) {
        ok.store(false);
        return true;
      }
      const size_t begin = static_cast<size_t>(k) * kChunk, end = std::min(items.size(), begin + kChunk);
      const int rows = static_cast<int>(end - begin);
      for (int r = 0; r < rows; ++r) {
        const Item& it = items[begin + r];
        const float* enc = it.group < 0 ? snap.encoder_bias.data()
                                        : snap.encoder.data() + static_cast<size_t>(lat[it.group].first + it.t) * E;
        const float* p = pred.data() + static_cast<size_t>(it.node) * E;
        for (int e = 0; e < E; ++e) hidden[static_cast<size_t>(r) * E + e] = activate(d->activation, enc[e] + p[e]);
      }
      if (!be.linear(d->joint_out_w, V, E, hidden.data(), rows, logits.data(), false)) {
        ok.store(false);
        return true;
      }
      for (int r = 0; r < rows; ++r) {
        float* x = logits.data() + static_cast<size_t>(r) * V;
        float m = kNegInf;
        for (int v = 0; v < V; ++v) m = std::max(m, x[v] += d->joint_out_b[v]);
        float sum = 0.0f;
        for (int v = 0; v < V; ++v) sum += std::exp(x[v] - m);
        const float z = m + std::log(sum);
        const Item& it = items[begin + r];
        if (it.group >= 0) {
          Lattice& lt = lat[it.group];
          const size_t base = static_cast<size_t>(it.t) * lt.columns.size();
          lt.blank[base + it.column] = x[d->blank] - z;
          for (auto [child_col, tok] : lt.links[it.column]) lt.emit[base + child_col] = x[tok] - z;
        } else {
          const double pb = std::exp(double(x[d->blank]) - z);
          for (int32_t ch : nodes[it.node].children)
            lm_node[ch] = static_cast<float>(x[nodes[ch].token] - z - std::log(std::max(1.0 - pb, 1e-30)));
        }
      }
    }
    return true;
  };
  // The portable mode runs the chunks in order on this thread; its parallelism is the pool's.
  const int workers = (!be.portable() && n_chunks >= 2) ? 2 : 1;
  if (workers == 1) worker(0);
  else parallel_for(workers, workers, worker);
  if (!ok.load()) return false;
  const auto t_joint = rescore_now_us();

  // Forward pass.
  cand = 0;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const Lattice& lt = lat[gi];
    const size_t C = lt.columns.size();
    for (size_t c = 0; c < groups[gi].candidates.size(); ++c, ++cand) {
      const auto& path = paths[cand];
      const size_t U = path.size() - 1;
      std::vector<int32_t> col(path.size());
      for (size_t u = 0; u <= U; ++u) col[u] = lt.column_of.at(path[u]);
      std::vector<float> alpha(path.size(), kNegInf), prev(path.size());
      alpha[0] = 0.0f;
      for (size_t u = 1; u <= U; ++u) alpha[u] = alpha[u - 1] + lt.emit[col[u]];
      for (int32_t t = 1; t < lt.frames; ++t) {
        prev = alpha;
        const size_t b0 = static_cast<size_t>(t - 1) * C, b1 = static_cast<size_t>(t) * C;
        alpha[0] = prev[0] + lt.blank[b0 + col[0]];
        for (size_t u = 1; u <= U; ++u)
          alpha[u] = logadd(prev[u] + lt.blank[b0 + col[u]], alpha[u - 1] + lt.emit[b1 + col[u]]);
      }
      scores[cand] = alpha[U] + lt.blank[static_cast<size_t>(lt.frames - 1) * C + col[U]];
      float lm = 0.0f;
      for (size_t u = 1; u <= U; ++u) lm += lm_node[path[u]];
      lm_scores[cand] = lm;
    }
  }
  static const bool prof = std::getenv("VIRETH_RESCORE_PROF") != nullptr;
  if (prof)
    std::fprintf(stderr, "rescore: groups %zu nodes %d (lstm %d, levels %d) cols %zu | lstm %.2f joint %.2f fwd %.2f ms\n",
                 groups.size(), static_cast<int>(nodes.size()), lstm_nodes, max_level, items.size(),
                 (t_lstm - t_tree) / 1000.0, (t_joint - t_lstm) / 1000.0, (rescore_now_us() - t_joint) / 1000.0);
  return true;
}

}  // namespace transcribe
