// Computation graphs: the nodes needed for a set of results, in an order where every node comes
// after its sources. A graph lives in a context's metadata memory and dies with it.
#pragma once

#include <cstddef>
#include <string_view>

#include "tensor/tensor.h"

namespace vt {

struct Graph;

inline constexpr size_t kDefaultGraphSize = 2048;

// Result of computing a graph.
enum class Status : int { AllocFailed = -2, Failed = -1, Success = 0, Aborted = 1 };
std::string_view status_name(Status s);

// Context bytes a graph of kDefaultGraphSize (or `size`) nodes takes.
size_t graph_overhead();
size_t graph_overhead_custom(size_t size, bool grads);

// nullptr (with an error logged) when the context has no room. Gradients are not kept: `grads`
// only sizes the graph like a graph with gradients would be.
Graph* new_graph(Context* ctx);
Graph* new_graph_custom(Context* ctx, size_t size, bool grads);

// Adds `t` and every node it depends on that the graph does not hold yet. A graph that would
// exceed its size is marked failed (logged once) and computes to Status::Failed.
void build_forward_expand(Graph* g, Tensor* t);
bool graph_failed(const Graph* g);

int graph_n_nodes(const Graph* g);
// Node i in compute order; a negative i counts from the end (-1 is the last node).
Tensor* graph_node(const Graph* g, int i);
int graph_n_leafs(const Graph* g);
Tensor* graph_leaf(const Graph* g, int i);
size_t graph_size(const Graph* g);
// The node or leaf of that name, or nullptr.
Tensor* graph_get_tensor(const Graph* g, std::string_view name);

}  // namespace vt
