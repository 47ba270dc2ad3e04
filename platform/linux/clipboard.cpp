// The X11 CLIPBOARD selection as the pasteboard: while this process owns it, a serving thread
// answers other clients from the written item (plain text under the usual text targets, HTML,
// RTF, and the transient/concealed markers as the password-manager hint clipboard managers
// honour); otherwise reads ask the owner for its targets and their data, each bounded in time.
//
// The change count moves on every write of ours and whenever another client takes the selection
// from us, which is what the restore rule needs: a write by anyone after ours is seen.
// Content larger than one request's worth travels in increments (INCR): served as the requestor
// deletes each piece, read piece by piece as the owner writes them.
//
// What this process serves ends with it: before that, the content is handed to the clipboard
// manager by the freedesktop convention (a SAVE_TARGETS request to the CLIPBOARD_MANAGER
// selection's owner, whose reads are served until it answers).
#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include "linux/x11_display.h"
#include "platform/pasteboard.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReadTimeout = std::chrono::milliseconds(350);     // one target
constexpr auto kReadAllTimeout = std::chrono::milliseconds(1500); // every target
constexpr std::size_t kMaxEntryBytes = std::size_t{8} << 20;
constexpr auto kHandOverTimeout = std::chrono::seconds(3);
// A manager that has read the content (after our write, or on the hand-over request) and then
// reads nothing more for this long holds it: some managers keep it without ever answering.
constexpr auto kReadQuiet = std::chrono::milliseconds(200);
// Incremental transfers: the largest piece written at once (within the core protocol's request
// size, whatever the server allows beyond it), how long either side waits for the other's next
// step before it gives the transfer up, and how many requestors are served at once.
constexpr std::size_t kIncrPiece = std::size_t{64} << 10;
constexpr auto kIncrStepTimeout = std::chrono::seconds(5);
constexpr auto kIncrReadTotal = std::chrono::seconds(20);
constexpr std::size_t kMaxIncrTransfers = 16;

struct TargetName {
  const char* layer_type;
  const char* target;
};

// What each entry is offered as; the first target of a type is the one read back.
constexpr TargetName kTargets[] = {
    {kPlainTextType, "UTF8_STRING"}, {kPlainTextType, "text/plain;charset=utf-8"},
    {kPlainTextType, "text/plain"},  {kPlainTextType, "STRING"},
    {kPlainTextType, "TEXT"},        {kHtmlType, "text/html"},
    {kRtfType, "text/rtf"},          {kRtfType, "application/rtf"},
};
constexpr const char* kPasswordHint = "x-kde-passwordManagerHint";

// Targets that describe the selection rather than hold its content.
bool is_meta_target(const std::string& name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name.rfind("INSERT_", 0) == 0 || name == "COMPOUND_TEXT";
}

class X11Clipboard final : public Pasteboard {
 public:
  ~X11Clipboard() override {
    (void)hand_over_to_manager();
    server_.request_stop();
    if (server_.joinable()) server_.join();
  }

  std::expected<void, std::string> hand_over_to_manager() override {
    std::unique_lock lock(owner_.mutex());
    auto d = owner_.get();
    if (!d || !owning_ || owned_.entries.empty()) return {};
    const Atom manager = atom(*d, "CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(*d, manager) == None)
      return std::unexpected(std::string("no clipboard manager is running: the clipboard's content ends with Vireth"));
    std::vector<Atom> targets;
    for (const auto& e : owned_.entries) {
      for (const auto& t : targets_of(e)) targets.push_back(atom(*d, t.c_str()));
    }
    const Atom property = atom(*d, "VIRETH_SAVE_TARGETS");
    XChangeProperty(*d, window_, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    hand_over_ = HandOver::Asked;
    XConvertSelection(*d, manager, atom(*d, "SAVE_TARGETS"), property, window_, CurrentTime);
    XFlush(*d);
    const auto until = Clock::now() + kHandOverTimeout;
    bool read_by_manager = false;
    while (hand_over_ == HandOver::Asked && owning_ && Clock::now() < until) {
      const auto read = manager_read_.load();
      if (read != Clock::time_point{} && Clock::now() - read >= kReadQuiet) {
        read_by_manager = true;
        break;
      }
      handed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return hand_over_ != HandOver::Asked || !owning_; });
    }
    const auto outcome = !owning_ || read_by_manager ? HandOver::Taken : hand_over_;
    hand_over_ = HandOver::Idle;
    switch (outcome) {
      case HandOver::Taken: return {};
      case HandOver::Refused: return std::unexpected(std::string("the clipboard manager refused the clipboard's content"));
      default: return std::unexpected(std::string("the clipboard manager did not answer in time"));
    }
  }

