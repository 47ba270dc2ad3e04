// The e-mail writing test's read-back (see readback.h).
#include "startup/learn_selftest/email/readback.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "assistant/write/compose.h"
#include "assistant_text/subject/subject_lines.h"
#include "platform/png_image.h"
#include "startup/learn_selftest/eval_channel.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"
#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::AccessibleElement;

constexpr auto kWalkTimeout = 600ms;
constexpr auto kWalkLimit = 3s;
constexpr int kWalkDepth = 60;
constexpr int kWalkElements = 30000;
constexpr auto kProbeWait = 1500ms;
constexpr auto kCloseWait = 800ms;
constexpr std::uint32_t kPictureLongest = 1400;

using Match = std::function<bool(const AccessibleElement&)>;

Match matcher(std::string_view sort) {
  using command::write::ax_element_label;
  if (sort == "subject")
    return [](const AccessibleElement& e) {
      return command::write::is_single_line_field(e) && text::subject::subject_field_label(ax_element_label(e));
    };
  if (sort == "body")
    return [](const AccessibleElement& e) {
      return command::write::is_body_field(e) && command::write::is_body_label(ax_element_label(e));
    };
  if (sort == "textarea") return [](const AccessibleElement& e) { return e.string_attribute("AXRole") == "AXTextArea"; };
  return [](const AccessibleElement& e) {
    if (!command::write::is_single_line_field(e)) return false;
    const std::string label = ax_element_label(e);
    return command::write::is_recipient_label(label) && text::lowercase_full(label).find("search") == std::string::npos;
  };
}

struct Walk {
  const Match& match;
  runtime::Clock& clock;
  runtime::Clock::time_point start;
  int visited = 0;
  std::vector<std::string> found;

  bool over() const { return visited >= kWalkElements || clock.now() - start >= kWalkLimit; }

  void visit(const AccessibleElement& e, int depth) {
    if (over()) return;
    ++visited;
    if (match(e)) {
      found.push_back(command::write::ax_element_text(e));
      return;
    }
    if (depth >= kWalkDepth) return;
    for (const auto& child : e.children()) {
      if (over()) return;
      visit(*child, depth + 1);
    }
  }
};

