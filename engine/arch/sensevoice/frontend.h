// Building the filterbank front end of a sensevoice model from its hyper-parameters and CMVN
// vectors; the FunASR-style families share these helpers. The front end is owned through a
// unique pointer, whose reset destroys it with its CMVN vectors and tables.
#pragma once

#include <memory>
#include <vector>

#include "fbank.h"
#include "hparams.h"

namespace transcribe::sensevoice {

// The configuration of the model's front end; the CMVN vectors (d_input floats each) are moved in.
FbankLfrConfig frontend_config(const SenseVoiceHParams& hp, std::vector<float> shift, std::vector<float> scale);

// An owned front end built from `config`, taking over its CMVN vectors.
std::unique_ptr<FbankLfrFrontend> make_frontend(FbankLfrConfig config);

// Installs `next` in `owner`, destroying the previous one.
void replace_frontend(std::unique_ptr<FbankLfrFrontend>& owner, std::unique_ptr<FbankLfrFrontend> next);

}  // namespace transcribe::sensevoice
