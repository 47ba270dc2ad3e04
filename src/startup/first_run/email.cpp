// Checking and keeping the updates address.
#include "startup/first_run/email.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::first_run {
namespace {

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Calls `f` with each code point (negative for an invalid sequence); stops when it returns false.
template <class F>
bool all_code_points(std::string_view text, F f) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes_of(text), i, length, c);
    if (!f(c)) return false;
  }
  return true;
}

bool is_white(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool label_ok(std::string_view label) {
  return !label.empty() && label.front() != '-' && label.back() != '-';
}

}  // namespace

bool is_valid_updates_email(std::string_view address) {
  if (address.size() > 254) return false;
  if (!all_code_points(address, [](UChar32 c) { return !is_white(c); })) return false;
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const auto local = address.substr(0, at);
  const auto domain = address.substr(at + 1);
  if (domain.find('@') != std::string_view::npos) return false;
  if (address.front() == '.' || local.back() == '.') return false;
  std::size_t labels = 0;
  std::string_view last;
  for (std::size_t from = 0;;) {
    const auto dot = domain.find('.', from);
    last = domain.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (!label_ok(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (labels < 2 || last.size() < 2) return false;
  return all_code_points(last, [](UChar32 c) { return c >= 0 && u_isUAlphabetic(c); });
}

wire::Status save_updates_email(FirstRunApp& app, std::string_view email, std::string_view first_name) {
  const auto address = text::trim_white_space(email);
  const auto name = text::trim_white_space(first_name);
  if (name.empty()) return std::unexpected(std::string(kMissingFirstName));
  if (!is_valid_updates_email(address)) return std::unexpected(std::string(kInvalidEmail));
  auto updated = app.store().update_settings([&](settings::AppSettings& s) {
    s.updates_email = settings::PrivateText(std::string(address));
    s.updates_first_name = settings::PrivateText(std::string(name));
    s.updates_email_pending = true;
    return true;
  });
  if (!updated) return std::unexpected(updated.error());
  VIRETH_INFO(kLogTarget, "First run: email and first name kept on this computer (not sent)");
  send_pending_updates_email(app.app());
  return {};
}

void send_pending_updates_email(app::AppHandle& app) {
  const auto s = app.store().get_settings();
  if (s && s->updates_email_pending && s->updates_email) {
    VIRETH_DEBUG(kLogTarget, "Updates email: pending, kept on this computer (no send route yet)");
  }
}

}  // namespace vireth::first_run
