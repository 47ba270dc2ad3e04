// The tray icon's pictures (see tray_icons.h): a microphone, grey while idle, red with a dot
// while recording, blue with three dots while transcribing.
#include "lib/tray_icons.h"

#include "private_files/private_files.h"

namespace vireth::shell {

const std::array<TrayIcon, 3> kTrayIcons = {{
    {"vireth-tray-idle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="8.5" y="2.5" width="7" height="12" rx="3.5" fill="#8a939c"/>
<path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" fill="none" stroke="#8a939c" stroke-width="2" stroke-linecap="round"/>
</svg>
)"},
    {"vireth-tray-recording",
     R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="6.5" y="2.5" width="7" height="12" rx="3.5" fill="#e01b24"/>
<path d="M3.5 11a6.5 6.5 0 0 0 13 0M10 17.5V21M6.5 21h7" fill="none" stroke="#e01b24" stroke-width="2" stroke-linecap="round"/>
<circle cx="19.5" cy="4.5" r="3.5" fill="#e01b24"/>
</svg>
)"},
    {"vireth-tray-transcribing",
     R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="8.5" y="1.5" width="7" height="11" rx="3.5" fill="#3584e4"/>
<path d="M5.5 9.5a6.5 6.5 0 0 0 13 0M12 16v2.5" fill="none" stroke="#3584e4" stroke-width="2" stroke-linecap="round"/>
<circle cx="6" cy="21.5" r="1.8" fill="#3584e4"/><circle cx="12" cy="21.5" r="1.8" fill="#3584e4"/>
<circle cx="18" cy="21.5" r="1.8" fill="#3584e4"/>
</svg>
)"},
}};

std::expected<void, std::string> write_tray_icons(const std::filesystem::path& folder) {
  if (auto made = files::make_private_folder(folder); !made) return made;
  for (const auto& icon : kTrayIcons) {
    if (auto written = files::write_private_file_atomically(folder / (std::string(icon.name) + ".svg"), icon.svg); !written)
      return written;
  }
  return {};
}

}  // namespace vireth::shell
