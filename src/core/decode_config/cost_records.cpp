// Field tables of the decode-cost records.
#include "core/decode_config/cost_records.h"

namespace vireth::decode_config {
namespace {

using wire::Absent;
using wire::field;

constexpr std::array kDecodeCost = {
    field<&DecodeCost::backend>("backend", Absent::required), field<&DecodeCost::cpu>("cpu", Absent::required),
    field<&DecodeCost::threads>("threads", Absent::required), field<&DecodeCost::short_s>("short_s", Absent::required),
    field<&DecodeCost::long_s>("long_s", Absent::required)};

constexpr std::array kDecodeCostTable = {
    field<&DecodeCostTable::model_id>("model_id", Absent::required),
    field<&DecodeCostTable::measured_at>("measured_at", Absent::required),
    field<&DecodeCostTable::default_threads>("default_threads", Absent::required),
    field<&DecodeCostTable::configs>("configs", Absent::required),
    field<&DecodeCostTable::chosen>("chosen", Absent::required),
    field<&DecodeCostTable::c_path>("c_path"),
    field<&DecodeCostTable::fingerprint>("fingerprint")};

constexpr std::array kDictationCuts = {field<&DictationCuts::secs>("secs", Absent::required),
                                       field<&DictationCuts::cuts>("cuts", Absent::required)};

}  // namespace

wire::Status read_value(const wire::Json& j, DecodeCost& out) {
  return wire::read_record_into(j, "DecodeCost", kDecodeCost, out);
}
wire::Status read_value(const wire::Json& j, DecodeCostTable& out) {
  return wire::read_record_into(j, "DecodeCostTable", kDecodeCostTable, out);
}
wire::Status read_value(const wire::Json& j, DictationCuts& out) {
  return wire::read_record_into(j, "DictationCuts", kDictationCuts, out);
}
wire::OrderedJson write_value(const DecodeCost& v, wire::FloatForm form) { return wire::write_record(v, kDecodeCost, form); }
wire::OrderedJson write_value(const DecodeCostTable& v, wire::FloatForm form) {
  return wire::write_record(v, kDecodeCostTable, form);
}
wire::OrderedJson write_value(const DictationCuts& v, wire::FloatForm form) {
  return wire::write_record(v, kDictationCuts, form);
}

}  // namespace vireth::decode_config