  std::optional<std::vector<PasteboardItem>> items() override {
    {
      std::lock_guard lock(owner_.mutex());
      if (owning_) return owned_.entries.empty() ? std::vector<PasteboardItem>{} : std::vector{owned_};
    }
    return read_from_owner();
  }

  std::int64_t write(const std::vector<PasteboardItem>& items) override {
    std::lock_guard lock(owner_.mutex());
    auto d = owner_.get();
    if (!d || !start_locked(*d)) return -1;
    PasteboardItem one;
    for (const auto& item : items) one.entries.insert(one.entries.end(), item.entries.begin(), item.entries.end());
    owned_ = std::move(one);
    manager_read_.store(Clock::time_point{});  // what the manager read before is not this
    XSetSelectionOwner(*d, atom(*d, "CLIPBOARD"), window_, CurrentTime);
    XSync(*d, False);
    owning_ = XGetSelectionOwner(*d, atom(*d, "CLIPBOARD")) == window_;
    if (!owning_) return -1;
    return ++count_;
  }

  std::int64_t change_count() override {
    std::lock_guard lock(owner_.mutex());
    if (!owner_.get()) return -1;
    return count_;
  }

 private:
  static Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

  bool start_locked(Display* d) {
    if (window_) return true;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    if (!window_) return false;
    server_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    return true;
  }

