// The Linux audio back end on the desktop's sound server through libpulse (PulseAudio itself, or
// PipeWire through its PulseAudio service): input devices are the server's sources (monitors of
// outputs left out) under their descriptions, outputs its sinks; the lists follow the server's
// subscription events, so devices plugged in or out while the program runs appear and vanish.
// The default devices have identifiers of their own: a stream on the default source follows the
// default as the user changes it; a stream on a chosen source stays on it and fails when it goes
// away. A stream that the server moves onto the monitor of an output (what it does with a stream
// on the default source when the last microphone goes) has lost its microphone too, and fails
// the same way. Feedback sounds play and the output mute is set through the same connection.
//
// Thread rules: one threaded main loop per connection runs every callback with the loop's lock
// held. Callers take that lock for each step and wait for replies without it, each wait bounded.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>

#include "device_ids.h"
#include "platform/linux_audio.h"

namespace vireth::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReplyTimeout = std::chrono::seconds(5);
constexpr std::string_view kPulseGone = "The requested device is no longer available";

struct PulseDevice {
  std::uint32_t id = 0;
  std::string name;         // the server's name, stable across boots and plugs
  std::string description;  // what the user sees
  pa_sample_spec spec{};
};

struct ListQuery;

class Connection {
 public:
  // Connects to the server named by the environment (PULSE_SERVER, or the user's runtime
  // folder) and reads the device lists; never starts a server.
  static AudioResult<std::shared_ptr<Connection>> open(std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  class Lock {
   public:
    explicit Lock(Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Waits until `done()`, checked with the loop's lock held, or until `deadline`.
  bool wait_until(const std::function<bool()>& done, Clock::time_point deadline);
  // Wakes the waiters; called from callbacks.
  void notify();
  // Runs the operation `start` makes (under the lock), waits for its success flag and cancels it
  // when no reply comes in time.
  // `start` passes its Reply to the operation with context_done or stream_done as the callback.
  struct Reply;
  AudioStatus run(const std::function<pa_operation*(Reply*)>& start, Clock::time_point deadline);
  static void context_done(pa_context*, int success, void* reply);
  static void stream_done(pa_stream*, int success, void* reply);
  std::string last_error() const { return pa_strerror(pa_context_errno(context_)); }
  bool alive() const { return alive_; }
  pa_context* context() const { return context_; }

  // Guarded by the loop's lock.
  std::vector<PulseDevice> sources;
  std::vector<PulseDevice> sinks;
  std::string default_source;
  std::string default_sink;
  // The identifiers of "the default source" and "the default sink", whichever device that is.
  std::uint32_t default_source_id = 0;
  std::uint32_t default_sink_id = 0;

 private:
  Connection();
  static void on_state(pa_context* c, void* self);
  static void on_event(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void on_server(pa_context* c, const pa_server_info* info, void* self);
  void refresh_sources();
  void refresh_sinks();
  void refresh_server();
  template <class Info>
  static void on_list(pa_context* c, const Info* info, int eol, void* query);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::atomic<bool> alive_{false};
  int pending_ = 0;  // list and server queries in flight, guarded by the loop's lock
  // The list queries in flight, guarded by the loop's lock: one the server never finishes (the
  // connection ends first) goes with the connection.
  std::vector<std::unique_ptr<ListQuery>> list_queries_;
  DeviceIds ids_;    // guarded by the loop's lock
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t wakes_ = 0;  // guarded by wake_mutex_
};

// One list query: its results are gathered here and replace the list at its end.
struct ListQuery {
  Connection* connection;
  std::vector<PulseDevice>* list;
  const char* kind;
  std::vector<PulseDevice> found;
};

Connection::Connection() = default;

Connection::~Connection() {
  if (!loop_) return;
  pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_free(loop_);
}

void Connection::notify() {
  {
    std::lock_guard lock(wake_mutex_);
    ++wakes_;
  }
  wake_.notify_all();
}

bool Connection::wait_until(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(wake_mutex_);
      seen = wakes_;
    }
    {
      Lock lock(*this);
      if (done()) return true;
    }
    std::unique_lock lock(wake_mutex_);
    if (!wake_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) return false;
  }
}

struct Connection::Reply {
  Connection* connection;
  bool done = false;
  bool ok = false;
};

void Connection::context_done(pa_context*, int success, void* r) {
  auto* reply = static_cast<Reply*>(r);
  reply->done = true;
  reply->ok = success != 0;
  reply->connection->notify();
}

void Connection::stream_done(pa_stream*, int success, void* r) { context_done(nullptr, success, r); }

AudioStatus Connection::run(const std::function<pa_operation*(Reply*)>& start, Clock::time_point deadline) {
  Reply reply{this};
  pa_operation* op = nullptr;
  {
    Lock lock(*this);
    op = start(&reply);
    if (!op) return std::unexpected(last_error());
  }
  const bool answered = wait_until([&] { return reply.done || !alive(); }, deadline);
  Lock lock(*this);
  if (!reply.done) pa_operation_cancel(op);  // no callback may touch `reply` after this
  pa_operation_unref(op);
  if (!answered) return std::unexpected(std::string("The sound server did not answer in time"));
  if (!reply.done) return std::unexpected(std::string("The sound server connection was lost"));
  if (!reply.ok) return std::unexpected(last_error());
  return {};
}

void Connection::on_state(pa_context* c, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  const auto state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) {
    self->alive_ = true;
    pa_context_set_subscribe_callback(c, &Connection::on_event, self);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
    self->refresh_sources();
    self->refresh_sinks();
    self->refresh_server();
  } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    self->alive_ = false;
  }
  self->notify();
}

