#include "api/main.h"

#include <cmath>
#include <optional>
#include <vector>

#include "api/random.h"
#include "api/reply_text.h"
#include "api/transport.h"
#include "api/url.h"
#include "base/format.h"
#include "base/mask.h"

namespace api {

struct Exchange {
  std::string method;
  qv::URL url;
  std::string shown;  // the URL with its password redacted, for messages and logs
  std::string_view body;
  std::vector<std::string> headers;  // "Name: value", in order
  bool use_tls = false;
  std::shared_ptr<const CertPool> ca_cert;
  std::shared_ptr<const TLSConfig> tls_config;
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* interrupted = nullptr;
  std::chrono::nanoseconds interrupt_grace{0};  // see transport::Request
};

namespace {

using qv::Errorf;
using qv::Sprintf;

constexpr char kDefaultURL[] = "https://api.quorvane.example/v2";
constexpr char kDefaultApp[] = "quorvane-velorin";

// ---------------------------------------------------------------------------
// One HTTP exchange (transport.h), and the small retrying layer around it.

struct Reply {
  long status = 0;
  std::string body;                       // UTF-8: bytes that are none replaced (reply_text.h)
  std::optional<std::string> read_error;  // the body could not be read whole
  std::string date;                       // the Date header; empty when absent
  std::string location;                   // the Location header; empty when absent
  RepairedText repaired;                  // what of the body was no UTF-8
};

struct Attempt {
  std::optional<Reply> reply;  // absent on a transport failure
  Status transport;            // the transport failure, when there is no reply
  bool sent = false;           // with a transport failure: the request may have gone out
  bool final = false;          // with a transport failure: trying again fails the same way
};

Status TransportError(const Exchange& ex, std::string_view cause) {
  return Errorf("%s %q: %s", ex.method, qv::Abbreviated(ex.shown), cause);
}

// Sends one request on a new connection and reads the whole reply.
Attempt PerformOnce(const Exchange& ex) {
  Attempt out;
  if (ex.url.scheme != "http" && ex.url.scheme != "https") {
    out.transport = TransportError(
        ex, Sprintf("unsupported protocol scheme %q: the Quorvane API URL must begin with "
                    "https:// or http://",
                    ex.url.scheme));
    out.final = true;
    return out;
  }
  transport::Request req;
  req.method = ex.method;
  req.url = ex.url;
  req.body = ex.body;
  req.headers = &ex.headers;
  if (ex.use_tls) {
    req.ca_cert = ex.ca_cert;
    req.tls_config = ex.tls_config;
  }
  req.deadline = ex.deadline;
  req.interrupted = ex.interrupted;
  req.interrupt_grace = ex.interrupt_grace;
  transport::Outcome got = transport::Send(req);
  if (!got.reply.has_value()) {
    out.transport = TransportError(ex, got.error);
    out.sent = got.sent;
    out.final = got.final;
    return out;
  }
  out.reply = Reply{got.reply->status, std::move(got.reply->body), std::move(got.reply->read_error),
                    std::move(got.reply->date), std::move(got.reply->location)};
  out.reply->repaired = RepairUTF8(&out.reply->body);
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

  // A single attempt: with exponential backoff on, the repeat loop of
  // apiRequest does the repeating. (The waits are never used.)
  static RetryPolicy None() {
    return {0, std::chrono::nanoseconds(1), std::chrono::nanoseconds(2)};
  }
  // With exponential backoff off: four retries, waiting 1, 2, 4 and 8 seconds.
  static RetryPolicy HTTPLayer() { return {4, std::chrono::seconds(1), std::chrono::seconds(15)}; }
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
    log.Printf(Sprintf("[DEBUG] %s %s", ex.method, ex.shown));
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
    log.Printf(Sprintf("[DEBUG] %s %s: retrying in %dms (%d left)", ex.method, ex.shown,
                       static_cast<int64_t>(wait.count() / 1000000), left));
    if (Status waited = sleep(wait); !waited.ok()) {
      LayerResult out;
      out.failure = Errorf("%s %q: %s", ex.method, ex.shown, waited.message());
      out.cut = true;
      return out;
    }
  }
  LayerResult out;
  out.failure = Errorf("%s %s giving up after %d attempts", ex.method, qv::Abbreviated(ex.shown),
                       policy.retries + 1);
  out.gave_up_after = policy.retries + 1;
  return out;
}

// The retry decision of one exchange, and what its attempts told: the last
// failure worth reporting, whether the last attempt went unanswered, and
// what the last transport failure tells the repeat loop.
class AttemptClassifier {
 public:
  explicit AttemptClassifier(std::string_view method) : method_(method) {}

