// A clipboard manager for the tests that answers a hand-over at once, as most desktops' managers
// do: it owns CLIPBOARD_MANAGER; asked for SAVE_TARGETS, it reads the clipboard's text, takes the
// clipboard over and serves that text from then on, and answers the request as done. It runs on a
// thread and X connection of its own (DISPLAY must be set before one is made). Text only, and no
// transfer in parts: enough for the short texts the tests hand over.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vireth::testing {

class PromptClipboardManager {
 public:
  PromptClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    kept_property_ = XInternAtom(display_, "VIRETH_TEST_KEPT", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    XSync(display_, False);
    owning_ = XGetSelectionOwner(display_, manager_) == window_;
    if (owning_) thread_ = std::thread([this] { serve(); });
  }
  ~PromptClipboardManager() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  PromptClipboardManager(const PromptClipboardManager&) = delete;
  PromptClipboardManager& operator=(const PromptClipboardManager&) = delete;

  // It owns CLIPBOARD_MANAGER and serves.
  bool ok() const { return owning_; }
  // The text taken over at the last hand-over; none before one.
  std::optional<std::string> kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  void serve() {
    std::optional<XSelectionRequestEvent> asked;  // the hand-over waiting for the clipboard's text
    while (!stop_.load()) {
      if (!XPending(display_)) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        (void)::poll(&fd, 1, 50);
        continue;
      }
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type == SelectionRequest && ev.xselectionrequest.selection == manager_ &&
          ev.xselectionrequest.target == save_targets_) {
        asked = ev.xselectionrequest;
        XConvertSelection(display_, clipboard_, utf8_, kept_property_, window_, CurrentTime);
      } else if (ev.type == SelectionNotify && ev.xselection.selection == clipboard_ && asked) {
        std::optional<std::string> text;
        if (ev.xselection.property != None) text = read_property();
        {
          std::lock_guard lock(mutex_);
          kept_ = text;
        }
        if (text) XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        answer(*asked, text ? asked->property : None);
        asked.reset();
      } else if (ev.type == SelectionRequest && ev.xselectionrequest.selection == clipboard_) {
        serve_clipboard(ev.xselectionrequest);
      } else if (ev.type == SelectionRequest) {
        answer(ev.xselectionrequest, None);
      }
      XFlush(display_);
    }
  }

  std::optional<std::string> read_property() {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, kept_property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return std::nullopt;
    std::string text = data ? std::string(reinterpret_cast<const char*>(data), items) : std::string();
    if (data) XFree(data);
    return text;
  }

  void serve_clipboard(const XSelectionRequestEvent& request) {
    std::optional<std::string> text = kept();
    Atom property = request.property == None ? request.target : request.property;
    if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
    } else if (request.target == utf8_ && text) {
      XChangeProperty(display_, request.requestor, property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
    } else {
      property = None;
    }
    answer(request, property);
  }

  void answer(const XSelectionRequestEvent& request, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom manager_ = 0, clipboard_ = 0, save_targets_ = 0, targets_ = 0, utf8_ = 0, kept_property_ = 0;
  bool owning_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::optional<std::string> kept_;
  std::thread thread_;
};

}  // namespace vireth::testing
