// The simulated computer's permission states and activity assertions, set and read by tests.
// Thread rules: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/activity.h"
#include "platform/permissions.h"
#include "platform/sim_keys.h"

namespace vireth::platform {

class SimSession {
 public:
  struct Activity {
    std::uint64_t token = 0;
    std::uint64_t options = 0;
    std::string reason;
    bool ended = false;
  };

  void set_microphone(MicrophoneAuthorization value);
  // The accessibility prompt appears on the `look`-th look after a prompting check (1: the
  // first look); none: it never appears.
  void set_prompt_on_look(std::optional<int> look);
  // Opening a settings link fails with `error` from now on (none: it starts).
  void set_open_error(std::optional<std::string> error);
  void set_secure_input(bool on);

  std::vector<Activity> activities() const;
  std::vector<std::string> opened_links() const;
  int prompting_checks() const;
  int prompt_looks() const;

  // The services' side.
  MicrophoneAuthorization microphone() const;
  void prompt();
  bool prompt_showing();
  std::expected<void, std::string> open(std::string_view link);
  bool secure_input() const;
  std::uint64_t begin(std::uint64_t options, std::string_view reason);
  void end(std::uint64_t token);

 private:
  mutable std::mutex mutex_;
  MicrophoneAuthorization microphone_ = MicrophoneAuthorization::Authorized;
  std::optional<int> prompt_on_look_;
  std::optional<std::string> open_error_;
  bool secure_input_ = false;
  std::vector<Activity> activities_;
  std::vector<std::string> opened_;
  int prompting_checks_ = 0;
  int looks_ = 0;
};

std::unique_ptr<ProcessActivity> sim_activity_service(std::shared_ptr<SimSession> session);
// Accessibility access follows the simulated keyboard's trust.
std::unique_ptr<Permissions> sim_permissions_service(std::shared_ptr<SimSession> session,
                                                     std::shared_ptr<SimKeys> keys);

}  // namespace vireth::platform
