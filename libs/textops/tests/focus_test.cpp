// Tests of the front application, the focus record and the kind of field.
#include "textops/focus.h"

#include <unistd.h>

#include "sim_fixture.h"

namespace vireth::textops {
namespace {

class Focus : public SimDesk {
 protected:
  void front(std::string app_id, platform::SimField f, std::int32_t pid = 200) {
    desktop().edit([&](platform::SimDesktopState& s) {
      platform::SimApp app;
      app.pid = pid;
      app.app_id = std::move(app_id);
      app.window_title = "Window";
      app.fields = {std::move(f)};
      s.apps.insert(s.apps.begin(), std::move(app));
    });
  }
  FieldKind kind() { return field_context(p().desktop(), get_focused_element_role(p().desktop())); }
};

platform::SimField text_field(std::string role = "AXTextField", std::string label = "", bool editable = true) {
  platform::SimField f;
  f.role = std::move(role);
  f.description = std::move(label);
  f.editable = editable;
  return f;
}

TEST_F(Focus, EveryKindOfField) {
  auto secure = text_field();
  secure.subrole = "AXSecureTextField";
  auto search = text_field();
  search.subrole = "AXSearchField";
  auto web = text_field("AXTextField", "Search");
  web.ancestor_roles = {"AXGroup", "AXWebArea"};
  auto panel = text_field();
  panel.element_pid = 999;
  const struct {
    const char* name;
    std::string app;
    platform::SimField field;
    std::int32_t pid;
    FieldKind want;
  } cases[] = {
      {"panel of another process", "com.example.app", panel, 200, FieldKind::Unread},
      {"this application", "com.example.app", text_field(), static_cast<std::int32_t>(getpid()), FieldKind::Vireth},
      {"own process with a password manager id", "org.keepassxc.keepassxc", text_field(),
       static_cast<std::int32_t>(getpid()), FieldKind::Vireth},
      {"own application id", "vireth", text_field(), 200, FieldKind::Vireth},
      {"secure field", "com.example.app", secure, 200, FieldKind::Secure},
      {"password manager", "org.KeePassXC.keepassxc", text_field(), 200, FieldKind::PasswordApp},
      {"browser chrome", "com.google.Chrome", text_field(), 200, FieldKind::AddressBar},
      {"address phrase", "com.example.app", text_field("AXTextField", "Enter address"), 200, FieldKind::AddressBar},
      {"search subrole", "com.example.app", search, 200, FieldKind::Search},
      {"search in a web page", "com.google.chrome.beta", web, 200, FieldKind::Search},
      {"search label", "com.example.app", text_field("AXTextArea", "Search mail"), 200, FieldKind::Search},
      {"message body", "com.example.app", text_field("AXTextArea", "Search message body"), 200, FieldKind::Field},
      {"subject", "com.example.app", text_field("AXTextField", "Subject:"), 200, FieldKind::HeaderField},
      {"to", "com.example.app", text_field("AXTextField", " To "), 200, FieldKind::HeaderField},
      {"finder list", "com.apple.finder", text_field("AXList", "", false), 200, FieldKind::Desktop},
      {"finder rename", "com.apple.finder", text_field("AXTextField"), 200, FieldKind::Field},
      {"read only", "com.example.app", text_field("AXTextArea", "", false), 200, FieldKind::ReadOnly},
      {"not text", "com.example.app", text_field("AXButton", "", false), 200, FieldKind::NotText},
      {"edit role", "com.example.app", text_field("Edit", "", false), 200, FieldKind::Field},
      {"field", "com.example.app", text_field("AXTextArea"), 200, FieldKind::Field},
  };
  for (const auto& c : cases) {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.resize(1); });
    front(c.app, c.field, c.pid);
    EXPECT_EQ(field_kind_name(kind()), field_kind_name(c.want)) << c.name;
  }
}

TEST_F(Focus, RecordOfTheFrontApplication) {
  auto panel = text_field();
  panel.element_pid = 999;
  panel.subrole = "AXSecureTextField";
  front("com.example.app", panel);
  desktop().edit([](platform::SimDesktopState& s) { s.apps.front().title_in_window_list = false; });
  const auto target = get_focused_element_role(p().desktop());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->app.pid, 200);
  EXPECT_EQ(target->app.bundle_id, "com.example.app");
  EXPECT_EQ(target->app.window_title, "Window");  // through accessibility
  EXPECT_FALSE(target->has_element);
  EXPECT_TRUE(target->is_secure);
  desktop().edit([](platform::SimDesktopState& s) { s.apps.clear(); });
  EXPECT_FALSE(get_focused_element_role(p().desktop()));
  EXPECT_EQ(field_context(p().desktop(), std::nullopt), FieldKind::Unread);
  desktop().edit([](platform::SimDesktopState& s) { s.accessibility = false; });
}

TEST(FocusLists, LabelsRolesAndApplications) {
  EXPECT_TRUE(is_mail_header_label("bcc::"));
  EXPECT_TRUE(is_mail_header_label("add people to this event"));
  EXPECT_FALSE(is_mail_header_label("total"));
  EXPECT_TRUE(is_browser_app("com.Microsoft.VSCode"));
  EXPECT_TRUE(is_browser_app("com.google.chrome.canary"));
  EXPECT_FALSE(is_browser_app("com.google.chromecast"));
  EXPECT_FALSE(is_browser_app("org.mozilla.firefox"));
  EXPECT_TRUE(is_single_line_role("AXComboBox"));
  EXPECT_FALSE(is_single_line_role("AXTextArea"));
  EXPECT_TRUE(is_text_role("Document"));
}

}  // namespace
}  // namespace vireth::textops
