#include "api/resolver.h"

#include <ares.h>

#include <mutex>

#include "api/platform.h"
#include "base/format.h"

namespace api::transport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{50};

bool LibraryReady() {
  // Runs once per process, and a failure is remembered rather than tried again.
  static const bool ready = [] { return ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS; }();
  return ready;
}

struct Lookup {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<Address> found;
};

// Can run before ares_getaddrinfo returns, in which case the wait loop in Resolve is never
// entered. It owns res and frees it after copying the addresses as text; a failed lookup may bring
// none.
void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* res) {
  auto* lookup = static_cast<Lookup*>(arg);
  lookup->done = true;
  lookup->status = status;
  if (res == nullptr) return;
  for (ares_addrinfo_node* n = res->nodes; n != nullptr; n = n->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    const void* raw = nullptr;
    if (n->ai_family == AF_INET) {
      raw = &reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_addr;
    } else if (n->ai_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(n->ai_family, raw, text, sizeof text) != nullptr) {
      lookup->found.push_back({n->ai_family, text});
    }
  }
  ares_freeaddrinfo(res);
}

// Channels set up once each (c-ares reads the system's configuration then) and
// lent to one lookup at a time: a lookup takes one that is free, or sets a new
// one up when none is, and gives it back when done. Kept for the life of the
// process.
class ChannelPool {
 public:
  static ChannelPool& Get() {
    static auto* const pool = new ChannelPool;
    return *pool;
  }
  // A channel, or null when none can be set up.
  ares_channel Take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        ares_channel c = free_.back();
        free_.pop_back();
        return c;
      }
    }
    ares_channel c = nullptr;
    return ares_init(&c) == ARES_SUCCESS ? c : nullptr;
  }
  // Back with nothing pending (a lookup that gave up cancels its query first).
  void Give(ares_channel c) {
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(c);
  }

 private:
  std::mutex mu_;
  std::vector<ares_channel> free_;
};

// One channel of the pool, for one lookup.
class Channel {
 public:
  Channel() : channel_(ChannelPool::Get().Take()) {}
  ~Channel() {
    if (channel_ != nullptr) ChannelPool::Get().Give(channel_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  bool ok() const { return channel_ != nullptr; }
  ares_channel get() const { return channel_; }

 private:
  ares_channel channel_;
};

// Waits on the channel's sockets for at most the given time and lets c-ares
// process what became ready (or its own time-outs).
void PollOnce(ares_channel channel, std::chrono::milliseconds wait) {
  ares_socket_t socks[ARES_GETSOCK_MAXNUM];
  int mask = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
  std::vector<platform::SocketWait> waits;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    bool read = ARES_GETSOCK_READABLE(mask, i), write = ARES_GETSOCK_WRITABLE(mask, i);
    if (read || write) waits.push_back({socks[i], read, write});
  }
  // The wait is given in microseconds and must stay below one second: 50 ms become 50000.
  // ares_timeout returns the shorter of this and the channel's own next time-out.
  timeval max{0, static_cast<decltype(timeval::tv_usec)>(wait.count() * 1000)};
  timeval tv{};
  timeval* next = ares_timeout(channel, &max, &tv);
  int ms = static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000);
  if (platform::WaitSockets(waits, std::chrono::milliseconds(ms)) <= 0) {
    // With no socket to report, this call still lets c-ares handle expired queries, so that it can
    // retry or give up.
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    return;
  }
  for (const platform::SocketWait& w : waits) {
    ares_process_fd(channel, w.readable ? w.socket : ARES_SOCKET_BAD,
                    w.writable ? w.socket : ARES_SOCKET_BAD);
  }
}

}  // namespace

qv::Result<std::vector<Address>> Resolve(std::string_view host, Clock::time_point limit,
                                         const std::atomic<bool>* interrupted) {
  std::string name(host);
  in6_addr scratch{};
  if (inet_pton(AF_INET, name.c_str(), &scratch) == 1) return std::vector<Address>{{AF_INET, name}};
  if (inet_pton(AF_INET6, name.c_str(), &scratch) == 1) {
    return std::vector<Address>{{AF_INET6, name}};
  }
  if (!LibraryReady()) return qv::Errorf("lookup %s: cannot start the resolver", name);
  Channel channel;
  if (!channel.ok()) return qv::Errorf("lookup %s: cannot read the resolver configuration", name);

  Lookup lookup;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(channel.get(), name.c_str(), nullptr, &hints, OnAnswer, &lookup);
  std::string cut;
  while (!lookup.done) {
    // A finished lookup is accepted even if the limit has passed meanwhile, since done is tested
    // first. An interruption takes precedence over the time-out.
    if (interrupted != nullptr && interrupted->load()) {
      cut = "interrupted";
    } else if (Clock::now() >= limit) {
      cut = "i/o timeout";
    }
    if (!cut.empty()) {
      // Must happen before returning: lookup is destroyed before channel, and destroying a channel
      // with a pending query would call OnAnswer on the dead object.
      ares_cancel(channel.get());  // runs the callback with ARES_ECANCELLED
      return qv::Errorf("lookup %s: %s", name, cut);
    }
    PollOnce(channel.get(), kPoll);
  }
  if (lookup.status != ARES_SUCCESS) {
    return qv::Errorf("lookup %s: %s", name, ares_strerror(lookup.status));
  }
  // Addresses of other families are skipped, so a successful answer can still be empty. A caller
  // that gets a list can rely on at least one entry.
  if (lookup.found.empty()) return qv::Errorf("lookup %s: no such host", name);
  return lookup.found;
}

}  // namespace api::transport
