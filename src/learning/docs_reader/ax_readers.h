// The accessibility readers of the focused field and the front window's web document editor.
#pragma once

#include "learning/text_range/field.h"

namespace vireth::docs_reader {

using text_range::CaretText;
using text_range::Element;
using text_range::FocusedField;

// Whether the front window's web page shows the editor's accessibility menu; unknown (none)
// without a web page. Examines at most 6000 elements of the page.
std::optional<bool> docs_reader_present(platform::Desktop& desktop);

}  // namespace vireth::docs_reader
