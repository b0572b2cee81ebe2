#include "api/main.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "api/transport.h"
#include "base/format.h"
#include "base/mask.h"
#include "base/platform.h"

namespace api {

namespace {

using qv::Errorf;
using qv::Sprintf;

constexpr char kDefaultURL[] = "https://api.quorvane.example/v2";
constexpr char kDefaultApp[] = "quorvane-velorin";

// ---------------------------------------------------------------------------
// Line loggers.

class StdLogger : public Logger {
 public:
  explicit StdLogger(std::FILE* stream) : stream_(stream) {}

  void Printf(const std::string& line) override {
    if (stream_ == nullptr) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    // The last place a line passes before it leaves the process: whatever a
    // caller forgot to mask is masked here.
    std::string out = stamp + qv::MaskSecrets(line);
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  std::mutex mu_;
};

std::shared_ptr<Logger> DiscardLogger() {
  static const std::shared_ptr<Logger> kDiscard = NewStdLogger(nullptr);
  return kDiscard;
}

// ---------------------------------------------------------------------------
// The process-wide pseudo-random source.

class RandomSource {
 public:
  RandomSource() : engine_(Seed()) {}

  uint64_t Next() {
    std::lock_guard<std::mutex> lock(mu_);
    return engine_();
  }

 private:
  // An integer in [0, 2^63 - 1) from the OS's cryptographic source, or the
  // clock in nanoseconds when that source fails.
  static uint64_t Seed() {
    constexpr uint64_t kLimit = 9223372036854775807ULL;  // 2^63 - 1
    for (int tries = 0; tries < 64; ++tries) {
      uint64_t v = 0;
      if (!qv::RandomBytes(&v, sizeof v).ok()) break;
      v &= kLimit;  // uniform in [0, 2^63); reject the one value at the top
      if (v < kLimit) return v;
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  }

  std::mutex mu_;
  std::mt19937_64 engine_;
};

RandomSource& processRandomSource() {
  static RandomSource source;
  return source;
}

// Seed at process start, before any client exists.
[[maybe_unused]] const bool kRandomSeeded = (processRandomSource(), true);

// ---------------------------------------------------------------------------
// URLs: a small parser that keeps the text as given, rejects what no request
// could carry (control characters, bad escapes, bad ports) and finds the parts
// a request needs.

struct ParsedURL {
  std::string text;    // the URL rendered back (scheme in lower case)
  std::string shown;   // text with a password redacted, for messages and logs
  std::string scheme;  // lower case, possibly empty
  std::string host;    // without port and brackets; empty when there is no authority
};

// The URL as shown in messages and logs: a password in its user part replaced.
std::string Redacted(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start + colon + 1)) + "xxxxx" +
         std::string(url.substr(start + at));
}

// The URL as quoted in an error: redacted and cut short.
std::string Quoted(std::string_view url) { return qv::Abbreviated(Redacted(url)); }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

Status CheckEscapes(std::string_view raw, std::string_view part) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') continue;
    if (i + 2 >= part.size() || !IsHex(part[i + 1]) || !IsHex(part[i + 2])) {
      return Errorf("parse %q: invalid URL escape %q", Quoted(raw), part.substr(i, 3));
    }
    i += 2;
  }
  return Status::OK();
}

