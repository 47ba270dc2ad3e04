// Conversions from the ONNX protobuf classes: tensors (with external data kept beside the model)
// and declared value types.
#pragma once

#include <filesystem>

#include <onnx/onnx_pb.h>

#include "vonnx/session.h"

namespace vonnx::detail {

// `path` in single quotes, for messages.
std::string quoted(const std::filesystem::path& path);

// Decodes `proto`. `model_dir` is the folder of the model file, or nullptr for a model held in
// memory, in which case external data is refused.
Result<Tensor> tensor_from_proto(const onnx::TensorProto& proto, const std::filesystem::path* model_dir);

// The name, kind, element type and shape of a declared value.
ValueInfo value_info_from_proto(const onnx::ValueInfoProto& proto);

// Reads a serialised TensorProto file (as the ONNX node tests store their data); `name` receives
// the tensor's name when given.
Result<Tensor> read_tensor_file(const std::filesystem::path& path, std::string* name = nullptr);

}  // namespace vonnx::detail