  Decision operator()(const Attempt& a) {
    unanswered_ = !a.reply.has_value() && a.sent;
    if (!a.reply.has_value()) {
      last_failure_ = a.transport;
      unsent_ = !a.sent;
      final_ = a.final;
      // A POST without a reply may have been stored: not sent twice, unless
      // it never went out.
      return Decision{!a.final && (method_ != "POST" || !a.sent),
                      a.transport.Wrap("Quorvane API call")};
    }
    const Reply& r = *a.reply;
    // A gateway's answer that its upstream's was lost or late: the service may
    // have stored the POST all the same, so it is an unknown outcome, not sent twice.
    if (method_ == "POST" && (r.status == 502 || r.status == 504)) {
      unanswered_ = true;
      gateway_ = static_cast<int>(r.status);
      last_failure_ = ServerFailure(r);
      return Decision{false, *last_failure_};
    }
    if (r.status == 0 || r.status == 429 || r.status >= 500) {
      last_failure_ = ServerFailure(r);
      return Decision{true, Status::OK()};
    }
    return Decision{false, Status::OK()};
  }

  const std::optional<Status>& last_failure() const { return last_failure_; }
  // The last attempt went out and no reply came, or a gateway's in the service's place.
  bool unanswered() const { return unanswered_; }
  int gateway() const { return gateway_; }  // that gateway's status (502, 504); 0: none
  bool unsent() const { return unsent_; }
  bool final() const { return final_; }

 private:
  // A reply the HTTP layer retries: its status and its trimmed body (or what
  // broke off reading it), masked and cut short.
  static Status ServerFailure(const Reply& r) {
    std::string text;
    if (r.read_error.has_value()) {
      text = *r.read_error;
    } else {
      size_t b = r.body.find_first_not_of(" \t\r\n\v\f");
      size_t e = r.body.find_last_not_of(" \t\r\n\v\f");
      text = b == std::string::npos ? "" : r.body.substr(b, e - b + 1);
    }
    return Errorf("- response: %d %s", static_cast<int64_t>(r.status),
                  qv::Abbreviated(qv::MaskSecrets(text)))
        .WithHTTPStatus(static_cast<int>(r.status));
  }

  std::string_view method_;
  std::optional<Status> last_failure_;
  bool unanswered_ = false;
  int gateway_ = 0;
  bool unsent_ = false;
  bool final_ = false;
};

// The error of the last attempt once the retries ran out, with what was tried;
// what callers decide on (the HTTP status, an unknown outcome) is kept.
Status GaveUp(const Status& err, std::string_view method, std::string_view path, int attempts) {
  Status out =
      Status::Error(Sprintf("%s (%s %s: gave up after %d attempts)", err.message(), method,
                            qv::MaskSecrets(qv::Abbreviated(path)), static_cast<int64_t>(attempts)))
          .WithHTTPStatus(err.http_status());
  return err.outcome_unknown() ? out.WithOutcomeUnknown() : out;
}

// What an exchange that got no reply returns: the last failure worth
// reporting (after the HTTP layer's retries, with what was tried), or the
// failure of the layer itself.
Status ExchangeFailure(const LayerResult& sent, const AttemptClassifier& attempts,
                       const RetryPolicy& policy, std::string_view method, std::string_view path,
                       std::string_view joined) {
  if (sent.cut) return Errorf("Quorvane API call - %s: %+v", qv::RedactedURL(joined), sent.failure);
  if (const std::optional<Status>& last = attempts.last_failure(); last.has_value()) {
    return policy.retries > 0 && sent.gave_up_after > 0
               ? GaveUp(*last, method, path, sent.gave_up_after)
               : *last;
  }
  return Errorf("Quorvane API call - %s: %+v", QuotedURL(joined), sent.failure);
}

// What a reply comes to: its body for a status from 200 to 299, an error with
// the status otherwise (logged when debug_log is given).
Result<std::string> ReplyResult(const Reply& reply, RequestNotes* notes, Logger* debug_log) {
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
  // A redirect comes again every time: the URL is the mistake.
  if (reply.status >= 300 && reply.status <= 399) {
    return Errorf(
               "API response code %d: a redirect%s, which this client does not follow: check "
               "the Quorvane API URL (the redirect names where the service answers)",
               static_cast<int64_t>(reply.status),
               reply.location.empty()
                   ? std::string()
                   : Sprintf(" to %q", qv::Abbreviated(qv::RedactedURL(reply.location))))
        .WithHTTPStatus(static_cast<int>(reply.status));
  }
  std::string msg = Sprintf("API response code %d: %s", static_cast<int64_t>(reply.status),
                            qv::Abbreviated(qv::MaskSecrets(reply.body)));
  if (debug_log != nullptr) debug_log->Printf(msg + "\n");
  return Status::Error(msg).WithHTTPStatus(static_cast<int>(reply.status));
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
  Result<qv::URL> parsed = qv::ParseURL(text, qv::URLStrictness::kRequest);
  if (!parsed.ok()) return parsed.status().Wrap("parsing Quorvane API URL");

  std::shared_ptr<API> a(new API());
  a->apiURL_ = *std::move(parsed);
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

void API::StopWaiting() {
  {
    std::lock_guard<std::mutex> lock(waitmu_);
    waits_stopped_.store(true);
  }
  waitcv_.notify_all();
}

bool API::Interrupted() const { return interrupted_.load(); }

Status API::sleepFor(std::chrono::nanoseconds d, Deadline deadline) {
  auto cut = [this] { return interrupted_.load() || waits_stopped_.load(); };
  if (cut()) return Status::Error("interrupted");
  // A wait that would outlast the request's time limit is not begun.
  if (std::chrono::steady_clock::now() + d >= deadline) {
    return Status::Error("request time limit reached");
  }
  if (clock_.sleep) {
    clock_.sleep(d);
  } else {
    std::unique_lock<std::mutex> lock(waitmu_);
    waitcv_.wait_for(lock, d, cut);
  }
  if (cut()) return Status::Error("interrupted");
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
        err.http_status() == 414 || (err.http_status() >= 300 && err.http_status() <= 399)) {
      return result;
    }
    // A POST that got no reply may have been stored all the same; sending it
    // again could make a second object, so it is not repeated unless it never
    // went out (a refused connection, a failed TLS handshake).
    if (method == "POST" && ((err.http_status() == 0 && !facts.unsent) || err.outcome_unknown())) {
      return result;
    }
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

Result<Exchange> API::buildExchange(std::string_view method, std::string_view joined,
                                    std::string_view body, Deadline deadline,
                                    bool past_interrupt) const {
  Result<qv::URL> url = qv::ParseURL(joined, qv::URLStrictness::kRequest);
  if (!url.ok())
    return Errorf("creating Quorvane API request: %s %+v", QuotedURL(joined), url.status());
  Exchange ex;
  ex.method = std::string(method);
  ex.url = *std::move(url);
  ex.shown = qv::RedactedURL(ex.url.text);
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
      return Errorf("creating Quorvane API request: %s %+v", QuotedURL(joined),
                    Errorf("invalid header field value for %q", name));
    }
  }
  ex.use_tls = apiURL_.scheme == "https";
  ex.ca_cert = caCert_;
  ex.tls_config = tlsConfig_;
  ex.deadline = deadline;
  ex.interrupted = past_interrupt ? nullptr : &interrupted_;
  if (method == "POST") {
    ex.interrupt_grace =
        clock_.stop_grace.count() > 0 ? clock_.stop_grace : std::chrono::nanoseconds(kStopGrace);
  }
  return ex;
}