bool HostByteOK(unsigned char c) {
  if (c >= 0x80 || std::isalnum(c)) return true;
  return std::string_view("-._~!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<ParsedURL> ParseURL(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f)
      return Errorf("parse %q: invalid control character in URL", Quoted(raw));
  }
  ParsedURL u;
  std::string_view rest = raw;
  std::string_view fragment;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  QV_RETURN_IF_ERROR(CheckEscapes(raw, fragment));

  // Scheme: a letter, then letters, digits, "+", "-" or ".", up to a colon.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = rest[i];
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Errorf("parse %q: missing protocol scheme", Quoted(raw));
      u.scheme = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  for (char& c : u.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  rest = rest.substr(0, rest.find('?'));  // a query goes through untouched

  if (!u.scheme.empty() && (rest.empty() || rest[0] != '/')) {
    // Opaque form such as "host:8080/v2": kept as it is, never sendable.
  } else if (rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host[0] == '[') {
      size_t close = host.find(']');
      if (close == std::string_view::npos) {
        return Errorf("parse %q: missing ']' in host", Quoted(raw));
      }
      std::string_view after = host.substr(close + 1);
      if (!after.empty() && after[0] != ':') {
        return Errorf("parse %q: invalid port %q after host", Quoted(raw), after);
      }
      port = after;
      host = host.substr(1, close - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    for (size_t i = 1; i < port.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) {
        return Errorf("parse %q: invalid port %q after host", Quoted(raw), port);
      }
    }
    for (unsigned char c : host) {
      if (!HostByteOK(c) && !(c == ':' && authority[0] == '[')) {
        return Errorf("parse %q: invalid character %q in host name", Quoted(raw),
                      std::string(1, c));
      }
    }
    QV_RETURN_IF_ERROR(CheckEscapes(raw, host));
    QV_RETURN_IF_ERROR(CheckEscapes(raw, path));
    u.host = std::string(host);
  } else {
    if (u.scheme.empty()) {
      std::string_view first = rest.substr(0, rest.find('/'));
      if (first.find(':') != std::string_view::npos) {
        return Errorf("parse %q: first path segment in URL cannot contain colon", Quoted(raw));
      }
    }
    QV_RETURN_IF_ERROR(CheckEscapes(raw, rest));
  }

  u.text =
      u.scheme.empty() ? std::string(raw) : u.scheme + std::string(raw.substr(u.scheme.size()));
  u.shown = Redacted(u.text);
  return u;
}

// The URL as sent: the fragment dropped, and bytes that may not appear in a
// request line percent-encoded. Existing escapes are kept; nothing is escaped twice.
std::string WireURL(std::string_view text) {
  text = text.substr(0, text.find('#'));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// One HTTP exchange (transport.h), and the small retrying layer around it.

struct Reply {
  long status = 0;
  std::string body;
  std::optional<std::string> read_error;  // the body could not be read whole
  std::string date;                       // the Date header; empty when absent
};

struct Attempt {
  std::optional<Reply> reply;  // absent on a transport failure
  Status transport;            // the transport failure, when there is no reply
  bool sent = false;           // with a transport failure: the request may have gone out
  bool final = false;          // with a transport failure: trying again fails the same way
};

struct Exchange {
  std::string method;
  ParsedURL url;
  std::string_view body;
  std::vector<std::string> headers;  // "Name: value", in order
  bool use_tls = false;
  std::shared_ptr<const CertPool> ca_cert;
  std::shared_ptr<const TLSConfig> tls_config;
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* interrupted = nullptr;
};

Status TransportError(const Exchange& ex, std::string_view cause) {
  return Errorf("%s %q: %s", ex.method, qv::Abbreviated(ex.url.shown), cause);
}

// Sends one request on a new connection and reads the whole reply.
Attempt PerformOnce(const Exchange& ex) {
  Attempt out;
  if (ex.url.scheme != "http" && ex.url.scheme != "https") {
    out.transport = TransportError(ex, Sprintf("unsupported protocol scheme %q", ex.url.scheme));
    return out;
  }
  std::string wire_url = WireURL(ex.url.text);
  transport::Request req;
  req.method = ex.method;
  req.url = wire_url;
  req.body = ex.body;
  req.headers = &ex.headers;
  if (ex.use_tls) {
    req.ca_cert = ex.ca_cert;
    req.tls_config = ex.tls_config;
  }
  req.deadline = ex.deadline;
  req.interrupted = ex.interrupted;
  transport::Outcome got = transport::Send(req);
  if (!got.reply.has_value()) {
    out.transport = TransportError(ex, got.error);
    out.sent = got.sent;
    out.final = got.final;
    return out;
  }
  out.reply = Reply{got.reply->status, std::move(got.reply->body), std::move(got.reply->read_error),
                    std::move(got.reply->date)};
  return out;
}

struct Decision {
  bool retry = false;
  Status err;
};

struct RetryPolicy {
  int retries = 0;
  std::chrono::nanoseconds min_wait{0};
  std::chrono::nanoseconds max_wait{0};
};

struct LayerResult {
  std::optional<Reply> reply;  // present on success
  Status failure;
  bool cut = false;       // the wait before a retry was cut short (interrupted or out of time)
  int gave_up_after = 0;  // the retries ran out after this many attempts (0: they did not)
};

// Sends the exchange, asks the decision after every attempt, and waits
// min_wait * 2^n (at most max_wait) before retry n + 1.
LayerResult RetryingSend(const Exchange& ex, const RetryPolicy& policy,
                         const std::function<Decision(const Attempt&)>& decide, Logger& log,
                         const std::function<Status(std::chrono::nanoseconds)>& sleep) {
  for (int attempt = 0;; ++attempt) {
    log.Printf(Sprintf("[DEBUG] %s %s", ex.method, ex.url.shown));
    Attempt a = PerformOnce(ex);
    Decision d = decide(a);
    if (!d.retry) {
      LayerResult out;
      if (!d.err.ok()) {
        out.failure = d.err;
      } else if (!a.transport.ok()) {
        out.failure = a.transport;
      } else {
        out.reply = std::move(a.reply);
      }
      return out;
    }
    int left = policy.retries - attempt;
    if (left <= 0) break;
    std::chrono::nanoseconds wait = policy.min_wait;
    for (int i = 0; i < attempt && wait < policy.max_wait; ++i) wait *= 2;
    if (wait > policy.max_wait) wait = policy.max_wait;
    log.Printf(Sprintf("[DEBUG] %s %s: retrying in %dms (%d left)", ex.method, ex.url.shown,
                       static_cast<int64_t>(wait.count() / 1000000), left));
    if (Status waited = sleep(wait); !waited.ok()) {
      LayerResult out;
      out.failure = Errorf("%s %q: %s", ex.method, ex.url.shown, waited.message());
      out.cut = true;
      return out;
    }
  }
  LayerResult out;
  out.failure = Errorf("%s %s giving up after %d attempts", ex.method,
                       qv::Abbreviated(ex.url.shown), policy.retries + 1);
  out.gave_up_after = policy.retries + 1;
  return out;
}

// The error of the last attempt once the retries ran out, with what was tried;
// what callers decide on (the HTTP status, an unknown outcome) is kept.
Status GaveUp(const Status& err, std::string_view method, std::string_view path, int attempts) {
  Status out =
      Status::Error(Sprintf("%s (%s %s: gave up after %d attempts)", err.message(), method,
                            qv::MaskSecrets(qv::Abbreviated(path)), static_cast<int64_t>(attempts)))
          .WithHTTPStatus(err.http_status());
  return err.outcome_unknown() ? out.WithOutcomeUnknown() : out;
}

// A header value must not carry control characters (they would split the request).
bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<Logger> NewStdLogger(std::FILE* stream) {
  return std::make_shared<StdLogger>(stream);
}

double RandomUnit() { return static_cast<double>(processRandomSource().Next() >> 11) * 0x1.0p-53; }

int64_t RandomInt63n(int64_t n) {
  if (n <= 0) return 0;
  const uint64_t un = static_cast<uint64_t>(n);
  // Reject the top partial bucket so every value below n is equally likely.
  const uint64_t limit = (UINT64_MAX / un) * un;
  while (true) {
    uint64_t v = processRandomSource().Next();
    if (v < limit) return static_cast<int64_t>(v % un);
  }
}

uint32_t backoff(uint32_t base, double r) {
  double v = (1.0 + r) * static_cast<double>(base) * 0.5 + 0.5;
  return static_cast<uint32_t>(std::floor(v));
}

std::string MaskSecretsForLog(std::string_view body) { return qv::MaskSecrets(body); }

Result<std::shared_ptr<API>> New(const Config* cfg) {
  if (cfg == nullptr) return Status::Error("invalid Quorvane API configuration (nil)");
  if (cfg->TokenKey.empty()) return Status::Error("Quorvane API Token is required");

  std::string app = cfg->TokenApp.empty() ? kDefaultApp : cfg->TokenApp;
  std::string text = cfg->URL.empty() ? kDefaultURL : cfg->URL;
  if (text.find('/') == std::string::npos) text = Sprintf("https://%s/v2", cfg->URL);
  if (!text.empty() && text.back() == '/') text.pop_back();
  Result<ParsedURL> parsed = ParseURL(text);
  if (!parsed.ok()) return parsed.status().Wrap("parsing Quorvane API URL");

  std::shared_ptr<API> a(new API());
  a->apiURL_ = parsed->text;
  a->key_ = cfg->TokenKey;
  a->app_ = app;
  a->accountID_ = cfg->TokenAccountID;
  a->userAgent_ = cfg->UserAgent;
  a->caCert_ = cfg->CACert;
  a->tlsConfig_ = cfg->TLSConfig;
  a->Debug.store(cfg->Debug);
  a->Log = cfg->Log;
  a->useExponentialBackoff_ = false;
  if (cfg->Debug && a->Log == nullptr) a->Log = NewStdLogger(stdout);
  if (a->Log == nullptr) a->Log = DiscardLogger();
  return a;
}

Result<std::shared_ptr<API>> NewAPI(const Config* cfg) { return New(cfg); }

void API::EnableExponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  useExponentialBackoff_ = true;
}

void API::DisableExponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  useExponentialBackoff_ = false;
}

