// Decoding of TensorProto values and of declared types from the ONNX protobuf classes.
#include "proto.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "kernel.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kMaxElements = int64_t{1} << 40;

std::string tensor_label(const onnx::TensorProto& proto) {
  return "tensor '" + proto.name() + "'";
}

Result<std::vector<std::byte>> read_external(const onnx::TensorProto& proto, const std::filesystem::path* model_dir,
                                              size_t wanted) {
  namespace fs = std::filesystem;
  if (!model_dir) return fail(tensor_label(proto) + ": external data is not available for a model loaded from memory");
  std::string location;
  int64_t offset = 0;
  int64_t length = -1;
  for (const auto& entry : proto.external_data()) {
    try {
      if (entry.key() == "location") location = entry.value();
      else if (entry.key() == "offset") offset = std::stoll(entry.value());
      else if (entry.key() == "length") length = std::stoll(entry.value());
    } catch (const std::exception&) {
      return fail(tensor_label(proto) + ": invalid external data entry '" + entry.key() + "'");
    }
  }
  const fs::path rel(location);
  bool escapes = location.empty() || rel.is_absolute() || rel.has_root_name();
  for (const auto& part : rel) escapes = escapes || part == "..";
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(*model_dir, ec);
  const fs::path file = fs::weakly_canonical(*model_dir / rel, ec);
  if (!escapes) {
    auto [d, f] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
    escapes = d != dir.end();
  }
  if (escapes) {
    return fail(tensor_label(proto) + ": external data file '" + location + "' is not inside the model's folder");
  }
  if (offset < 0 || (length >= 0 && static_cast<size_t>(length) != wanted)) {
    return fail(tensor_label(proto) + ": external data offset or length does not match the tensor");
  }
  const auto size = fs::file_size(file, ec);
  if (ec) return fail(tensor_label(proto) + ": cannot open external data file '" + location + "'");
  if (size < static_cast<uintmax_t>(offset) + wanted) {
    return fail(tensor_label(proto) + ": external data file '" + location + "' is too short");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(tensor_label(proto) + ": cannot open external data file '" + location + "'");
  in.seekg(offset);
  std::vector<std::byte> bytes(wanted);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(wanted));
  if (!in || static_cast<size_t>(in.gcount()) != wanted) {
    return fail(tensor_label(proto) + ": external data file '" + location + "' is too short");
  }
  return bytes;
}

template <class Field, class T> void copy_field(const Field& field, T* out, int64_t count) {
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<T>(field.Get(static_cast<int>(i)));
}

// Bool elements read as bytes hold 0 or 1 afterwards.
void normalise_bools(Tensor& t) {
  if (t.type() != ElementType::Bool) return;
  auto* b = static_cast<unsigned char*>(t.mutable_raw());
  for (int64_t i = 0; i < t.size(); ++i) b[i] = b[i] != 0;
}

std::string dims_text(const onnx::TensorShapeProto& shape) {
  std::string s = "[";
  for (int i = 0; i < shape.dim_size(); ++i) {
    if (i) s += ",";
    const auto& d = shape.dim(i);
    if (d.has_dim_value()) s += std::to_string(d.dim_value());
    else if (d.has_dim_param() && !d.dim_param().empty()) s += d.dim_param();
    else s += "?";
  }
  return s + "]";
}

std::string type_text(const onnx::TypeProto& type) {
  switch (type.value_case()) {
    case onnx::TypeProto::kTensorType: {
      std::string s = "tensor(" + type_name(static_cast<ElementType>(type.tensor_type().elem_type())) + ")";
      if (type.tensor_type().has_shape()) s += dims_text(type.tensor_type().shape());
      return s;
    }
    case onnx::TypeProto::kSequenceType: return "sequence(" + type_text(type.sequence_type().elem_type()) + ")";
    case onnx::TypeProto::kMapType:
      return "map(" + type_name(static_cast<ElementType>(type.map_type().key_type())) + "," +
             type_text(type.map_type().value_type()) + ")";
    case onnx::TypeProto::kOptionalType: return "optional(" + type_text(type.optional_type().elem_type()) + ")";
    case onnx::TypeProto::kSparseTensorType:
      return "sparse_tensor(" + type_name(static_cast<ElementType>(type.sparse_tensor_type().elem_type())) + ")";
    default: return "unknown";
  }
}

}  // namespace

std::string quoted(const std::filesystem::path& path) {
  std::string s(1, '\'');
  s += path.string();
  s += '\'';
  return s;
}