void Connection::on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // A device's own changes (its volume, mostly) leave the list as it is; the server's change
  // events carry a new default device.
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) self->refresh_server();
  if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) self->refresh_sources();
  if (facility == PA_SUBSCRIPTION_EVENT_SINK) self->refresh_sinks();
}

template <class Info>
void Connection::on_list(pa_context*, const Info* info, int eol, void* query_ptr) {
  auto* query = static_cast<ListQuery*>(query_ptr);
  Connection* self = query->connection;
  if (eol == 0 && info) {
    bool monitor = false;
    if constexpr (std::is_same_v<Info, pa_source_info>) monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (!monitor) {
      PulseDevice d;
      d.id = self->ids_.id_for(std::string(query->kind) + info->name);
      d.name = info->name;
      d.description = info->description ? info->description : info->name;
      d.spec = info->sample_spec;
      query->found.push_back(std::move(d));
    }
    return;
  }
  if (eol > 0) *query->list = std::move(query->found);  // a failed query keeps the list it had
  --self->pending_;
  std::erase_if(self->list_queries_, [query](const auto& q) { return q.get() == query; });
  self->notify();
}

void Connection::refresh_sources() {
  auto query = std::make_unique<ListQuery>(ListQuery{this, &sources, "source:", {}});
  if (pa_operation* op = pa_context_get_source_info_list(context_, &Connection::on_list<pa_source_info>, query.get())) {
    ++pending_;
    list_queries_.push_back(std::move(query));
    pa_operation_unref(op);
  }
}

void Connection::refresh_sinks() {
  auto query = std::make_unique<ListQuery>(ListQuery{this, &sinks, "sink:", {}});
  if (pa_operation* op = pa_context_get_sink_info_list(context_, &Connection::on_list<pa_sink_info>, query.get())) {
    ++pending_;
    list_queries_.push_back(std::move(query));
    pa_operation_unref(op);
  }
}

void Connection::on_server(pa_context*, const pa_server_info* info, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  if (info) {
    self->default_source = info->default_source_name ? info->default_source_name : "";
    self->default_sink = info->default_sink_name ? info->default_sink_name : "";
  }
  --self->pending_;
  self->notify();
}

void Connection::refresh_server() {
  if (pa_operation* op = pa_context_get_server_info(context_, &Connection::on_server, this)) {
    ++pending_;
    pa_operation_unref(op);
  }
}

