// Action words, format-word instructions and per-application formatting chords (see
// action_words.h).
#include "dictation/spoken_command/action_words.h"

#include <algorithm>
#include <array>

#include "text/edit_command.h"
#include "text/utf8_chars.h"
#include "learning/text_range/page.h"

namespace vireth::command {
namespace {

constexpr std::array<std::string_view, 9> kStyleWords = {
    "bold", "italic", "underline", "strikethrough", "heading", "subheading", "bullets", "numbering",
    "clear_formatting"};

constexpr std::array<std::string_view, 18> kTransformWords = {
    "upper", "lower", "title", "sentence", "capitalise_first", "uncaps", "camel", "snake", "kebab",
    "pascal", "constant", "bullets", "numbering", "sort", "reverse", "dedupe", "remove_blank_lines",
    "trim_spaces"};

constexpr std::array<std::string_view, 52> kSkipWords = {
    "make", "it", "its", "this", "that", "these", "those", "them", "the", "a", "an", "and", "also",
    "both", "all", "be", "to", "into", "in", "turn", "put", "set", "then", "too", "as", "well",
    "text", "word", "words", "selection", "selected", "highlight", "highlighted", "now", "just",
    "plus", "with", "do", "can", "could", "would", "will", "you", "for", "me", "so", "ok", "okay",
    "hey", "vireth", "please", "each"};

constexpr std::string_view kTranslatePrefix = "Translate it into ";

bool is_piece_cut(char32_t c) {
  return text::is_white_space(c) || c == U',' || c == U'-' || c == U'/' || c == U'&' || c == U'+';
}

// The pieces of an instruction, trimmed of everything but letters and digits at both ends.
std::vector<std::string> instruction_pieces(std::string_view instruction) {
  std::vector<std::string> pieces;
  std::u32string piece;
  auto flush = [&] {
    std::size_t b = 0, e = piece.size();
    while (b < e && !text::is_alphanumeric(piece[b])) ++b;
    while (e > b && !text::is_alphanumeric(piece[e - 1])) --e;
    if (e > b) pieces.push_back(text::from_scalars(std::u32string_view(piece).substr(b, e - b)));
    piece.clear();
  };
  for (char32_t c : text::to_scalars(instruction)) {
    if (is_piece_cut(c)) {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return pieces;
}

// A step that a keyboard chord or a case change can do.
bool is_format_word_step(const text::EditStep& step) {
  if (const auto* f = std::get_if<text::FormatStep>(&step)) return static_cast<std::uint8_t>(f->style) <= 3;
  if (const auto* t = std::get_if<text::TransformStep>(&step)) return static_cast<std::uint8_t>(t->kind) <= 5;
  return false;
}

std::string style_code(text::FormatStyle style, bool remove) {
  return (remove ? "un" : "") + std::string(format_style_word(style));
}

std::string instruction_code(const std::string& label, std::optional<std::string>& language) {
  for (const auto& info : text::kEditCommands) {
    if (label == info.instruction) return std::string(info.name);
  }
  if (label.size() > kTranslatePrefix.size() && label.starts_with(kTranslatePrefix) && label.ends_with('.')) {
    language = label.substr(kTranslatePrefix.size(), label.size() - kTranslatePrefix.size() - 1);
    return "translate";
  }
  return "custom";
}

struct TextEditDescriber {
  CommandStep& out;
  void operator()(const text::DeleteLastWords& e) { out.code = "delete_words", out.count = e.count; }
  void operator()(const text::DeleteLastSentences& e) { out.code = "delete_sentences", out.count = e.count; }
  void operator()(const text::DeleteLastParagraph&) { out.code = "delete_paragraph"; }
  void operator()(const text::DeletePhrase& e) { out.code = "delete_phrase", out.phrase = e.phrase; }
  void operator()(const text::ReplacePhrase& e) { out.code = "replace", out.phrase = e.replacement; }
  void operator()(const text::InsertText& e) { out.code = "insert", out.phrase = e.text; }
  void operator()(const text::SelectPhrase& e) { out.code = "select", out.phrase = e.phrase; }
  void operator()(const text::SelectLastSentence&) { out.code = "select"; }
  void operator()(const text::FormatPhrase& e) {
    out.code = "format_phrase", out.phrase = e.phrase, out.format = style_code(e.style, e.remove);
  }
  void operator()(const text::TransformPhrase& e) {
    out.code = "transform_phrase", out.phrase = e.phrase, out.format = std::string(transform_word(e.kind));
  }
};

using P = AppFormatProfile;
using C = std::optional<std::string_view>;
constexpr C n = std::nullopt;

// Chords in the order bold, italic, underline, strikethrough, heading, subheading, bullets,
// numbering, clear formatting.
const std::array<AppFormatProfile, 15> kProfiles = {{
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+X", "Cmd+Option+1", "Cmd+Option+2", "Cmd+Shift+8", "Cmd+Shift+7", "Cmd+\\"},
      "google docs", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", n, n, n, "Cmd+Shift+8", "Cmd+Shift+7", "Cmd+\\"}, "gmail", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+X", "Cmd+Option+1", "Cmd+Option+2", "Cmd+Shift+L", n, n}, "word",
      kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", n, n, n, n, n, n}, "apple text", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", n, "Cmd+Shift+H", "Cmd+Shift+J", "Cmd+Shift+7", "Cmd+Shift+9", n}, "notes",
      kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+X", n, n, n, n, n}, "outlook", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Ctrl+X", "Cmd+Option+1", "Cmd+Option+2", n, n, n}, "teams", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+S", "Cmd+Option+1", "Cmd+Option+2", "Cmd+Option+5", "Cmd+Option+6", n},
      "notion", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", n, n, n, n, n, n, n}, "obsidian", kMarkupMarkdown, 0},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+U", "Cmd+1", "Cmd+2", "Cmd+L", "Cmd+Shift+L", n}, "bear", kMarkupRich, 1},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", "Cmd+Shift+X", n, n, "Cmd+Shift+8", "Cmd+Shift+7", n}, "slack", kMarkupRich, 1},
    P{{n, n, n, n, n, n, n, n, n}, "whatsapp", kMarkupChat, 0},
    // The word processors of Linux desktops: their chords only (Cmd stands for Control there);
    // Writer's headings are its paragraph styles Heading 1 and 2, and Control+M clears direct
    // formatting.
    P{{"Cmd+B", "Cmd+I", "Cmd+U", n, n, n, n, n, n}, "abiword", kMarkupRich, 0},
    P{{"Cmd+B", "Cmd+I", "Cmd+U", n, "Cmd+1", "Cmd+2", n, n, "Cmd+M"}, "libreoffice writer", kMarkupRich, 0},
    P{{n, n, n, n, n, n, n, n, n}, "plain", kMarkupPlain, 0},
}};

