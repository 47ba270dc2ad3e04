// The facts every fixed answer about Vireth and its creator comes from: one compiled-in document
// (identity_facts.txt, "key<TAB>text" per line, "#" comment lines) read once into a shared table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::about {

// The product data the identity rules test against: the creator's names as whole words.
inline constexpr std::string_view kCreatorFirstName = "Firstname";
inline constexpr std::string_view kCreatorSurname = "Lastname";
inline constexpr std::string_view kCreatorFullName = "Firstname Lastname";
inline constexpr std::string_view kCreatorFirstLower = "firstname";
inline constexpr std::string_view kCreatorSurnameLower = "lastname";
inline constexpr std::string_view kCreatorFullLower = "firstname lastname";
inline constexpr std::string_view kCreatorHomeTownLower = "hometown";

// The document itself.
extern const std::string_view IdentityFacts;

struct IdentityFact {
  std::string key;
  std::string text;
};

// Reads the entries of a facts document one by one.
class IdentityFactReader {
 public:
  explicit IdentityFactReader(std::string_view document) : rest_(document) {}
  // The next entry, or nothing at the end. Blank lines, lines whose first character is "#" and
  // lines without a TAB are skipped; key and text are trimmed.
  std::optional<IdentityFact> next_identity_fact();

 private:
  std::string_view rest_;
};

// Every entry of a document in order.
std::vector<IdentityFact> build_identity_answers(std::string_view document);

// The shared table built from `IdentityFacts` on first use.
std::span<const IdentityFact> identity_answers();

// The text of the first entry with this key; empty when there is none.
std::string identity_fact(std::string_view key);

// The answer for a question about the product that nothing else covers (the "unknown" entry).
std::string identity_answer_text();

}  // namespace vireth::text::about