std::string folded_white_space(std::string_view text) {
  std::string out;
  std::u32string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += text::from_scalars(word);
    word.clear();
  };
  for (const char32_t c : text::to_scalars(text)) {
    if (text::is_white_space(c)) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

ReplyChannel& overlay_channel(events::EventBus& bus) {
  static ReplyChannel* channel = [&bus] {
    auto* made = new ReplyChannel(std::string(kOverlayProbeEvent));  // lives until the process ends
    bus.add_sink(made->listener());
    return made;
  }();
  return *channel;
}

std::string file_safe(std::string_view part) {
  std::string out(part);
  for (char& c : out)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return out;
}

bool write_new_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace

std::vector<std::string> fields_by_name(const SelftestHost& host, std::int32_t pid, std::string_view sort) {
  auto& desktop = host.platform->desktop();
  desktop.set_messaging_timeout(kWalkTimeout);
  const auto window = desktop.focused_window(pid);
  if (!window) return {};
  const Match match = matcher(sort);
  Walk walk{match, *host.clock, host.clock->now()};
  walk.visit(*window, 0);
  return std::move(walk.found);
}

FocusedFieldKind focused_field_kind(const SelftestHost& host, std::int32_t pid) {
  const auto e = command::write::ax_focused_element(host.platform->desktop(), pid);
  if (!e) return FocusedFieldKind::None;
  if (command::write::is_single_line_field(*e))
    return text::subject::subject_field_label(command::write::ax_element_label(*e)) ? FocusedFieldKind::Subject
                                                                                    : FocusedFieldKind::OtherSingleLine;
  if (command::write::is_body_field(*e)) return FocusedFieldKind::Body;
  return e->editable() ? FocusedFieldKind::Body : FocusedFieldKind::NotEditable;
}

std::optional<bool> focus_in_recipient(const SelftestHost& host, std::int32_t pid) {
  const auto e = command::write::ax_focused_element(host.platform->desktop(), pid);
  if (!e) return std::nullopt;
  return command::write::is_recipient_field(*e);
}

std::string overlay_probe_script(std::uint64_t nonce) {
  const std::string name = json(std::string(kOverlayProbeEvent)).dump(-1, ' ', true);
  std::string script = "(() => {\nconst nonce = " + std::to_string(nonce) + ";\n";
  script += "try {\n";
  script += "const stage = document.querySelector('.ov-stage');\n";
  script += "const notice = document.querySelector('.snotice-text');\n";
  script += "const payload = {nonce, shown: !!stage && stage.classList.contains('show'), text: notice ? String(notice.innerText) : ''};\n";
  script += "Promise.resolve(globalThis.__vireth_emit(" + name + ", payload)).catch(() => undefined);\n";
  script += "} catch (_) {}\n})();";
  return script;
}

OverlayProbe parse_overlay_probe(const json& answer) {
  OverlayProbe probe;
  if (const auto shown = answer.find("shown"); shown != answer.end() && shown->is_boolean()) probe.shown = shown->get<bool>();
  if (const auto text = answer.find("text"); text != answer.end() && text->is_string())
    probe.text = folded_white_space(text->get<std::string>());
  return probe;
}

std::optional<OverlayProbe> probe_overlay(const SelftestHost& host) {
  if (!host.events || !host.has_page(kOverlayWindow)) return std::nullopt;
  ReplyChannel& channel = overlay_channel(*host.events);
  const std::uint64_t nonce = channel.next_nonce();
  const auto lock = channel.lock_receiver();
  channel.drain();
  if (!host.evaluate_script(kOverlayWindow, overlay_probe_script(nonce))) return std::nullopt;
  const auto answer = channel.wait_reply(*host.clock, host.clock->now(), kProbeWait, nonce, ReplyChannel::ErrorReplies::Skip);
  if (!answer) return std::nullopt;
  return parse_overlay_probe(*answer);
}

std::string overlay_picture_name(std::string_view stem, std::string_view id, std::uint64_t count) {
  return fmt::format("overlay-{}-{}-{}.png", file_safe(stem), file_safe(id), count);
}

platform::WindowImage scaled_to_fit(const platform::WindowImage& image, std::uint32_t longest) {
  const std::uint32_t side = std::max(image.width, image.height);
  if (side <= longest || image.width == 0 || image.height == 0) return image;
  const double ratio = static_cast<double>(longest) / side;
  platform::WindowImage out;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * ratio + 0.5));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * ratio + 0.5));
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // Each output pixel averages the source pixels whose centres fall in its area.
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * image.height / out.height);
    const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(y + 1) * image.height / out.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * image.width / out.width);
      const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(x + 1) * image.width / out.width));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy)
        for (std::uint32_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += image.rgba[(static_cast<std::size_t>(sy) * image.width + sx) * 4 + c];
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

std::optional<std::string> save_overlay_screenshot(const SelftestHost& host, const email::Page& page,
                                                   const email::Item& item, const command::write::WriteSelfTestRecord& report) {
  const char* folder = std::getenv(kScratchEnv);
  if (!folder || !*folder || !host.panels || !host.panels->exists(kOverlayWindow)) return std::nullopt;
  const auto number = host.panels->window_number(kOverlayWindow);
  if (!number) return std::nullopt;
  const auto image = host.platform->screen_capture().capture_window(*number);
  if (!image || image->width < 2 || image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4)
    return std::nullopt;
  const auto scaled = scaled_to_fit(*image, kPictureLongest);
  const auto bytes = platform::encode_png(platform::TrayImage{scaled.width, scaled.height, scaled.rgba});
  if (!bytes) return std::nullopt;
  const std::filesystem::path path = std::filesystem::path(folder) / overlay_picture_name(page_stem(page.file), item.id, report.count);
  if (!write_new_file(path, *bytes)) return std::nullopt;
  return path.string();
}

void close_page_window(const SelftestHost& host, std::string_view title) {
  if (title.empty()) return;
  const auto front = focused_window_title(host.platform->desktop());
  if (!front || front->find(title) == std::string::npos) return;
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::CloseWindow});
  host.clock->sleep_for(kCloseWait);
}

std::string page_stem(std::string_view file) {
  return std::filesystem::path(std::string(file)).stem().string();
}

}  // namespace vireth::learn_selftest
