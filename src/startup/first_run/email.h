// The e-mail screen's address and first name: checked, then kept on this computer only. Nothing
// sends them; the address stays pending. Neither is ever written to a log.
#pragma once

#include <string_view>

#include "startup/first_run/first_run_app.h"

namespace vireth::first_run {

inline constexpr std::string_view kMissingFirstName = "missing_first_name";
inline constexpr std::string_view kInvalidEmail = "invalid_email";

// The address rules, for an address already trimmed: at most 254 bytes, no white space anywhere,
// something before the first "@" and no second "@", no "." first or right before the "@", a
// domain of two or more labels none empty or with a hyphen at either end, and a last label of
// two or more bytes that are all letters.
bool is_valid_updates_email(std::string_view address);

// Fails with "missing_first_name" (checked first) or "invalid_email"; nothing is stored then.
wire::Status save_updates_email(FirstRunApp& app, std::string_view email, std::string_view first_name);

// The one place a kept address would be sent; there is no route yet, so it only says so.
void send_pending_updates_email(app::AppHandle& app);

}  // namespace vireth::first_run
