// The back-end scheduler: allocates a graph's memory on its back ends (reusing the memory of
// tensors no later node reads) and computes it, with an evaluation callback for observing nodes.
// The back ends must outlive the scheduler; a graph must stay alive from alloc to compute.
#pragma once

#include <cstddef>

#include "tensor/backend.h"
#include "tensor/graph.h"

namespace vt {

struct Sched;

// Evaluation callback: asked (ask = true) for every node whether the caller wants to see it;
// a node it wants is computed together with the nodes before it, then shown (ask = false) with its
// data. Returning false when shown stops the computation, which gives Status::Aborted.
using EvalCallback = bool (*)(Tensor* t, bool ask, void* user_data);

// `backends` in priority order (the CPU back end last); the graph is computed on the first back
// end of the list. nullptr when the list is empty.
Sched* sched_new(Backend** backends, int n_backends, size_t graph_size, bool parallel,
                 bool op_offload);
void sched_free(Sched* sched);
// Forgets the last graph's allocation (the compute memory is kept for reuse).
void sched_reset(Sched* sched);
// Gives every tensor of the graph without data its memory. False (logged) on failure.
bool sched_alloc_graph(Sched* sched, Graph* graph);
// Allocates when needed and computes.
Status sched_graph_compute(Sched* sched, Graph* graph);
void sched_set_eval_callback(Sched* sched, EvalCallback callback, void* user_data);
int sched_get_n_backends(const Sched* sched);
Backend* sched_get_backend(const Sched* sched, int index);
// Bytes of compute memory the last allocation needed (after reuse).
size_t sched_get_compute_size(const Sched* sched);

}  // namespace vt
