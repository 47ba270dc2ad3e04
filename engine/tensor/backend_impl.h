// Private layout of devices, back ends and buffers, shared by backend.cpp and sched.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tensor/backend.h"
#include "tensor/threadpool_impl.h"

namespace vt {

struct Registry {
  std::string name;
  std::vector<Device*> devices;
};

struct Device {
  std::string name;
  std::string description;
  DeviceType type = DeviceType::CPU;
  Registry* reg = nullptr;
};

struct Buffer {
  Device* device = nullptr;
  char* base = nullptr;
  size_t size = 0;
  BufferUsage usage = BufferUsage::Any;
  bool mapped = false;  // an anonymous mapping of its own (freed by munmap)
};

struct Backend {
  Device* device = nullptr;
  int n_threads = 4;
  std::unique_ptr<ThreadPool> own_pool;  // made on first compute with n_threads workers
  ThreadPool* pool = nullptr;            // the caller's pool when set
  bool fit_threads = true;               // a graph of small nodes takes fewer of the n_threads
  AbortCallback abort_callback = nullptr;
  void* abort_data = nullptr;
  std::unique_ptr<char, void (*)(void*)> work{nullptr, nullptr};
  size_t work_size = 0;
};

// Computes nodes[0, n) on the back end (every tensor must have data).
Status compute_nodes(Backend* backend, Tensor* const* nodes, int n);

}  // namespace vt