bool API::useExponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  return useExponentialBackoff_;
}

void API::SetClockForTesting(Clock clock) { clock_ = std::move(clock); }

void API::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(waitmu_);
    interrupted_.store(true);
  }
  waitcv_.notify_all();
}

bool API::Interrupted() const { return interrupted_.load(); }

Status API::sleepFor(std::chrono::nanoseconds d, Deadline deadline) {
  if (interrupted_.load()) return Status::Error("interrupted");
  // A wait that would outlast the request's time limit is not begun.
  if (std::chrono::steady_clock::now() + d >= deadline) {
    return Status::Error("request time limit reached");
  }
  if (clock_.sleep) {
    clock_.sleep(d);
  } else {
    std::unique_lock<std::mutex> lock(waitmu_);
    waitcv_.wait_for(lock, d, [this] { return interrupted_.load(); });
  }
  if (interrupted_.load()) return Status::Error("interrupted");
  return Status::OK();
}

double API::drawUnit() const { return clock_.random_unit ? clock_.random_unit() : RandomUnit(); }

Result<std::string> API::Get(std::string_view path) { return apiRequest("GET", path, ""); }

Result<std::string> API::Delete(std::string_view path) { return apiRequest("DELETE", path, ""); }

Result<std::string> API::Post(std::string_view path, std::string_view body) {
  return apiRequest("POST", path, body);
}

