// Field tables of the settings value records and their readers and writers.
#include "core/settings/records.h"

namespace vireth::settings {
namespace {

using wire::Absent;
using wire::field;

constexpr std::array kShortcutBinding = {
    field<&ShortcutBinding::id>("id", Absent::required),
    field<&ShortcutBinding::name>("name", Absent::required),
    field<&ShortcutBinding::description>("description", Absent::required),
    field<&ShortcutBinding::default_binding>("default_binding", Absent::required),
    field<&ShortcutBinding::current_binding>("current_binding", Absent::required)};

constexpr std::array kLLMPrompt = {
    field<&LLMPrompt::id>("id", Absent::required), field<&LLMPrompt::name>("name", Absent::required),
    field<&LLMPrompt::prompt>("prompt", Absent::required), field<&LLMPrompt::is_builtin>("is_builtin"),
    field<&LLMPrompt::uses_llm>("uses_llm")};

constexpr std::array kPostProcessProvider = {
    field<&PostProcessProvider::id>("id", Absent::required),
    field<&PostProcessProvider::label>("label", Absent::required),
    field<&PostProcessProvider::base_url>("base_url", Absent::required),
    field<&PostProcessProvider::allow_base_url_edit>("allow_base_url_edit"),
    field<&PostProcessProvider::models_endpoint>("models_endpoint"),
    field<&PostProcessProvider::supports_structured_output>("supports_structured_output")};

constexpr std::array kEditorSpeed = {field<&EditorSpeed::ms_per_token>("ms_per_token", Absent::required),
                                     field<&EditorSpeed::key>("key", Absent::required)};

constexpr std::array kFirstRunTryResult = {field<&FirstRunTryResult::words>("words", Absent::required),
                                           field<&FirstRunTryResult::seconds>("seconds", Absent::object_only)};

constexpr std::array kGetStarted = {
    field<&GetStarted::dictated>("dictated"), field<&GetStarted::switched_mode>("switched_mode"),
    field<&GetStarted::opened_history>("opened_history"), field<&GetStarted::dismissed>("dismissed"),
    field<&GetStarted::all_set_shown>("all_set_shown")};

constexpr std::array kEditorState = {field<&EditorState::turned_on>("turned_on"),
                                     field<&EditorState::failed>("failed")};

constexpr std::array kDocsReaderState = {field<&DocsReaderState::docs>("docs"),
                                         field<&DocsReaderState::sheets>("sheets"),
                                         field<&DocsReaderState::slides>("slides")};

constexpr std::array kMeasuredTranscriptionSpeed = {
    field<&MeasuredTranscriptionSpeed::model_id>("model_id", Absent::required),
    field<&MeasuredTranscriptionSpeed::backend>("backend", Absent::required),
    field<&MeasuredTranscriptionSpeed::stream_rtf>("stream_rtf"),
    field<&MeasuredTranscriptionSpeed::offline_rtf>("offline_rtf"),
    field<&MeasuredTranscriptionSpeed::measured_at>("measured_at"),
    field<&MeasuredTranscriptionSpeed::offline_samples>("offline_samples"),
    field<&MeasuredTranscriptionSpeed::fingerprint>("fingerprint")};

}  // namespace

#define VIRETH_RECORD_IMPL(Type, table)                                                    \
  wire::Status read_value(const wire::Json& j, Type& out) {                                \
    return wire::read_record_into(j, #Type, table, out);                                   \
  }                                                                                        \
  wire::OrderedJson write_value(const Type& v, wire::FloatForm form) {                     \
    return wire::write_record(v, table, form);                                             \
  }
VIRETH_RECORD_IMPL(ShortcutBinding, kShortcutBinding)
VIRETH_RECORD_IMPL(LLMPrompt, kLLMPrompt)
VIRETH_RECORD_IMPL(PostProcessProvider, kPostProcessProvider)
VIRETH_RECORD_IMPL(EditorSpeed, kEditorSpeed)
VIRETH_RECORD_IMPL(FirstRunTryResult, kFirstRunTryResult)
VIRETH_RECORD_IMPL(GetStarted, kGetStarted)
VIRETH_RECORD_IMPL(EditorState, kEditorState)
VIRETH_RECORD_IMPL(DocsReaderState, kDocsReaderState)
VIRETH_RECORD_IMPL(MeasuredTranscriptionSpeed, kMeasuredTranscriptionSpeed)
#undef VIRETH_RECORD_IMPL

wire::Status read_value(const wire::Json& j, PrivateText& out) {
  std::string text;
  if (auto s = wire::read_value(j, text); !s) return s;
  out = PrivateText(std::move(text));
  return {};
}

wire::OrderedJson write_value(const PrivateText& v, wire::FloatForm) { return v.reveal(); }

wire::Status read_value(const wire::Json& j, SecretMap& out) { return wire::read_value(j, out.entries); }

wire::OrderedJson write_value(const SecretMap& v, wire::FloatForm form) { return wire::write_value(v.entries, form); }

}  // namespace vireth::settings
