// Small rules the ONNX families share: the text clean-up of the families' transcripts and reading the
// first output of a run as a three-dimensional score array.
#pragma once

#include <string>
#include <string_view>

#include "onnx-speech/onnx/session.h"

namespace onnx_speech {

// White space trimmed at both ends, then every " '" replaced by "'".
std::string tidy_piece_text(std::string_view text);

// The text without white space at either end.
std::string_view trim_white(std::string_view text);

// The UTF-8 text without Unicode white space (the White_Space characters: the ASCII ones, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at either end.
std::string_view trim_unicode_white(std::string_view text);

// The first output of the run (by position) as floats; Inference when there is none or it is
// not three-dimensional.
OnnxResult<OutputArray<float>> first_output_3d(const vonnx::RunOutputs& outputs);

}  // namespace onnx_speech
