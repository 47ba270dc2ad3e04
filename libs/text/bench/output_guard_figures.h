// The output guards' figures that guard-bench prints after its own.
#pragma once

namespace vireth::text {

// Prints output_check_1500_words_us and invented_details_500_words_us; false when a check gave
// an impossible answer on the unchanged text.
bool print_output_guard_figures();

}  // namespace vireth::text
