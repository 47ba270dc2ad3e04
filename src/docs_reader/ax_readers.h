// Minimal form of the accessibility readers of the focused field and the front window's web
// editor, with the calling thread's tally of text reads. This platform has no accessibility
// service yet, so the readers answer "unknown" and "no_ax"; the learning-from-edits code
// replaces this file in place with readers over the platform's accessibility service.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vireth::docs_reader {

// An accessibility element the holder owns; released when the handle goes.
class AxElement {
 public:
  struct Node {
    virtual ~Node() = default;
  };
  AxElement() = default;
  explicit AxElement(std::unique_ptr<Node> node) : node_(std::move(node)) {}
  Node* get() const { return node_.get(); }

 private:
  std::unique_ptr<Node> node_;
};

struct FocusedField {
  AxElement element;
  std::string app_title;
  std::string bundle_id;
};

// The text read around the caret, as UTF-16 units.
struct CaretText {
  std::u16string text;
  std::size_t before = 0;     // units taken before the selection
  std::size_t selection = 0;  // the selection's length
  bool at_start = false;
  bool at_end = false;
};

// The calling thread's tally of accessibility text reads.
struct AxReadTally {
  std::uint64_t reads = 0;
  std::uint64_t units = 0;
  std::uint64_t max_units = 0;
  std::uint64_t micros = 0;
};
AxReadTally& ax_read_tally();  // this thread's

// Whether the front window's web editor shows its screen-reader menu; unknown without one.
std::optional<bool> docs_reader_present();
// The focused field, or a reason code ("no_ax", "no_focus", "secure").
std::variant<FocusedField, std::string> read_focused_field();
std::optional<CaretText> read_text_near_caret(const AxElement& element, std::size_t before, std::size_t after);

}  // namespace vireth::docs_reader
