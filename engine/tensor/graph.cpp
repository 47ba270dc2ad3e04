// Graph construction: nodes in dependency order, leafs apart.
#include "tensor/graph.h"

#include <utility>
#include <vector>

#include "tensor/context_impl.h"
#include "tensor/log.h"

namespace vt {

std::string_view status_name(Status s) {
  switch (s) {
    case Status::AllocFailed: return "alloc failed";
    case Status::Failed: return "failed";
    case Status::Success: return "success";
    case Status::Aborted: return "aborted";
  }
  return "unknown";
}

size_t graph_overhead_custom(size_t size, bool grads) {
  // nodes, leafs and the visited set (about two pointers per entry), twice for gradients.
  return align_up(sizeof(Graph) + size * sizeof(void*) * (grads ? 8 : 4), 16);
}

size_t graph_overhead() { return graph_overhead_custom(kDefaultGraphSize, false); }

Graph* new_graph_custom(Context* ctx, size_t size, bool grads) {
  if (!ctx) return nullptr;
  if (!context_take(ctx, graph_overhead_custom(size, grads))) {
    log(LogLevel::Error, "new_graph: context of %zu bytes has no room for a graph of %zu nodes", ctx->mem_size,
        size);
    return nullptr;
  }
  auto g = std::make_unique<Graph>();
  g->size = size;
  ctx->graphs.push_back(std::move(g));
  return ctx->graphs.back().get();
}

Graph* new_graph(Context* ctx) { return new_graph_custom(ctx, kDefaultGraphSize, false); }

void build_forward_expand(Graph* g, Tensor* t) {
  if (!g || g->failed) return;
  if (!t) {
    log(LogLevel::Error, "build_forward_expand: null tensor (a failed operation)");
    g->failed = true;
    return;
  }
  // Iterative post-order walk over the sources.
  std::vector<std::pair<Tensor*, int>> stack;
  if (g->visited.count(t)) return;
  stack.emplace_back(t, 0);
  g->visited.insert(t);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < kMaxSrc) {
      Tensor* s = node->src[next++];
      if (s && !g->visited.count(s)) {
        g->visited.insert(s);
        stack.emplace_back(s, 0);
      }
      continue;
    }
    Tensor* done = node;
    stack.pop_back();
    if (done->op == Op::None) {
      g->leafs.push_back(done);
    } else {
      if (g->nodes.size() >= g->size) {
        log(LogLevel::Error, "build_forward_expand: graph of %zu nodes is full", g->size);
        g->failed = true;
        return;
      }
      g->nodes.push_back(done);
    }
  }
}

bool graph_failed(const Graph* g) { return !g || g->failed; }
int graph_n_nodes(const Graph* g) { return g ? static_cast<int>(g->nodes.size()) : 0; }
Tensor* graph_node(const Graph* g, int i) {
  if (!g) return nullptr;
  const int n = static_cast<int>(g->nodes.size());
  if (i < 0) i += n;
  return i >= 0 && i < n ? g->nodes[i] : nullptr;
}
int graph_n_leafs(const Graph* g) { return g ? static_cast<int>(g->leafs.size()) : 0; }
Tensor* graph_leaf(const Graph* g, int i) {
  return g && i >= 0 && i < static_cast<int>(g->leafs.size()) ? g->leafs[i] : nullptr;
}
size_t graph_size(const Graph* g) { return g ? g->size : 0; }

Tensor* graph_get_tensor(const Graph* g, std::string_view name) {
  if (!g) return nullptr;
  for (Tensor* t : g->nodes)
    if (name == t->name) return t;
  for (Tensor* t : g->leafs)
    if (name == t->name) return t;
  return nullptr;
}

}  // namespace vt