constexpr std::string_view kBrowser = "browser";

struct IdRow {
  std::string_view id;
  std::string_view profile;  // a profile name, or kBrowser
};

constexpr std::array<IdRow, 38> kIds = {{
    {"com.microsoft.word", "word"}, {"winword.exe", "word"},
    {"com.apple.iwork.pages", "apple text"}, {"com.apple.mail", "apple text"}, {"com.apple.textedit", "apple text"},
    {"com.apple.notes", "notes"},
    {"com.microsoft.outlook", "outlook"}, {"outlook.exe", "outlook"}, {"olk.exe", "outlook"},
    {"com.microsoft.teams", "teams"}, {"com.microsoft.teams2", "teams"}, {"ms-teams.exe", "teams"},
    {"teams.exe", "teams"},
    {"notion.id", "notion"}, {"notion.exe", "notion"},
    {"md.obsidian", "obsidian"}, {"obsidian.exe", "obsidian"},
    {"net.shinyfrog.bear", "bear"},
    {"abiword", "abiword"},  // the Linux desktop's id of an application it has no table name for: its process name
    {"libreoffice-writer", "libreoffice writer"},  // Writer's window class (every LibreOffice program is soffice.bin)
    {"com.tinyspeck.slackmacgap", "slack"}, {"slack.exe", "slack"},
    {"net.whatsapp.whatsapp", "whatsapp"}, {"desktop.whatsapp", "whatsapp"}, {"whatsapp.exe", "whatsapp"},
    {"whatsapp.root.exe", "whatsapp"},
    {"com.apple.safari", kBrowser}, {"com.google.chrome", kBrowser}, {"com.google.chrome.beta", kBrowser},
    {"com.google.chrome.canary", kBrowser}, {"com.brave.browser", kBrowser}, {"org.mozilla.firefox", kBrowser},
    {"com.microsoft.edgemac", kBrowser}, {"company.thebrowser.browser", kBrowser}, {"chrome.exe", kBrowser},
    {"msedge.exe", kBrowser}, {"brave.exe", kBrowser}, {"firefox.exe", kBrowser},
}};