  // Answers selection requests and notes the loss of the selection, until stopped.
  void serve(std::stop_token stop) {
    for (bool first = true; !stop.stop_requested(); first = false) {
      if (!first) owner_.wait_for_events(stop);
      std::lock_guard lock(owner_.loop_mutex());
      Display* d = *owner_.get();
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionClear && ev.xselectionclear.window == window_) {
          owning_ = false;
          owned_ = {};
          ++count_;
          handed_.notify_all();
        } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          next_piece(d, ev.xproperty.window, ev.xproperty.atom);
        } else if (ev.type == SelectionRequest) {
          const bool served = answer(d, ev.xselectionrequest);
          // A read of the content itself (not of its list of targets) by the clipboard manager.
          if (served && ev.xselectionrequest.target != atom(d, "TARGETS") && manager_is(d, ev.xselectionrequest.requestor))
            manager_read_.store(Clock::now());
        } else if (ev.type == SelectionNotify && ev.xselection.requestor == window_ &&
                   ev.xselection.target == atom(d, "SAVE_TARGETS") && hand_over_ == HandOver::Asked) {
          hand_over_ = ev.xselection.property == None ? HandOver::Refused : HandOver::Taken;
          handed_.notify_all();
        }
      }
      drop_stale_transfers(d);
    }
  }

  // One incremental transfer to a requestor: the content as it was when asked for, and how much
  // of it has been written.
  struct IncrTransfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::shared_ptr<const std::string> data;
    std::size_t sent = 0;
    bool ended = false;  // the closing empty piece is written
    Clock::time_point last_step;
  };

  // Starts an incremental transfer of `data` as `type` into the requestor's property: the INCR
  // marker with the size, and our interest in the property's deletion.
  bool start_transfer(Display* d, Window requestor, Atom property, Atom type, const std::string& data) {
    drop_stale_transfers(d);
    std::erase_if(transfers_, [&](const IncrTransfer& t) { return t.requestor == requestor && t.property == property; });
    if (transfers_.size() >= kMaxIncrTransfers) return false;
    XSelectInput(d, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data.size());
    XChangeProperty(d, requestor, property, atom(d, "INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, type, std::make_shared<const std::string>(data), 0, false, Clock::now()});
    return true;
  }

  // The requestor deleted a property: the next piece of the transfer into it, the empty one
  // after the last, and the end of the transfer once that is read too.
  void next_piece(Display* d, Window requestor, Atom property) {
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const IncrTransfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == transfers_.end()) return;
    if (it->ended) {
      end_transfer(d, it);
      return;
    }
    const std::size_t n = std::min(kIncrPiece, it->data->size() - it->sent);
    XChangeProperty(d, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->sent), static_cast<int>(n));
    it->sent += n;
    it->ended = n == 0;
    it->last_step = Clock::now();
    XFlush(d);
  }

  void end_transfer(Display* d, std::vector<IncrTransfer>::iterator it) {
    const Window requestor = it->requestor;
    transfers_.erase(it);
    const bool more = std::any_of(transfers_.begin(), transfers_.end(), [&](const IncrTransfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(d, requestor, NoEventMask);
  }

  // Transfers whose requestor stopped reading (or went away) end.
  void drop_stale_transfers(Display* d) {
    const auto now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (now - it->last_step < kIncrStepTimeout) {
        ++it;
        continue;
      }
      end_transfer(d, it);
      it = transfers_.begin();
    }
  }

  // The targets an entry is offered under.
  static std::vector<std::string> targets_of(const PasteboardEntry& e) {
    std::vector<std::string> out;
    for (const auto& t : kTargets) {
      if (e.type == t.layer_type) out.push_back(t.target);
    }
    if (e.type == kTransientType || e.type == kConcealedType) out.push_back(kPasswordHint);
    if (out.empty()) out.push_back(e.type);
    return out;
  }

  // Whether `requestor` is a window of the clipboard manager (the client that owns
  // CLIPBOARD_MANAGER now; managers read through a window other than the one that owns it). A
  // window's client is the part of its id above the server's resource mask, 21 bits on X.org
  // servers with their usual limit of clients.
  bool manager_is(Display* d, Window requestor) {
    constexpr Window kClientPart = ~Window{0x1FFFFF};
    const Window manager = XGetSelectionOwner(d, atom(d, "CLIPBOARD_MANAGER"));
    return manager != None && (requestor & kClientPart) == (manager & kClientPart);
  }

  // Answers one request; whether it was served.
  bool answer(Display* d, const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    const Atom property = req.property == None ? req.target : req.property;
    if (owning_) {
      if (req.target == atom(d, "MULTIPLE")) {
        if (req.property != None && answer_multiple(d, req.requestor, req.property)) reply.property = property;
      } else if (put_target(d, req.requestor, property, req.target)) {
        reply.property = property;
      }
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
    return reply.property != None;
  }

  // Puts one target of the owned content into the requestor's property, in increments when it is
  // larger than one piece; false when there is no such target.
  bool put_target(Display* d, Window requestor, Atom property, Atom target) {
    if (target == atom(d, "TARGETS")) {
      std::vector<Atom> list = {atom(d, "TARGETS"), atom(d, "MULTIPLE")};
      for (const auto& e : owned_.entries) {
        for (const auto& t : targets_of(e)) list.push_back(atom(d, t.c_str()));
      }
      XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      return true;
    }
    const auto* data = data_for(d, target);
    if (!data) return false;
    if (data->size() > std::min(kIncrPiece, static_cast<std::size_t>(XMaxRequestSize(d)) * 4 - 256))
      return start_transfer(d, requestor, property, target, *data);
    XChangeProperty(d, requestor, property, target, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(data->data()),
                    static_cast<int>(data->size()));
    return true;
  }

  // A MULTIPLE request: the requestor's property holds (target, property) pairs; each is answered
  // in its own property, and the pairs that could not be are written back with no property.
  bool answer_multiple(Display* d, Window requestor, Atom pairs_property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(d, requestor, pairs_property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &raw) != Success || !raw)
      return false;
    std::vector<Atom> pairs;
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(raw);  // Xlib hands 32-bit items as longs
      pairs.assign(items, items + (count & ~1ul));
    }
    XFree(raw);
    if (pairs.empty()) return false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      if (pairs[i + 1] == None || !put_target(d, requestor, pairs[i + 1], pairs[i])) pairs[i + 1] = None;
    }
    XChangeProperty(d, requestor, pairs_property, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
  }

  const std::string* data_for(Display* d, Atom target) {
    static const std::string kSecret = "secret";
    char* name = XGetAtomName(d, target);
    if (!name) return nullptr;
    const std::string wanted = name;
    XFree(name);
    for (const auto& e : owned_.entries) {
      for (const auto& t : targets_of(e)) {
        if (t != wanted) continue;
        return wanted == kPasswordHint ? &kSecret : &e.data;
      }
    }
    return nullptr;
  }

  // Takes our property's value (deleting it): its type and bytes; none when it cannot be read.
  static std::optional<std::pair<Atom, std::string>> take_property(Display* d, Window w, Atom prop) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, static_cast<long>(kMaxEntryBytes / 4), True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
      return std::nullopt;
    std::optional<std::pair<Atom, std::string>> out;
    if (after == 0) {
      // Xlib hands 32-bit items as longs.
      const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      out.emplace(type, data ? std::string(reinterpret_cast<char*>(data), count * unit) : std::string());
    }
    if (data) XFree(data);
    return out;
  }

  // Waits for the event of `type` on our window that `match` accepts; false at the deadline.
  template <typename Match>
  static bool wait_event(Display* d, Window w, int type, XEvent& ev, Clock::time_point deadline, Match match) {
    for (;;) {
      while (XCheckTypedWindowEvent(d, w, type, &ev)) {
        if (match(ev)) return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Asks the owner for one target into our property; none when it does not answer in time.
  // Content the owner sends in increments is read piece by piece: each piece must come within
  // the step time of the one before, and the whole is bounded in time and size.
  static std::optional<std::string> convert(Display* d, Window w, Atom target, Clock::time_point deadline) {
    const Atom prop = XInternAtom(d, "VIRETH_CLIPBOARD", False);
    XEvent ev;
    while (XCheckTypedWindowEvent(d, w, PropertyNotify, &ev)) {
    }  // what an earlier read left
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), target, prop, w, CurrentTime);
    XFlush(d);
    if (!wait_event(d, w, SelectionNotify, ev, deadline, [](const XEvent&) { return true; })) return std::nullopt;
    if (ev.xselection.property == None) return std::nullopt;
    auto first = take_property(d, w, prop);
    if (!first || first->first == None) return std::nullopt;
    if (first->first != XInternAtom(d, "INCR", False)) return std::move(first->second);
    // Deleting the marker (done as it was read) asks for the first piece.
    XFlush(d);
    std::string out;
    const auto until = Clock::now() + kIncrReadTotal;
    for (;;) {
      const auto step = std::min(until, Clock::now() + kIncrStepTimeout);
      const bool arrived = wait_event(d, w, PropertyNotify, ev, step, [&](const XEvent& e) {
        return e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) break;
      auto piece = take_property(d, w, prop);
      XFlush(d);  // the deletion asks for the next piece
      if (!piece || out.size() + piece->second.size() > kMaxEntryBytes) break;
      // The news of a value read already (the marker's, or a piece taken on an earlier news).
      if (piece->first == None) continue;
      if (piece->second.empty()) return out;
      out += piece->second;
    }
    XDeleteProperty(d, w, prop);
    XFlush(d);
    return std::nullopt;
  }

  std::optional<std::vector<PasteboardItem>> read_from_owner() {
    std::lock_guard lock(reader_.mutex());
    auto d = reader_.get();
    if (!d) return std::nullopt;
    if (!reader_window_) {
      reader_window_ = XCreateSimpleWindow(*d, DefaultRootWindow(*d), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(*d, reader_window_, PropertyChangeMask);  // the pieces of an incremental transfer
    }
    if (XGetSelectionOwner(*d, atom(*d, "CLIPBOARD")) == None) return std::vector<PasteboardItem>{};
    const auto deadline = Clock::now() + kReadAllTimeout;
    const auto list = convert(*d, reader_window_, atom(*d, "TARGETS"), Clock::now() + kReadTimeout);
    if (!list) return std::vector<PasteboardItem>{};
    // The layer's own types first, then the others, while time is left.
    // Plain text from UTF8_STRING, else from the other UTF-8 target (what a clipboard manager that
    // took the content over may offer alone).
    std::vector<std::pair<std::string, Atom>> wanted, others;
    Atom utf8_string = None, utf8_plain = None;
    const auto* atoms = reinterpret_cast<const Atom*>(list->data());
    for (std::size_t i = 0; i < list->size() / sizeof(Atom); ++i) {
      char* raw = XGetAtomName(*d, atoms[i]);
      if (!raw) continue;
      std::string name = raw;
      XFree(raw);
      if (is_meta_target(name)) continue;
      std::string type = name;
      for (const auto& t : kTargets) {
        if (name == t.target) type = t.layer_type;
      }
      if (type == kPlainTextType) {
        if (name == "UTF8_STRING") utf8_string = atoms[i];
        if (name == "text/plain;charset=utf-8") utf8_plain = atoms[i];
        continue;
      }
      (type == name ? others : wanted).emplace_back(type, atoms[i]);
    }
    if (utf8_string != None || utf8_plain != None)
      wanted.insert(wanted.begin(), {kPlainTextType, utf8_string != None ? utf8_string : utf8_plain});
    wanted.insert(wanted.end(), others.begin(), others.end());
    PasteboardItem item;
    for (const auto& [type, target] : wanted) {
      bool seen = false;
      for (const auto& e : item.entries) seen = seen || e.type == type;
      if (seen) continue;
      auto data = convert(*d, reader_window_, target, std::min(deadline, Clock::now() + kReadTimeout));
      if (!data) continue;
      if (type == kPasswordHint) {
        // The hint stands for both markers.
        if (*data == "secret") {
          item.entries.push_back({kTransientType, ""});
          item.entries.push_back({kConcealedType, ""});
        }
        continue;
      }
      item.entries.push_back({type, std::move(*data)});
    }
    if (item.entries.empty()) return std::vector<PasteboardItem>{};
    return std::vector{item};
  }

  // Where a hand-over to the clipboard manager stands.
  enum class HandOver { Idle, Asked, Taken, Refused };

  X11Display owner_;  // used by write(), change_count(), the hand-over and the serving thread
  Window window_ = 0;
  bool owning_ = false;
  HandOver hand_over_ = HandOver::Idle;
  // When the clipboard manager last read the content now served (none since the last write).
  std::atomic<Clock::time_point> manager_read_{};
  std::condition_variable_any handed_;  // with owner_'s lock: the manager answered, or took the selection
  PasteboardItem owned_;
  std::vector<IncrTransfer> transfers_;  // the serving thread's
  std::int64_t count_ = 0;
  std::jthread server_;

  X11Display reader_;  // used by reads from another owner
  Window reader_window_ = 0;
};

}  // namespace

std::unique_ptr<Pasteboard> make_x11_clipboard() { return std::make_unique<X11Clipboard>(); }

}  // namespace linux_impl
}  // namespace vireth::platform
