// The check that start-up left no service slot of the wiring records empty. Each record's fields
// are listed once below by name, and the list is held against the number of fields the type has,
// so a field added to a record and not to its list is reported, not passed over. What a field
// holds is judged by its kind: a callable, pointer, smart pointer, optional or span is a service
// slot, empty when it holds nothing; a record within a record is checked as one of its own; any
// other value (a reference, a flag, a limit) is named but never empty. When the environment names
// `kWiringCheckEnvVar`, the desktop shell prints the report once its start-up is over.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "assistant/answer_card/write_card.h"
#include "assistant/command/ai_command.h"
#include "assistant/command/ai_edit.h"
#include "assistant/ask/pipeline.h"
#include "assistant/desktop_commands/desktop_commands.h"
#include "assistant/command/runner.h"
#include "assistant/command/services.h"
#include "assistant/write/paste.h"
#include "assistant/write/undo.h"
#include "assistant/write/write_command.h"
#include "assistant/screen/screen_read.h"
#include "audio/voice/reading_aloud.h"
#include "dictation/actions/process_hooks.h"
#include "learning/learn/learn_session.h"
#include "shell/quit/quit.h"
#include "startup/auto_update/update_task.h"
#include "startup/auto_update/warm_up.h"
#include "transcription/transcription_coordinator/coordinator.h"
#include "dictation/stored_recording/stored_recording.h"

namespace vireth::shell {

inline constexpr std::string_view kWiringCheckEnvVar = "VIRETH_WIRING_CHECK";

namespace wiring_fields {

// Stands for any field in a record's aggregate initialisation.
struct AnyField {
  template <class T>
  operator T&() const;
};

template <class R, std::size_t... I>
constexpr bool takes(std::index_sequence<I...>) {
  return requires { R{(void(I), AnyField{})...}; };
}

}  // namespace wiring_fields

// The number of fields of an aggregate record: the most initialisers it takes (a reference
// field without a default takes one in every initialisation, so fewer may not be accepted).
template <class R, std::size_t N = 48>
constexpr std::size_t field_count() {
  static_assert(std::is_aggregate_v<R>, "a wiring record is an aggregate");
  if constexpr (N == 0) return 0;
  else if constexpr (wiring_fields::takes<R>(std::make_index_sequence<N>{})) return N;
  else return field_count<R, N - 1>();
}

// One record as the wiring left it.
struct RecordReport {
  std::string record;              // "WriteServices", or "WriteServices.card" for a record within one
  std::size_t fields = 0;          // as the type has them
  std::vector<std::string> named;  // as its list names them
  std::vector<std::string> empty;  // the service slots that hold nothing
};

class WiringCheck;

// The fields of one record, named in the order the record declares them.
class FieldList {
 public:
  FieldList(WiringCheck& check, RecordReport& report) : check_(check), report_(report) {}

  template <class F>
  FieldList& operator()(std::string_view name, const F& field);

 private:
  WiringCheck& check_;
  RecordReport& report_;
};

// The lists, one a record. A record that a record holds is listed too (it is checked with it).
void fields_of(const answer_card::AnswerCardHooks& r, FieldList& f);
void fields_of(const actions::BusyOverlayHooks& r, FieldList& f);
void fields_of(const voice::ReadAloudOverlayHooks& r, FieldList& f);
void fields_of(const voice::ReadAloudServices& r, FieldList& f);
void fields_of(const quit::QuitServices& r, FieldList& f);
void fields_of(const coordinator::CoordinatorServices& r, FieldList& f);
void fields_of(const auto_update::UpdateServices& r, FieldList& f);
void fields_of(const auto_update::WarmUpServices& r, FieldList& f);
void fields_of(const transcription::StoredRecordingServices& r, FieldList& f);
void fields_of(const learn::LearnSessionServices& r, FieldList& f);
void fields_of(const command::DesktopCommandParts& r, FieldList& f);
void fields_of(const command::AiEditServices& r, FieldList& f);
void fields_of(const command::RunnerServices& r, FieldList& f);
void fields_of(const command::AiCommandServices& r, FieldList& f);
void fields_of(const command::write::WriteServices& r, FieldList& f);
void fields_of(const command::write::PasteServices& r, FieldList& f);
void fields_of(const command::write::UndoServices& r, FieldList& f);
void fields_of(const command::ask::AskServices& r, FieldList& f);
void fields_of(const command::ask::AskStages& r, FieldList& f);
void fields_of(const command::ask::KindTests& r, FieldList& f);
void fields_of(const command::CommandServices& r, FieldList& f);
void fields_of(const screen::ScreenServices& r, FieldList& f);

class WiringCheck {
 public:
  // The record `name` as a wiring function left it.
  template <class R>
  void record(std::string_view name, const R& r) {
    auto& report = open(name, field_count<R>());
    FieldList list(*this, report);
    fields_of(r, list);
  }
  // A record that start-up should have made and did not.
  void missing(std::string_view name) { missing_.emplace_back(name); }
  // A record whose fields are judged by its owner (one that is not an aggregate).
  RecordReport& open(std::string_view name, std::size_t fields);

  // The report, a line each: "wiring record <name> <fields> <named>", "wiring named <record>.<field>",
  // "wiring empty <record>.<field>", "wiring missing <record>", and last "wiring end <records>".
  std::vector<std::string> lines() const;

 private:
  // Stable under later additions: a nested record opens its report while its holder's is filled.
  std::vector<std::unique_ptr<RecordReport>> reports_;
  std::vector<std::string> missing_;
};

namespace wiring_fields {

template <class F>
struct IsSlot : std::false_type {};
template <class S>
struct IsSlot<std::function<S>> : std::true_type {};
template <class T>
struct IsSlot<T*> : std::true_type {};
template <class T>
struct IsSlot<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSlot<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSlot<std::optional<T>> : std::true_type {};
template <class T, std::size_t E>
struct IsSlot<std::span<T, E>> : std::true_type {};

template <class F>
bool holds(const F& field) {
  if constexpr (requires { field.empty(); }) return !field.empty();
  else return static_cast<bool>(field);
}

}  // namespace wiring_fields

template <class F>
FieldList& FieldList::operator()(std::string_view name, const F& field) {
  report_.named.emplace_back(name);
  if constexpr (wiring_fields::IsSlot<F>::value) {
    if (!wiring_fields::holds(field)) report_.empty.emplace_back(name);
  } else if constexpr (requires(FieldList& f) { fields_of(field, f); }) {
    check_.record(report_.record + "." + std::string(name), field);
  }
  return *this;
}

}  // namespace vireth::shell