AudioResult<std::shared_ptr<Connection>> Connection::open(std::chrono::milliseconds timeout) {
  std::shared_ptr<Connection> c(new Connection());
  c->default_source_id = c->ids_.id_for("default source");
  c->default_sink_id = c->ids_.id_for("default sink");
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return std::unexpected(std::string("Cannot create the sound server main loop"));
  {
    Lock lock(*c);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vireth");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vireth");
    c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), "Vireth", props);
    pa_proplist_free(props);
    if (!c->context_) return std::unexpected(std::string("Cannot create a sound server context"));
    pa_context_set_state_callback(c->context_, &Connection::on_state, c.get());
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(c->last_error());
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return std::unexpected(std::string("Cannot start the sound server main loop"));
  const auto deadline = Clock::now() + timeout;
  bool settled = c->wait_until(
      [&] {
        const auto s = pa_context_get_state(c->context_);
        return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED || (s == PA_CONTEXT_READY && c->pending_ == 0);
      },
      deadline);
  Lock lock(*c);
  if (!settled) return std::unexpected(std::string("The sound server did not answer in time"));
  if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) return std::unexpected(c->last_error());
  return c;
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16LE;
    case SampleFormat::I32: return PA_SAMPLE_S32LE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32LE;
    default: return std::nullopt;
  }
}

AudioDeviceInfo to_info(const PulseDevice& d, bool input) {
  AudioDeviceInfo out;
  out.id = d.id;
  out.name = d.description;
  (input ? out.input_channels : out.output_channels) = d.spec.channels;
  return out;
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::shared_ptr<Connection> c, InputDataCallback on_data, StreamErrorCallback on_error,
                   std::size_t sample_bytes)
      : connection_(std::move(c)), on_data_(std::move(on_data)), on_error_(std::move(on_error)),
        sample_bytes_(sample_bytes) {}
  ~PulseInputStream() override {
    Connection::Lock lock(*connection_);
    if (source_check_) {
      pa_operation_cancel(source_check_);  // its callback never runs after this
      pa_operation_unref(source_check_);
    }
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Connects the stream, corked, to `source` (nothing: the default source, followed as it changes).
  AudioStatus connect(const std::optional<std::string>& source, const pa_sample_spec& spec) {
    {
      Connection::Lock lock(*connection_);
      stream_ = pa_stream_new(connection_->context(), "Vireth microphone", &spec, nullptr);
      if (!stream_) return std::unexpected(connection_->last_error());
      pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
      pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
      pa_stream_set_moved_callback(stream_, &PulseInputStream::on_moved, this);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));  // 10 ms blocks
      auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                  (source ? PA_STREAM_DONT_MOVE : 0));
      if (pa_stream_connect_record(stream_, source ? source->c_str() : nullptr, &attr, flags) < 0)
        return std::unexpected(connection_->last_error());
    }
    const bool settled = connection_->wait_until(
        [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }, Clock::now() + kReplyTimeout);
    Connection::Lock lock(*connection_);
    if (!settled) return std::unexpected(std::string("The sound server did not answer in time"));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return std::unexpected(connection_->last_error());
    ready_ = true;
    return {};
  }

  AudioStatus start() override {
    return connection_->run(
        [&](Connection::Reply* r) { return pa_stream_cork(stream_, 0, &Connection::stream_done, r); },
        Clock::now() + kReplyTimeout);
  }

 private:
  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseInputStream*>(self_ptr);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole is skipped, and so is what a stream that lost its microphone still brings.
      if (data && !self->lost_) self->on_data_(InputBlock{data, bytes / self->sample_bytes_});
      pa_stream_drop(s);
    }
  }
  // The server moved the stream (it follows the default source): to another microphone it
  // goes on; to the monitor of an output, the microphone is gone.
  static void on_moved(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseInputStream*>(self_ptr);
    if (self->source_check_) {
      pa_operation_cancel(self->source_check_);
      pa_operation_unref(self->source_check_);
    }
    self->source_check_ = pa_context_get_source_info_by_index(self->connection_->context(), pa_stream_get_device_index(s),
                                                              &PulseInputStream::on_source, self);
  }
  static void on_source(pa_context*, const pa_source_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<PulseInputStream*>(self_ptr);
    if (eol != 0) {
      if (self->source_check_) pa_operation_unref(self->source_check_);
      self->source_check_ = nullptr;
      return;
    }
    if (!info || info->monitor_of_sink == PA_INVALID_INDEX || self->lost_) return;
    self->lost_ = true;
    self->on_error_("The input stream ended unexpectedly: its microphone went away (only the monitor of " +
                    std::string(info->description ? info->description : info->name) + " is left)");
  }
  // The stream ended without being closed by us: its source went away or the server failed.
  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseInputStream*>(self_ptr);
    self->connection_->notify();
    const auto state = pa_stream_get_state(s);
    if (self->ready_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
      self->on_error_("The input stream ended unexpectedly: " + self->connection_->last_error());
  }

  std::shared_ptr<Connection> connection_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  std::size_t sample_bytes_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;  // guarded by the loop's lock
  bool lost_ = false;   // moved onto a monitor; guarded by the loop's lock
  pa_operation* source_check_ = nullptr;  // the moved stream's source being asked about; ditto
};

