// The sensevoice front-end helpers.
#include "frontend.h"

#include <utility>

namespace transcribe::sensevoice {

FbankLfrConfig frontend_config(const SenseVoiceHParams& hp, std::vector<float> shift, std::vector<float> scale) {
  FbankLfrConfig c;
  c.num_mels = hp.num_mels;
  c.sample_rate = hp.sample_rate;
  c.frame_length = hp.win_length;
  c.frame_shift = hp.hop_length;
  c.lfr_m = hp.lfr_m;
  c.lfr_n = hp.lfr_n;
  c.feature_dim = hp.d_input;
  c.upscale_samples = hp.upscale_samples;
  c.apply_cmvn = true;
  c.cmvn_shift = std::move(shift);
  c.cmvn_scale = std::move(scale);
  return c;
}

std::unique_ptr<FbankLfrFrontend> make_frontend(FbankLfrConfig config) {
  return std::make_unique<FbankLfrFrontend>(std::move(config));
}

void replace_frontend(std::unique_ptr<FbankLfrFrontend>& owner, std::unique_ptr<FbankLfrFrontend> next) {
  owner = std::move(next);
}

}  // namespace transcribe::sensevoice
