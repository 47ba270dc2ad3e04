// Environment switches read by the engine each time they are consulted.
#pragma once

namespace transcribe {

// Set, not empty, and not starting with the digit zero.
bool env_flag(const char* name);

// The value when set and not empty, else null.
const char* env_get(const char* name);

// True when `force_on` is a true flag; else `def`, turned off when `force_off` is a true flag.
bool env_switch(const char* force_on, const char* force_off, bool def);

// Whether pointwise convolutions run as plain matrix products on the named back end.
bool use_direct_pw_conv(const char* backend_name);

// Applies "TRANSCRIBE_NO_FLASH" (both off) then "TRANSCRIBE_FORCE_FLASH" (both on) to the defaults.
void read_flash_attn_env(bool* encoder_flash, bool* decoder_flash);

}  // namespace transcribe