// Gmail's web mail, secure, with the slash after the host: 24 characters.
constexpr std::string_view kGmailPrefix = "https://mail.google.com/";
static_assert(kGmailPrefix.size() == 24);

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_docs_title(std::string_view title) {
  return title.ends_with(" - Google Docs") || title.find(" - Google Docs -") != std::string_view::npos ||
         title.find(" - Google Docs and ") != std::string_view::npos;
}

}  // namespace

std::string_view format_style_word(text::FormatStyle style) { return kStyleWords.at(static_cast<std::size_t>(style)); }

std::string_view transform_word(text::TransformKind kind) {
  return kTransformWords.at(std::min<std::size_t>(static_cast<std::size_t>(kind), kTransformWords.size() - 1));
}

nlohmann::ordered_json step_json(const CommandStep& step) {
  nlohmann::ordered_json j;
  j["code"] = step.code;
  if (step.language) j["language"] = *step.language;
  if (step.phrase) j["phrase"] = *step.phrase;
  if (step.count) j["count"] = *step.count;
  if (step.format) j["format"] = *step.format;
  if (step.total) j["total"] = *step.total;
  return j;
}

std::optional<std::vector<text::EditStep>> format_word_commands(std::string_view instruction) {
  std::vector<text::EditStep> steps;
  for (const std::string& piece : instruction_pieces(instruction)) {
    const std::string word = text::lowercase_full(piece);
    if (std::find(kSkipWords.begin(), kSkipWords.end(), word) != kSkipWords.end()) continue;
    const text::EditRecognition answer = text::recognise_edit_command(word);
    if (std::holds_alternative<text::RecognitionEmpty>(answer)) continue;
    const auto* found = std::get_if<text::RecognitionSteps>(&answer);
    if (!found || found->steps.size() != 1 || !is_format_word_step(found->steps.front())) return std::nullopt;
    steps.push_back(found->steps.front());
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

CommandStep describe_command_step(const text::EditStep& command) {
  CommandStep out;
  if (const auto* edit = std::get_if<text::TextEdit>(&command)) {
    std::visit(TextEditDescriber{out}, *edit);
  } else if (const auto* f = std::get_if<text::FormatStep>(&command)) {
    out.code = style_code(f->style, f->remove);
  } else if (const auto* t = std::get_if<text::TransformStep>(&command)) {
    out.code = std::string(transform_word(t->kind));
  } else {
    out.code = instruction_code(std::get<text::InstructionStep>(command).label, out.language);
  }
  return out;
}

const AppFormatProfile* format_profile_named(std::string_view name) {
  const auto it = std::find_if(kProfiles.begin(), kProfiles.end(), [&](const P& p) { return p.name == name; });
  return it == kProfiles.end() ? nullptr : &*it;
}

const AppFormatProfile& app_format_shortcut(std::string_view bundle_id, const std::optional<std::string>& window_title,
                                            const std::function<std::optional<std::string>()>& focused_url) {
  const AppFormatProfile& plain = *format_profile_named("plain");
  if (bundle_id.empty()) return plain;
  const std::string id = ascii_lower(bundle_id);
  const auto row = std::find_if(kIds.begin(), kIds.end(), [&](const IdRow& r) { return r.id == id; });
  const bool browser = row != kIds.end() && row->profile == kBrowser;
  if (!browser) return row == kIds.end() ? plain : *format_profile_named(row->profile);
  const std::string_view title = window_title ? std::string_view(*window_title) : std::string_view();
  if (is_docs_title(title)) return *format_profile_named("google docs");
  if (title.find("Gmail") != std::string_view::npos) return *format_profile_named("gmail");
  const std::optional<std::string> url = focused_url ? focused_url() : std::nullopt;
  if (!url) return plain;
  if (text_range::classify_editor_url(*url) == text_range::EditorKind::Docs) return *format_profile_named("google docs");
  if (url->starts_with(kGmailPrefix)) return *format_profile_named("gmail");
  return plain;
}

}  // namespace vireth::command
