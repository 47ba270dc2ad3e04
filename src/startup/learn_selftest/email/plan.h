// The e-mail self-tests' data: the plan (the spoken requests to try) and the pages (the local
// compose pages to try them on), each given as the whole JSON text of an environment variable,
// and their strict readers. A document with any fault is rejected whole.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::learn_selftest::email {

inline constexpr const char* kPlanEnv = "VIRETH_SELFTEST_EMAIL_PLAN";
inline constexpr const char* kPagesEnv = "VIRETH_SELFTEST_EMAIL_PAGES";

// One request of the plan.
struct Item {
  std::string id;
  std::string request;                // as the user would say it after pressing the Talk key
  std::string page;                   // key into the pages; empty when not given
  std::optional<std::string> kind;    // none when absent or null
  std::uint64_t runs = 0;
  bool operator==(const Item&) const = default;
};
using Plan = std::vector<Item>;

// One page that imitates a mail service's compose window.
struct Page {
  std::string file;
  std::string title;
  std::string focus;
  std::string subject0;
  bool box = false;
  bool two = false;
  std::string kind;  // "textarea" for a page whose only field is a plain text area
  std::string to0;
  bool operator==(const Page&) const = default;
};
using Pages = std::map<std::string, Page>;

// The error says only that the document is not usable; callers never show it.
std::expected<Plan, std::string> parse_email_selftest_plan(std::string_view text);
std::expected<Pages, std::string> parse_email_selftest_pages(std::string_view text);

// The value of the variable `name` as text; none when it is not set or not valid UTF-8.
std::optional<std::string> selftest_document(const char* name);

}  // namespace vireth::learn_selftest::email
