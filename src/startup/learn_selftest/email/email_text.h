// The e-mail text self-test ("email-text"): every request of the e-mail plan composed by the Write
// command's composing step, as often as the plan says, with no window, keys or speech; the
// subject line and the body judged by the e-mail rules, each composition timed, one summary line
// printed and one record per composition appended to VIRETH_SELFTEST_EMAIL_OUT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "assistant/command/prompts.h"
#include "assistant/write/writer.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/email/plan.h"

namespace vireth::learn_selftest {

inline constexpr const char* kEmailOutEnv = "VIRETH_SELFTEST_EMAIL_OUT";

// The kind an item's "kind" names, matched exactly; anything else, or none, is an e-mail.
command::AppKind email_text_kind(const std::optional<std::string>& kind);

// The record of run `run` of `item` composed as `kind` into `written` in `ms` milliseconds: the
// subject and body judged by the e-mail rules ("subject_ok", "no_subject_in_body", "missing",
// "invented" and the rest), keys in byte order.
nlohmann::json email_text_record(const email::Item& item, std::uint64_t run, command::AppKind kind,
                                 const std::optional<std::string>& first_name, const command::write::WriteOutput& written,
                                 std::uint64_t ms);

// Runs on the runner's thread; each composition runs to its end on the host's runtime before the
// next starts, timed by the host's clock. Needs the host's application handle and runtime:
// without them the editor counts as not set up.
void run_email_text_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