class PulseOutputStream final : public OutputStream {
 public:
  PulseOutputStream(std::shared_ptr<Connection> c, std::optional<std::string> sink)
      : connection_(std::move(c)), sink_(std::move(sink)) {}

  AudioStatus play(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                   float volume) override {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sample_rate, static_cast<std::uint8_t>(channels)};
    if (channels == 0 || channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return std::unexpected(std::string("Invalid sound format"));
    std::vector<float> scaled(samples.begin(), samples.end());
    for (float& s : scaled) s *= volume;
    Connection& c = *connection_;
    pa_stream* stream = nullptr;
    auto cleanup = [&] {
      Connection::Lock lock(c);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    };
    {
      Connection::Lock lock(c);
      stream = pa_stream_new(c.context(), "Vireth feedback sound", &spec, nullptr);
      if (!stream) return std::unexpected(c.last_error());
      auto wake = [](pa_stream*, void* conn) { static_cast<Connection*>(conn)->notify(); };
      pa_stream_set_state_callback(stream, wake, &c);
      pa_stream_set_write_callback(stream, [](pa_stream*, std::size_t, void* conn) { static_cast<Connection*>(conn)->notify(); }, &c);
      if (pa_stream_connect_playback(stream, sink_ ? sink_->c_str() : nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                     nullptr) < 0) {
        const auto error = c.last_error();
        pa_stream_unref(stream);
        return std::unexpected(error);
      }
    }
    const auto seconds = std::chrono::duration<double>(static_cast<double>(samples.size() / channels) / sample_rate);
    const auto deadline = Clock::now() + kReplyTimeout + std::chrono::duration_cast<Clock::duration>(seconds);
    auto failed = [&] {
      const auto s = pa_stream_get_state(stream);
      return s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
    };
    std::size_t written = 0;
    const std::size_t total = scaled.size() * sizeof(float);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(scaled.data());
    // Writes what the server asks for, until all is queued.
    const bool queued = c.wait_until(
        [&] {
          if (failed()) return true;
          if (pa_stream_get_state(stream) != PA_STREAM_READY) return false;
          const std::size_t room = pa_stream_writable_size(stream);
          const std::size_t n = std::min(room, total - written) / (sizeof(float) * channels) * (sizeof(float) * channels);
          if (n > 0 && pa_stream_write(stream, bytes + written, n, nullptr, 0, PA_SEEK_RELATIVE) == 0) written += n;
          return written == total;
        },
        deadline);
    AudioStatus result;
    {
      Connection::Lock lock(c);
      if (failed()) result = std::unexpected(c.last_error());
      else if (!queued) result = std::unexpected(std::string("The sound server did not take the sound in time"));
    }
    // Returns once the last sample has been played.
    if (result)
      result = c.run([&](Connection::Reply* r) { return pa_stream_drain(stream, &Connection::stream_done, r); }, deadline);
    cleanup();
    return result;
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::optional<std::string> sink_;  // nothing: the default sink
};

// One playback stream on the default sink in float32 mono at the playback rate (the server
// converts). Sounds are written as the server asks for them; a sound counts as queued until the
// stream's playback time has passed its end. Everything is guarded by the loop's lock.
class PulsePlaybackQueue final : public PlaybackQueue {
 public:
  explicit PulsePlaybackQueue(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~PulsePlaybackQueue() override {
    if (!stream_) return;
    Connection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  PulsePlaybackQueue(const PulsePlaybackQueue&) = delete;
  PulsePlaybackQueue& operator=(const PulsePlaybackQueue&) = delete;

  // Connects the stream and waits until the server accepts or refuses it.
  AudioStatus connect() {
    Connection& c = *connection_;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kPlaybackRate, 1};
    {
      Connection::Lock lock(c);
      if (c.default_sink.empty()) return std::unexpected(std::string("No default output device"));
      stream_ = pa_stream_new(c.context(), "Vireth voice", &spec, nullptr);
      if (!stream_) return std::unexpected(c.last_error());
      pa_stream_set_state_callback(stream_, [](pa_stream*, void* conn) { static_cast<Connection*>(conn)->notify(); }, &c);
      pa_stream_set_write_callback(stream_, &PulsePlaybackQueue::on_write, this);
      // About a fifth of a second in the server (device included), so that pause and stop are
      // heard at once.
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(200'000, &spec));
      attr.prebuf = static_cast<std::uint32_t>(-1);
      attr.minreq = static_cast<std::uint32_t>(-1);
      attr.fragsize = static_cast<std::uint32_t>(-1);
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                        PA_STREAM_AUTO_TIMING_UPDATE);
      if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return std::unexpected(c.last_error());
    }
    const bool settled = c.wait_until([&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; },
                                      Clock::now() + kReplyTimeout);
    Connection::Lock lock(c);
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::unexpected(c.last_error());
    return {};
  }

  void append(std::vector<float> samples) override {
    Connection::Lock lock(*connection_);
    if (stopped_ || samples.empty()) return;
    end_ += samples.size();
    sounds_.push_back(Sound{std::move(samples), 0, end_});
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) feed(pa_stream_writable_size(stream_));
  }

