// The outer form of e-mail text: the frame a composed e-mail gets (subject, a greeting chosen by
// fixed rules, the body, the frame's own sign-off), and the tidying of the AI editor's output in
// the e-mail dictation mode (greeting names the user said, a closing and the user's first name).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::text {

// The body framed: the subject line and a blank line when the body had one, the greeting line,
// a blank line, the body, a blank line and "Best regards," with the validated user name.
std::string email_frame(std::string_view body, std::string_view request, const std::optional<std::string>& user_name);

// The e-mail mode's editor output finished without another model call. `first_name` is the
// user's first name from the settings (user_first_name), validated here again.
std::string finish_email_output(const std::optional<std::string>& first_name, std::string_view output,
                                std::string_view dictated);

}  // namespace vireth::text
