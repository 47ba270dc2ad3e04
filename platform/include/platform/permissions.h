// Where the permissions the application relies on stand: the microphone, the accessibility
// access that reads fields and listens to keys, and secure keyboard entry; and the way to the
// system's settings for them. On Linux no permission gates the microphone (a reachable input
// device counts as granted), accessibility access is the reachable X11 display the key listener
// and AT-SPI work through, no system prompt exists and no privacy settings can be opened.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vireth::platform {

// The system's microphone authorisation.
enum class MicrophoneAuthorization { NotDetermined, Restricted, Denied, Authorized, Unknown };

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Never asks for the permission itself.
  virtual MicrophoneAuthorization microphone_authorization() = 0;
  virtual bool accessibility_trusted() = 0;
  // Asks the system to list the application under accessibility access, showing its prompt.
  virtual void prompt_accessibility_listing() = 0;
  // Whether the system's own accessibility prompt is on screen now.
  virtual bool accessibility_prompt_showing() = 0;
  // Starts the opener of a system settings link without waiting for it; fails with the system's
  // error text when it cannot be started.
  virtual std::expected<void, std::string> open_settings_link(std::string_view link) = 0;
  // Whether another program has turned secure keyboard entry on (keys withheld from listeners).
  virtual bool secure_input_enabled() = 0;
};

}  // namespace vireth::platform
