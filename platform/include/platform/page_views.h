// Web views that show the application's pages inside its windows, one view per window label.
// Pages load from the application's own URI scheme, whose files the owner serves, and a view
// never leaves it: a navigation of the page or of a frame in it to any other address (other
// than "about:") is refused. A page posts messages to one script message handler and receives
// one reply per message; the owner can run a script in a window's page. The Linux
// implementation is WebKitGTK (platform/linux).
//
// Thread rules: make_page_views, open and destruction on the toolkit's main thread; evaluate,
// repaint and every MessageReply may be called from any thread (they run on the main thread).
// The callbacks of PageViewsOptions are called on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform {

struct PageFile {
  std::string content_type;
  std::string body;
};

// Answers one message with a JSON text, which the page receives as the value of its post's
// promise. Call it exactly once.
using MessageReply = std::function<void(std::string json)>;

// Filled by `DesktopHost::start` in src/pages/page_host/desktop/desktop_host.cpp.
struct PageViewsOptions {
  std::string scheme;  // the pages' URI scheme, e.g. "vireth-page"
  std::string handler;  // the script message handler's name (window.webkit.messageHandlers.<handler>)
  // A file of the scheme by URL path ("/", "/assets/x.js"); the failure is the not-found text.
  std::function<std::expected<PageFile, std::string>(std::string_view path)> serve;
  // A message from the page of window `window`: `json` is the posted value as JSON text.
  std::function<void(std::string_view window, std::string json, MessageReply reply)> message;
  // Each time a window's view has committed to a new page (the old page and its scripts are gone).
  std::function<void(std::string_view window)> committed;
  // Each time a window's page has finished loading: its URI.
  std::function<void(std::string_view window, std::string_view uri)> loaded;
  // Each refused navigation: the address it asked for.
  std::function<void(std::string_view window, std::string_view uri)> refused;
  // Each time the process that ran a window's page has ended (it crashed, or was ended for its
  // memory): why, and whether the view loads its page again (each view does so a few times a
  // minute at most, so that a page that ends its process at once is not loaded over and over).
  std::function<void(std::string_view window, std::string_view reason, bool loading_again)> ended;
  bool inspector = false;  // the web inspector (debug builds)
  // Sent as the "Content-Security-Policy" of every file of the scheme; empty: none.
  std::string content_security_policy;
  // The floating panels (windows with an alpha channel that paint themselves) whose views paint
  // straight into their window rather than through composited layers: a fraction of the cost where
  // the compositor's GL runs on the processor (no GPU, or a software driver), for a panel that
  // changes a little many times a second (the recording meter). Such a view lays each update over
  // what it showed before, so where its page becomes transparent the old pixels stay until
  // `repaint` (after each change of the panel's look).
  std::vector<std::string> straight_panels;
};

class PageViews {
 public:
  virtual ~PageViews() = default;
  // Puts a view for window `label` into `toolkit_window` (the toolkit's own toplevel window, a
  // GtkWindow* on Linux, which must outlive this object) and loads `uri` in it.
  virtual void open(std::string_view label, void* toolkit_window, std::string_view uri) = 0;
  // Runs `script` in the page of window `label`; nothing when the label has no view.
  virtual void evaluate(std::string_view label, std::string script) = 0;
  // For a view that paints straight (PageViewsOptions::straight_panels): drops what it kept of
  // its earlier pictures and has its page painted anew, again and again until the transitions of
  // a change of look (the scripts given before) are over. Nothing for another view. Any thread.
  virtual void repaint(std::string_view label) = 0;
};

// Fails when no web view can be made (no display, or a scheme the engine refuses).
std::expected<std::unique_ptr<PageViews>, std::string> make_page_views(PageViewsOptions options);

}  // namespace vireth::platform