Result<std::string> API::apiCall(std::string_view method, std::string_view path,
                                 std::string_view body, Deadline deadline, CallFacts* facts,
                                 RequestNotes* notes, bool past_interrupt) {
  Result<std::string> joined = JoinURL(apiURL_.text, path);
  if (!joined.ok()) return joined.status();
  *facts = CallFacts{};
  if (notes != nullptr) {
    *notes = RequestNotes{};
    notes->began = std::chrono::steady_clock::now();
  }
  Log->Printf(Sprintf("[DEBUG] sending json (%s)\n", MaskSecretsForLog(body)));
  Result<Exchange> ex = buildExchange(method, *joined, body, deadline, past_interrupt);
  if (!ex.ok()) return ex.status();

  const RetryPolicy policy =
      useExponentialBackoff() ? RetryPolicy::None() : RetryPolicy::HTTPLayer();
  Logger& layer_log = Debug.load() ? *Log : *DiscardLogger();
  AttemptClassifier attempts(method);
  LayerResult sent =
      RetryingSend(*ex, policy, std::ref(attempts), layer_log,
                   [this, deadline](std::chrono::nanoseconds d) { return sleepFor(d, deadline); });
  if (notes != nullptr) notes->ended = std::chrono::steady_clock::now();
  facts->unsent = attempts.unsent();
  facts->final = attempts.final();
  if (!sent.reply.has_value()) {
    Status failed = ExchangeFailure(sent, attempts, policy, method, path, *joined);
    if (attempts.unanswered()) {
      failed = failed.WithOutcomeUnknown();
      if (notes != nullptr) {
        notes->unanswered = true;
        notes->gateway = attempts.gateway();
      }
    }
    return failed;
  }
  if (const RepairedText& fixed = sent.reply->repaired; fixed.changed) {
    std::string where;
    for (const std::string& m : fixed.members)
      where += (where.empty() ? "" : ", ") + qv::GoQuote(m);
    Log->Printf(
        Sprintf("[WARN] %s %s: the reply holds text that is not UTF-8%s; each such "
                "sequence is read as U+FFFD (\xEF\xBF\xBD)",
                method, qv::MaskSecrets(qv::Abbreviated(path)),
                where.empty() ? std::string() : " in " + where));
  }
  return ReplyResult(*sent.reply, notes, Debug.load() ? Log.get() : nullptr);
}

bool IsNotFound(const Status& err) { return !err.ok() && err.http_status() == 404; }

}  // namespace api
