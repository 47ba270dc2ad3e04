// The subject line of a written e-mail: a subject the user dictated, else the first subject from
// the model's answers that passes the checks, else one short request for the subject alone,
// else a subject made without the model (from a failed answer line of a non-English e-mail, or
// from the wording of the request). Blocks while the short request runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/spoken_command/outcome.h"
#include "assistant/write/write_request.h"
#include "assistant_text/subject/subject_check.h"

namespace vireth::command::write {

struct SubjectInput {
  std::string request;
  std::string other_given;
  std::string body;
  std::optional<std::string> first_name;
  bool american = true;
  std::vector<std::string> candidates;
  const ChatTarget* target = nullptr;  // must outlive the call
  llm_client::RequestCancelToken cancel;
};

// The subject, or the outcome cancelled when the cancel flag stopped the short request.
struct SubjectChoice {
  std::optional<std::string> subject;
  std::optional<OutcomeCode> outcome;
};

SubjectChoice choose_subject_line(const SubjectInput& input);

// The subject made from the request alone.
std::string fallback_subject(std::string_view request, const std::optional<std::string>& first_name, bool american);

// A subject line that failed its check, and its faults.
using SubjectFailure = std::pair<std::string, std::vector<text::subject::SubjectFault>>;

// The user text of the short request (exposed for its test).
std::string subject_request_text(std::string_view request, std::string_view body,
                                 const std::optional<SubjectFailure>& first_failure);

}  // namespace vireth::command::write