  void set_paused(bool paused) override {
    Connection::Lock lock(*connection_);
    if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
  }

  void stop() override {
    Connection::Lock lock(*connection_);
    stopped_ = true;
    sounds_.clear();
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  }

  std::size_t queued() const override {
    Connection::Lock lock(*connection_);
    if (sounds_.empty()) return 0;
    const auto state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) return 0;  // nothing more will play
    pa_usec_t played_us = 0;
    const std::uint64_t played = pa_stream_get_time(stream_, &played_us) == 0 ? played_us * kPlaybackRate / 1'000'000 : 0;
    std::size_t n = 0;
    for (const auto& sound : sounds_) n += sound.end > played ? 1 : 0;
    return n;
  }

 private:
  struct Sound {
    std::vector<float> samples;
    std::size_t written = 0;
    std::uint64_t end = 0;  // samples of the stream up to this sound's end
  };

  static void on_write(pa_stream*, std::size_t bytes, void* self) { static_cast<PulsePlaybackQueue*>(self)->feed(bytes); }

  // Writes up to `bytes` of what is not written yet (lock held).
  void feed(std::size_t bytes) {
    for (auto& sound : sounds_) {
      if (bytes < sizeof(float)) return;
      if (sound.written == sound.samples.size()) continue;
      const std::size_t n = std::min(bytes / sizeof(float), sound.samples.size() - sound.written);
      if (pa_stream_write(stream_, sound.samples.data() + sound.written, n * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) != 0) return;
      sound.written += n;
      bytes -= n * sizeof(float);
    }
  }

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  std::deque<Sound> sounds_;
  std::uint64_t end_ = 0;
  bool stopped_ = false;
};

class PulseAudio final : public Audio {
 public:
  explicit PulseAudio(AudioResult<std::shared_ptr<Connection>> first) : connection_(std::move(first)) {}

  bool connected() {
    std::lock_guard lock(mutex_);
    return connection_.has_value() && (*connection_)->alive();
  }

  AudioResult<std::vector<AudioDeviceInfo>> devices() override {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    Connection::Lock lock(**c);
    std::vector<AudioDeviceInfo> out;
    for (const auto& d : (*c)->sources) out.push_back(to_info(d, true));
    for (const auto& d : (*c)->sinks) out.push_back(to_info(d, false));
    return out;
  }
  AudioResult<AudioDeviceInfo> default_input_device() override { return default_device(true); }
  AudioResult<AudioDeviceInfo> default_output_device() override { return default_device(false); }

  AudioResult<std::string> device_name(std::uint32_t device) override {
    auto d = find(device);
    if (!d) return std::unexpected(d.error());
    return d->device.description;
  }

  AudioResult<StreamConfig> default_input_config(std::uint32_t device) override {
    auto d = find(device);
    if (!d) return std::unexpected(d.error());
    if (!d->input) return std::unexpected(std::string("The device has no input channels"));
    return StreamConfig{d->device.spec.rate, input_channels(d->device), SampleFormat::F32, std::nullopt};
  }

