// Environment switches.
#include "env.h"

#include <cstdlib>
#include <cstring>

namespace transcribe {

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

const char* env_get(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

bool env_switch(const char* force_on, const char* force_off, bool def) {
  if (env_flag(force_on)) return true;
  return def && !env_flag(force_off);
}

bool use_direct_pw_conv(const char* backend_name) {
  if (env_flag("TRANSCRIBE_CONV_DIRECT_PW")) return true;
  if (env_flag("TRANSCRIBE_CONV_NO_DIRECT_PW")) return false;
  return backend_name == nullptr || std::strstr(backend_name, "Vulkan") == nullptr;
}

void read_flash_attn_env(bool* encoder_flash, bool* decoder_flash) {
  if (env_flag("TRANSCRIBE_NO_FLASH")) *encoder_flash = *decoder_flash = false;
  if (env_flag("TRANSCRIBE_FORCE_FLASH")) *encoder_flash = *decoder_flash = true;
}

}  // namespace transcribe