Result<Tensor> tensor_from_proto(const onnx::TensorProto& proto, const std::filesystem::path* model_dir) {
  const auto type = static_cast<ElementType>(proto.data_type());
  if (!is_supported(type)) {
    return fail(tensor_label(proto) + ": element type " + type_name(type) + " is not supported");
  }
  Shape shape;
  for (int64_t d : proto.dims()) shape.push_back(d);
  const auto checked = checked_element_count(shape);
  if (!checked || *checked > kMaxElements) return fail(tensor_label(proto) + ": invalid dimensions");
  const int64_t count = *checked;
  // The data must be present before anything is allocated for it.
  const size_t bytes = static_cast<size_t>(count) * element_size(type);
  if (proto.data_location() == onnx::TensorProto::EXTERNAL) {
    auto data = read_external(proto, model_dir, bytes);
    if (!data) return std::unexpected(data.error());
    Tensor t = Tensor::zeros(type, std::move(shape));
    if (bytes) std::memcpy(t.mutable_raw(), data->data(), bytes);
    normalise_bools(t);
    return t;
  }
  if (proto.has_raw_data()) {
    if (proto.raw_data().size() != bytes) {
      return fail(tensor_label(proto) + ": holds " + std::to_string(proto.raw_data().size()) +
                  " bytes, its shape needs " + std::to_string(bytes));
    }
    Tensor t = Tensor::zeros(type, std::move(shape));
    if (bytes) std::memcpy(t.mutable_raw(), proto.raw_data().data(), bytes);
    normalise_bools(t);
    return t;
  }
  const int held = type == ElementType::Float   ? proto.float_data_size()
                   : type == ElementType::Int64 ? proto.int64_data_size()
                                                : proto.int32_data_size();
  if (held != count) {
    return fail(tensor_label(proto) + ": holds " + std::to_string(held) + " values, its shape needs " + std::to_string(count));
  }
  Tensor t = Tensor::zeros(type, std::move(shape));
  switch (type) {
    case ElementType::Float: copy_field(proto.float_data(), t.mutable_data<float>(), count); break;
    case ElementType::Int64: copy_field(proto.int64_data(), t.mutable_data<int64_t>(), count); break;
    case ElementType::Int32: copy_field(proto.int32_data(), t.mutable_data<int32_t>(), count); break;
    case ElementType::Int8: copy_field(proto.int32_data(), t.mutable_data<int8_t>(), count); break;
    case ElementType::UInt8: copy_field(proto.int32_data(), t.mutable_data<uint8_t>(), count); break;
    case ElementType::Bool: copy_field(proto.int32_data(), t.mutable_data<bool>(), count); break;  // converts to 0/1
    case ElementType::Float16: copy_field(proto.int32_data(), reinterpret_cast<uint16_t*>(t.mutable_raw()), count); break;
    default: break;
  }
  return t;
}

ValueInfo value_info_from_proto(const onnx::ValueInfoProto& proto) {
  ValueInfo info;
  info.name = proto.name();
  const auto& type = proto.type();
  info.type_text = type_text(type);
  switch (type.value_case()) {
    case onnx::TypeProto::kTensorType: {
      info.kind = ValueKind::Tensor;
      info.element_type = static_cast<ElementType>(type.tensor_type().elem_type());
      if (type.tensor_type().has_shape()) {
        info.has_shape = true;
        for (const auto& d : type.tensor_type().shape().dim()) {
          info.shape.push_back(d.has_dim_value() ? d.dim_value() : -1);
          info.dim_names.push_back(d.has_dim_param() ? d.dim_param() : "");
        }
      }
      break;
    }
    case onnx::TypeProto::kSequenceType: info.kind = ValueKind::Sequence; break;
    case onnx::TypeProto::kMapType: info.kind = ValueKind::Map; break;
    case onnx::TypeProto::kOptionalType: info.kind = ValueKind::Optional; break;
    case onnx::TypeProto::kSparseTensorType: info.kind = ValueKind::SparseTensor; break;
    default: info.kind = ValueKind::Unknown; break;
  }
  return info;
}

Result<Tensor> read_tensor_file(const std::filesystem::path& path, std::string* name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + quoted(path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  onnx::TensorProto proto;
  bool parsed = false;
  try {
    parsed = proto.ParseFromString(bytes);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) return fail(quoted(path) + " is not a serialised tensor");
  if (name) *name = proto.name();
  return tensor_from_proto(proto, nullptr);
}

}  // namespace vonnx::detail
