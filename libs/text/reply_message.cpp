// Reply suggestion labels and the screen reply message with its scam signals.
#include "text/reply_message.h"

#include <algorithm>
#include <array>
#include <span>

#include "text/email_parts.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

struct Label {
  std::string_view lower;
  std::string_view written;
};
constexpr std::array<Label, 2> kLabels = {{{"yes", "Yes"}, {"no", "No"}}};
constexpr std::array<std::string_view, 4> kSeparators = {" \u2014 ", " \u2013 ", " - ", ": "};

constexpr std::array<std::string_view, 7> kPrize = {"lottery", "you have won", "you've won", "winner", "prize",
                                                    "inheritance", "beneficiary"};
constexpr std::array<std::string_view, 6> kFees = {"processing fee", "release your", "release the", "transfer fee",
                                                   "clearance fee", "to claim"};
constexpr std::array<std::string_view, 7> kBankDetails = {"bank account", "account number", "card number", "card details",
                                                          "bank details", "sort code", "bvn"};
constexpr std::array<std::string_view, 5> kCodes = {"password", "verification code", "one-time code", "otp", " pin "};
constexpr std::array<std::string_view, 5> kUrgency = {"within 24 hours", "urgent", "immediately", "act now", "suspended"};
constexpr std::array<std::string_view, 5> kPayment = {"gift card", "bitcoin", "crypto", "western union", "wire transfer"};
constexpr std::array<std::span<const std::string_view>, 6> kScamGroups = {kPrize, kFees, kBankDetails, kCodes, kUrgency, kPayment};

constexpr std::string_view kQuoteFence = "\"\"\"";
constexpr std::string_view kScamNote =
    "(The message above looks like a scam: write only a short reply that politely declines, shares no detail and "
    "promises nothing.)";

// Every run of three or more U+0022 shortened to two.
std::string without_quote_fences(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] == '"') ++end;
    out.append(std::min<std::size_t>(end - i, 2), '"');
    i = end;
  }
  return out;
}

}  // namespace

std::string tidy_reply_suggestion(std::string_view suggestion) {
  const std::string_view trimmed = trim_white_space(suggestion);
  const std::string lower = lowercase_full(trimmed);
  std::string text(trimmed);
  for (const Label& label : kLabels) {
    for (std::string_view sep : kSeparators) {
      const std::string prefix = std::string(label.lower) + std::string(sep);
      if (!lower.starts_with(prefix)) continue;
      text = std::string(label.written) + ", " + std::string(trim_white_space(trimmed.substr(prefix.size())));
      return capitalise_text(text);
    }
  }
  return capitalise_text(text);
}

std::string screen_reply_message(std::string_view request, std::string_view screen_text) {
  std::string out = "On my screen:\n";
  out += std::string(kQuoteFence) + "\n";
  out += without_quote_fences(trim_white_space(screen_text)) + "\n";
  out += std::string(kQuoteFence) + "\n\n";
  out += "My request: " + std::string(trim_white_space(request));
  const std::string lower = lowercase_full(screen_text);
  const auto groups = std::count_if(kScamGroups.begin(), kScamGroups.end(), [&](std::span<const std::string_view> g) {
    return std::any_of(g.begin(), g.end(), [&](std::string_view p) { return lower.find(p) != std::string::npos; });
  });
  if (groups >= 2) out += "\n\n" + std::string(kScamNote);
  return out;
}

}  // namespace vireth::text
