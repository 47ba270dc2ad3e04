// The size keys of a conformer encoder as the families that share that encoder read them
// ("stt.<family>.encoder.*").
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "gguf_kv.h"

namespace transcribe {

// Where a family keeps its conformer encoder's sizes.
struct ConformerKeyFields {
  int32_t *n_layers, *d_model, *n_heads, *d_ff, *conv_kernel, *subsampling_factor, *subsampling_channels,
      *pos_emb_max_len;
};

// The required UINT32 keys "<prefix>n_layers", "d_model", "n_heads", "d_ff", "conv_kernel",
// "subsampling_factor", "subsampling_channels" and "pos_emb_max_len", in that order (gguf_kv's
// messages for <family>).
inline transcribe_status read_conformer_keys(const GgufFile& g, const char* family, const std::string& prefix,
                                             const ConformerKeyFields& out) {
  const std::pair<const char*, int32_t*> sizes[] = {{"n_layers", out.n_layers},
                                                    {"d_model", out.d_model},
                                                    {"n_heads", out.n_heads},
                                                    {"d_ff", out.d_ff},
                                                    {"conv_kernel", out.conv_kernel},
                                                    {"subsampling_factor", out.subsampling_factor},
                                                    {"subsampling_channels", out.subsampling_channels},
                                                    {"pos_emb_max_len", out.pos_emb_max_len}};
  for (const auto& [name, field] : sizes)
    if (const auto st = kv_require_u32(g, family, (prefix + name).c_str(), *field)) return st;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
