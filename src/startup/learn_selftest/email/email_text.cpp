// The e-mail text self-test (see email_text.h).
#include "startup/learn_selftest/email/email_text.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assistant/ask/headless.h"
#include "assistant/command/user_name.h"
#include "assistant/command/write_checks.h"
#include "assistant/write/app_kind.h"
#include "assistant/write/outcomes.h"
#include "assistant/write/write_command.h"
#include "assistant/write/writer.h"
#include "assistant_text/subject/subject_check.h"
#include "assistant_text/subject/subject_lines.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/email/plan.h"
#include "text/invented_details.h"
#include "text/lost_details.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using command::AppKind;

// A body whose first line is a subject line ("Subject: ..."; "Subj" alone is too short to be one).
bool subject_in_body(std::string_view body) {
  std::string_view first = body.substr(0, body.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  const std::string lower = text::lowercase_full(first);
  return lower.size() >= 7 && lower.starts_with("subject");
}

struct Counts {
  std::uint64_t runs = 0, failed = 0, subject_ok = 0, no_subject_in_body = 0, details_kept = 0, no_invented = 0;
  std::vector<std::uint64_t> ms;
};

// The composing step to its end on the runtime's blocking pool; none when it gave no text.
std::optional<command::write::WriteOutput> compose(runtime::Runtime& runtime, const command::write::WriteInput& input) {
  auto task = runtime.spawn_blocking([&input] { return command::write::write_text(input); });
  auto result = task.get();
  if (!result) return std::nullopt;
  auto* out = std::get_if<command::write::WriteOutput>(&*result);
  if (!out || text::white_space_word_count(out->text) == 0) return std::nullopt;
  return std::move(*out);
}

std::string summary(Counts& c) {
  std::sort(c.ms.begin(), c.ms.end());
  const std::uint64_t median = c.ms.empty() ? 0 : c.ms[c.ms.size() / 2];
  const std::uint64_t most = c.ms.empty() ? 0 : c.ms.back();
  return fmt::format(
      "Email text: runs={} failed={} subject_ok={} no_subject_in_body={} details_kept={} no_invented={} ms_median={} "
      "ms_max={}",
      c.runs, c.failed, c.subject_ok, c.no_subject_in_body, c.details_kept, c.no_invented, median, most);
}

}  // namespace

AppKind email_text_kind(const std::optional<std::string>& kind) {
  if (kind == "Chat") return AppKind::Chat;
  if (kind == "Document") return AppKind::Document;
  if (kind == "Code") return AppKind::Code;
  if (kind == "Unknown") return AppKind::Unknown;
  return AppKind::Email;
}

nlohmann::json email_text_record(const email::Item& item, std::uint64_t run, AppKind kind,
                                 const std::optional<std::string>& first_name, const command::write::WriteOutput& written,
                                 std::uint64_t ms) {
  const std::string subject = written.subject.value_or("");
  const std::string& body = written.text;
  const std::string_view name = first_name ? std::string_view(*first_name) : std::string_view();
  const auto dictated = text::subject::dictated_subject(item.request);
  std::vector<std::string> problems;
  for (const auto fault : text::subject::check_subject_line(subject, item.request, name))
    problems.emplace_back(text::subject::subject_fault_name(fault));
  // An e-mail's subject is the dictated one or one that passes the check; any other kind takes none.
  const bool email_like = kind == AppKind::Email || (kind == AppKind::Unknown && text::subject::mentions_email(item.request));
  bool subject_ok = !written.subject.has_value();
  if (email_like) subject_ok = dictated ? subject == *dictated : problems.empty();
  return {
      {"id", item.id},
      {"run", run},
      {"kind", command::app_kind_name(kind)},
      {"request", item.request},
      {"subject", subject},
      {"placeholders", command::count_placeholders(body)},
      {"subject_ok", subject_ok},
      {"subject_problems", problems},
      {"dictated", dictated.has_value()},
      {"body", body},
      {"no_subject_in_body", !subject_in_body(body)},
      {"missing", text::lost_details(item.request, body)},
      {"invented", text::invented_details(item.request, name, body)},
      {"ms", ms},
  };
}

void run_email_text_selftest(const SelftestHost& host) {
  const auto text = email::selftest_document(email::kPlanEnv);
  const auto plan = text ? email::parse_email_selftest_plan(*text) : std::unexpected(std::string());
  if (!plan) {
    selftest_log("Email text: not_run=all (no plan)");
    return;
  }
  const char* out_path = std::getenv(kEmailOutEnv);
  const ResultFile out = out_path ? open_appending(out_path) : nullptr;  // none: no records
  const auto editor = host.app && host.runtime
                          ? command::write::block_on_write_check(*host.runtime, host.prepare_editor, true)
                          : std::unexpected(command::write::kEditorNotSetUp);
  if (!editor) {
    selftest_log(fmt::format("Email text: not_run=all (editor: {})", command::command_outcome_name(editor.error())));
    return;
  }
  const auto settings = host.app->store().get_settings();
  const auto first_name = settings ? command::user_first_name(*settings) : std::nullopt;
  const bool american = command::ask::english_style_flag(*host.app);

  Counts counts;
  for (const auto& item : *plan) {
    const AppKind kind = email_text_kind(item.kind);
    command::write::WriteInput input;
    input.first_name = first_name;
    input.request = item.request;
    input.app = host.app;
    input.editor = *editor;
    input.target = kind;
    input.american = american;
    input.interactive = false;
    const std::uint64_t runs = std::max<std::uint64_t>(item.runs, 1);  // "runs" 0 is tried once
    for (std::uint64_t run = 1; run != 0 && run <= runs; ++run) {
      const auto start = host.clock->now();
      const auto written = compose(*host.runtime, input);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(host.clock->now() - start).count();
      if (!written) {
        ++counts.failed;
        continue;
      }
      const auto took = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
      const auto record = email_text_record(item, run, kind, first_name, *written, took);
      ++counts.runs;
      counts.ms.push_back(took);
      counts.subject_ok += record["subject_ok"].get<bool>() ? 1 : 0;
      counts.no_subject_in_body += record["no_subject_in_body"].get<bool>() ? 1 : 0;
      counts.details_kept += record["missing"].empty() ? 1 : 0;
      counts.no_invented += record["invented"].empty() ? 1 : 0;
      if (out) {
        const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        (void)std::fwrite(line.data(), 1, line.size(), out.get());
        (void)std::fflush(out.get());
      }
    }
  }
  selftest_log(summary(counts));
}

}  // namespace vireth::learn_selftest