  // The server converts any format and rate; offered are the source's own rate in the formats
  // the recorder reads best.
  AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t device) override {
    auto d = find(device);
    if (!d) return std::unexpected(d.error());
    if (!d->input) return std::vector<ConfigRange>{};
    const std::uint32_t rate = d->device.spec.rate;
    const std::uint16_t channels = input_channels(d->device);
    return std::vector<ConfigRange>{{channels, rate, rate, SampleFormat::F32, std::nullopt},
                                    {channels, rate, rate, SampleFormat::I16, std::nullopt}};
  }

  AudioResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device, const StreamConfig& config,
                                                               InputDataCallback on_data,
                                                               StreamErrorCallback on_error) override {
    auto d = find(device);
    if (!d) return std::unexpected(d.error());
    if (!d->input) return std::unexpected(std::string("The device has no input channels"));
    const auto format = pulse_format(config.format);
    if (!format) return std::unexpected("The audio layer does not capture " + std::string(sample_format_name(config.format)));
    const pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return std::unexpected(std::string("Invalid stream configuration"));
    auto stream = std::make_unique<PulseInputStream>(d->connection, std::move(on_data), std::move(on_error),
                                                     sample_format_bytes(config.format));
    if (auto ok = stream->connect(d->is_default ? std::nullopt : std::optional(d->device.name), spec); !ok)
      return std::unexpected(ok.error());
    return stream;
  }

  AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t device) override {
    auto d = find(device);
    if (!d) return std::unexpected(d.error());
    if (d->input) return std::unexpected(std::string("The device has no output channels"));
    return std::make_unique<PulseOutputStream>(d->connection, d->is_default ? std::nullopt : std::optional(d->device.name));
  }

  AudioResult<std::unique_ptr<PlaybackQueue>> open_playback_queue() override {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    auto queue = std::make_unique<PulsePlaybackQueue>(*c);
    if (auto ok = queue->connect(); !ok) return std::unexpected(ok.error());
    return queue;
  }

  AudioStatus set_output_muted(bool muted) override {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    return (*c)->run(
        [&](Connection::Reply* r) {
          return pa_context_set_sink_mute_by_name((*c)->context(), "@DEFAULT_SINK@", muted ? 1 : 0,
                                                  &Connection::context_done, r);
        },
        Clock::now() + kReplyTimeout);
  }

 private:
  struct Found {
    std::shared_ptr<Connection> connection;
    PulseDevice device;
    bool input = false;
    bool is_default = false;
  };

  static std::uint16_t input_channels(const PulseDevice& d) {
    return static_cast<std::uint16_t>(std::min<unsigned>(d.spec.channels, 2));
  }

  // The live connection; a lost one is replaced by a new one (whose devices are new too).
  AudioResult<std::shared_ptr<Connection>> connection() {
    std::lock_guard lock(mutex_);
    if (!connection_ || !(*connection_)->alive()) connection_ = Connection::open(std::chrono::seconds(2));
    if (!connection_) return std::unexpected("No sound server: " + connection_.error());
    return *connection_;
  }

  // A device by identifier; the default source's and sink's identifiers find the device that is
  // the default now.
  AudioResult<Found> find(std::uint32_t id) {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    Connection::Lock lock(**c);
    for (const bool input : {true, false}) {
      const auto& list = input ? (*c)->sources : (*c)->sinks;
      const bool is_default = id == (input ? (*c)->default_source_id : (*c)->default_sink_id);
      const auto& default_name = input ? (*c)->default_source : (*c)->default_sink;
      for (const auto& d : list) {
        if (is_default ? d.name == default_name : d.id == id) return Found{*c, d, input, is_default};
      }
      if (is_default) return std::unexpected(std::string(input ? "No default input device" : "No default output device"));
    }
    return std::unexpected(std::string(kPulseGone));
  }

  AudioResult<AudioDeviceInfo> default_device(bool input) {
    auto c = connection();
    if (!c) return std::unexpected(c.error());
    auto d = find(input ? (*c)->default_source_id : (*c)->default_sink_id);
    if (!d) return std::unexpected(d.error());
    AudioDeviceInfo info = to_info(d->device, input);
    info.id = input ? (*c)->default_source_id : (*c)->default_sink_id;
    return info;
  }

  std::mutex mutex_;
  AudioResult<std::shared_ptr<Connection>> connection_;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<Audio> make_sound_server_audio(bool* connected) {
  auto audio = std::make_unique<PulseAudio>(Connection::open(std::chrono::seconds(2)));
  if (connected) *connected = audio->connected();
  return audio;
}

}  // namespace vireth::platform