Result<std::string> API::Put(std::string_view path, std::string_view body) {
  return apiRequest("PUT", path, body);
}

Result<std::string> API::apiRequest(std::string_view method, std::string_view path,
                                    std::string_view body) {
  return apiRequest(method, path, body, nullptr);
}

Result<std::string> API::lookupRequest(std::string_view path, RequestNotes* notes) {
  if (!interrupted_.load()) return apiRequest("GET", path, "", notes);
  CallFacts facts;
  return apiCall("GET", path, "", std::chrono::steady_clock::now() + kLookupLimit, &facts, notes,
                 /*past_interrupt=*/true);
}

Result<std::string> API::apiRequest(std::string_view method, std::string_view path,
                                    std::string_view body, RequestNotes* notes) {
  static constexpr uint32_t kWaits[] = {2, 4, 8, 16, 32};
  const Deadline deadline =
      std::chrono::steady_clock::now() + (clock_.request_limit.count() > 0
                                              ? clock_.request_limit
                                              : std::chrono::nanoseconds(kRequestLimit));
  for (uint32_t repeats = 0;; ++repeats) {
    CallFacts facts;
    Result<std::string> result = apiCall(method, path, body, deadline, &facts, notes);
    if (result.ok()) return result;
    if (!useExponentialBackoff()) return result;
    const Status& err = result.status();
    // A URL too long for the service stays too long: 414 is never repeated.
    if (err.Contains("code 400") || err.Contains("code 403") || err.Contains("code 404") ||
        err.http_status() == 414) {
      return result;
    }
    // A POST that got no reply may have been stored all the same; sending it
    // again could make a second object, so it is not repeated unless it never
    // went out (a refused connection, a failed TLS handshake).
    if (method == "POST" && err.http_status() == 0 && !facts.unsent) return result;
    // A certificate that fails verification fails again: reported at once.
    if (facts.final) return result;
    // Bounded, so a refused token or a service that stays down ends in an error.
    if (repeats >= kMaxRepeats) return GaveUp(err, method, path, static_cast<int>(repeats) + 1);
    uint32_t base = repeats < 5 ? kWaits[repeats] : 32;
    uint32_t wait = backoff(base, drawUnit());
    Log->Printf(
        Sprintf("Quorvane API call failed %s, retrying in %d seconds.\n", err.message(), wait));
    if (Status waited = sleepFor(std::chrono::seconds(wait), deadline); !waited.ok()) {
      return Errorf("Quorvane API call %s %s: %s (last error: %s)", method, path, waited.message(),
                    err.message());
    }
  }
}

