// What a spoken edit instruction asks for (translate, shorten, expand), and the read-only word
// tables that the guards on a model's edit share. The tables are built once, on first use, under a
// one-time guard; after that any thread reads them without a lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/fold.h"

namespace vireth::text {

// The three flags of an instruction, in this order; all false for an empty instruction.
struct InstructionKind {
  bool translate = false;
  bool shorten = false;
  bool expand = false;

  friend bool operator==(const InstructionKind&, const InstructionKind&) = default;
};

struct LockTables {
  PhraseList translate_phrases;      // 16, each as its folded words
  PhraseList shorten_phrases;        // 61
  PhraseList expand_phrases;         // 31
  std::vector<std::string> preamble_heads;  // 20, folded with fold_accents_and_quotes
  std::vector<std::string> label_words;     // 23, folded with fold_accents_and_quotes
  WordSet language_names;            // the 76 one-word names of the 79 (72 once folded alike)
  WordSet target_prepositions;       // 10
  WordSet articles;                  // 29
};

// The process-wide tables, built by build_lock_tables on the first call.
const LockTables& lock_tables();
LockTables build_lock_tables();

// Reads an instruction ("Translate it into French.", "make it shorter") into its three flags.
InstructionKind classify_instruction(std::string_view instruction);

}  // namespace vireth::text