Result<std::string> API::apiCall(std::string_view method, std::string_view path,
                                 std::string_view body, Deadline deadline, CallFacts* facts,
                                 RequestNotes* notes, bool past_interrupt) {
  std::string joined = apiURL_;
  if (path.empty()) return Status::Error("invalid Quorvane API URL path (empty)");
  if (path[0] != '/') joined += "/";
  if (path.size() >= 3 && path.substr(0, 3) == "/v2") {
    joined += path.substr(3);
  } else {
    joined += path;
  }

  std::optional<Status> lastHTTPError;
  *facts = CallFacts{};
  if (notes != nullptr) {
    *notes = RequestNotes{};
    notes->began = std::chrono::steady_clock::now();
    notes->began_wall = std::chrono::system_clock::now();
  }
  bool unanswered = false;  // the last attempt went out and no reply came
  auto decide = [&lastHTTPError, &method, facts, &unanswered](const Attempt& a) -> Decision {
    unanswered = !a.reply.has_value() && a.sent;
    if (!a.reply.has_value()) {
      lastHTTPError = a.transport;
      facts->unsent = !a.sent;
      facts->final = a.final;
      // A POST without a reply may have been stored: not sent twice, unless
      // it never went out.
      return Decision{!a.final && (method != "POST" || !a.sent),
                      a.transport.Wrap("Quorvane API call")};
    }
    const Reply& r = *a.reply;
    if (r.status == 0 || r.status == 429 || r.status >= 500) {
      std::string text;
      if (r.read_error.has_value()) {
        text = *r.read_error;
      } else {
        size_t b = r.body.find_first_not_of(" \t\r\n\v\f");
        size_t e = r.body.find_last_not_of(" \t\r\n\v\f");
        text = b == std::string::npos ? "" : r.body.substr(b, e - b + 1);
      }
      lastHTTPError = Errorf("- response: %d %s", static_cast<int64_t>(r.status),
                             qv::Abbreviated(qv::MaskSecrets(text)))
                          .WithHTTPStatus(static_cast<int>(r.status));
      return Decision{true, Status::OK()};
    }
    return Decision{false, Status::OK()};
  };

  Log->Printf(Sprintf("[DEBUG] sending json (%s)\n", MaskSecretsForLog(body)));

  Result<ParsedURL> url = ParseURL(joined);
  if (!url.ok())
    return Errorf("creating Quorvane API request: %s %+v", Quoted(joined), url.status());
  Exchange ex;
  ex.method = std::string(method);
  ex.url = *url;
  ex.body = body;
  ex.headers.push_back("Accept: application/json");
  ex.headers.push_back("X-Quorvane-Auth-Token: " + key_);
  ex.headers.push_back("X-Quorvane-App-Name: " + app_);
  if (!accountID_.empty()) ex.headers.push_back("X-Quorvane-Account-ID: " + accountID_);
  if (!userAgent_.empty()) ex.headers.push_back("User-Agent: " + userAgent_);
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"X-Quorvane-Auth-Token", &key_},
        {"X-Quorvane-App-Name", &app_},
        {"X-Quorvane-Account-ID", &accountID_},
        {"User-Agent", &userAgent_}}) {
    if (!ValidHeaderValue(*value)) {
      return Errorf("creating Quorvane API request: %s %+v", Quoted(joined),
                    Errorf("invalid header field value for %q", name));
    }
  }

  Result<ParsedURL> base = ParseURL(apiURL_);
  ex.use_tls = base.ok() && base->scheme == "https";
  ex.ca_cert = caCert_;
  ex.tls_config = tlsConfig_;
  ex.deadline = deadline;
  ex.interrupted = past_interrupt ? nullptr : &interrupted_;

  RetryPolicy policy;
  if (useExponentialBackoff()) {
    policy = RetryPolicy{0, std::chrono::nanoseconds(1), std::chrono::nanoseconds(2)};
  } else {
    policy = RetryPolicy{4, std::chrono::seconds(1), std::chrono::seconds(15)};
  }
  const bool debug = Debug.load();
  Logger& layer_log = debug ? *Log : *DiscardLogger();

  LayerResult sent =
      RetryingSend(ex, policy, decide, layer_log,
                   [this, deadline](std::chrono::nanoseconds d) { return sleepFor(d, deadline); });
  if (!sent.reply.has_value()) {
    Status failed;
    if (sent.cut) {
      failed = Errorf("Quorvane API call - %s: %+v", Redacted(joined), sent.failure);
    } else if (lastHTTPError.has_value()) {
      failed = policy.retries > 0 && sent.gave_up_after > 0
                   ? GaveUp(*lastHTTPError, method, path, sent.gave_up_after)
                   : *lastHTTPError;
    } else {
      failed = Errorf("Quorvane API call - %s: %+v", Quoted(joined), sent.failure);
    }
    if (unanswered) {
      failed = failed.WithOutcomeUnknown();
      if (notes != nullptr) notes->unanswered = true;
    }
    return failed;
  }

  const Reply& reply = *sent.reply;
  const bool ok = reply.status >= 200 && reply.status <= 299;
  if (reply.read_error.has_value()) {
    Status failed = Status::Error(*reply.read_error).Wrap("reading Quorvane API response");
    // Taken, but what the service made of it is unknown.
    if (!ok) return failed;
    if (notes != nullptr) notes->unanswered = true;
    return failed.WithOutcomeUnknown();
  }
  if (ok) {
    if (notes != nullptr) {
      notes->date = reply.date;
      notes->answered = std::chrono::steady_clock::now();
    }
    return reply.body;
  }

  std::string msg = Sprintf("API response code %d: %s", static_cast<int64_t>(reply.status),
                            qv::Abbreviated(qv::MaskSecrets(reply.body)));
  if (Debug.load()) Log->Printf(msg + "\n");
  return Status::Error(msg).WithHTTPStatus(static_cast<int>(reply.status));
}

bool IsNotFound(const Status& err) { return !err.ok() && err.http_status() == 404; }

}  // namespace api
