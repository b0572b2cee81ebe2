// The Quorvane REST API client: settings, construction, requests and retries.
//
// One API handle is built per provider configuration and shared by every
// handler; any number of threads may call its operations at once. Each call
// builds its own HTTP client and connection; the handle holds none. Failures
// come back as Status values (never as exceptions); the repeat loop of a call
// blocks only the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "base/status.h"
#include "base/url.h"

namespace api {

using qv::Result;
using qv::Status;

// Trusted root certificates in PEM form, used for https when TLSConfig is absent.
struct CertPool {
  std::string pem;
};

// TLS client settings, used as they are for https; win over a CertPool.
struct TLSConfig {
  std::string ca_pem;           // trusted roots (PEM); empty means the system roots
  std::string client_cert_pem;  // optional client certificate
  std::string client_key_pem;   // optional client key
  bool insecure_skip_verify = false;
};

using TokenKeyType = std::string;
using TokenAppType = std::string;
using TokenAccountIDType = std::string;

struct Config {
  std::string URL;
  std::string TokenKey;
  std::string TokenApp;
  std::string TokenAccountID;
  // The User-Agent header of every request, as the embedding program names
  // itself ("name/version"); empty: no User-Agent.
  std::string UserAgent;
  std::shared_ptr<const CertPool> CACert;
  std::shared_ptr<const api::TLSConfig> TLSConfig;
  std::shared_ptr<Logger> Log;
  bool Debug = false;
};

// Seams for tests: how the repeat loop and the HTTP retries wait, and where the
// jitter comes from. An empty member means the production behaviour (a real
// sleep of the calling thread, the process-wide random source of random.h).
struct Clock {
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<double()> random_unit;       // uniform in [0, 1)
  std::chrono::nanoseconds request_limit{};  // zero: API::kRequestLimit
  std::chrono::nanoseconds stop_grace{};     // zero: API::kStopGrace
};

// What a request learned besides its result, for callers that ask (apiRequest).
struct RequestNotes {
  // The request failed after it had gone out and no answer came (the
  // connection broke, the time limit passed, Stop cut it short, or the reply's
  // body broke off, a gateway answered 502 or 504 in the service's place): the
  // service may have done what it asked all the same.
  bool unanswered = false;
  int gateway = 0;  // that gateway's status; 0 when no gateway answered
  // When the last attempt began and when it ended (its reply read, or its
  // failure met), on this host's steady clock.
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point ended;
  // On success: the reply's Date header as sent (empty when there was none),
  // and when the reply had come, on the steady clock.
  std::string date;
  std::chrono::steady_clock::time_point answered;
};

// One exchange of a call and what it is sent with (main.cc).
struct Exchange;

class API {
 public:
  API(const API&) = delete;
  API& operator=(const API&) = delete;

  // Public raw operations: the reply body, or an error.
  Result<std::string> Get(std::string_view path);
  Result<std::string> Delete(std::string_view path);
  Result<std::string> Post(std::string_view path, std::string_view body);
  Result<std::string> Put(std::string_view path, std::string_view body);

  // Switch the outer repeat loop of apiRequest on or off (off after New).
  void EnableExponentialBackoff();
  void DisableExponentialBackoff();

  // Read afresh by every request; may be switched while requests run.
  std::atomic<bool> Debug{false};
  // Never null after New; not changed once the handle is shared.
  std::shared_ptr<Logger> Log;

  // The base URL as normalised by New.
  const std::string& BaseURL() const { return apiURL_.text; }
  const std::string& App() const { return app_; }

  // Cuts every request of this handle short, now and for good: waits between
  // retries end at once and exchanges in flight within 50 ms, with errors that
  // say "interrupted" (lookupRequest alone still goes out). A POST that has
  // gone out is let finish within kStopGrace first: cut, it would leave the
  // service making an object nobody knows of. Terraform's Stop ends here.
  // Thread-safe.
  void Interrupt();
  bool Interrupted() const;
  static constexpr std::chrono::seconds kStopGrace{15};

  // Ends every wait between retries of this handle, now and for good, with an
  // error that says "interrupted"; nothing in flight is cut, and a request
  // still goes out, once. The terminal's Ctrl-C ends here: it reaches the
  // provider too, and Terraform sends no Stop while it refreshes or plans.
  // Thread-safe.
  void StopWaiting();

  // The most one operation may take, every attempt and every wait between
  // retries included; past it the operation fails ("request time limit reached").
  static constexpr std::chrono::minutes kRequestLimit{5};

  // Tests only, before the handle is shared: replaces the waits and the jitter source.
  void SetClockForTesting(Clock clock);

  // The repeat loop every endpoint operation goes through: one exchange, repeated
  // after jittered waits while exponential backoff is on and the error is not a
  // 400, 403 or 404 (at most kMaxRepeats times). A server certificate that fails
  // verification is never retried at any level. The endpoint family and the
  // per-object operations are declared in the per-object headers of this
  // directory as free functions taking an API&.
  Result<std::string> apiRequest(std::string_view method, std::string_view path,
                                 std::string_view body);
  // The same, filling notes (which may be null).
  Result<std::string> apiRequest(std::string_view method, std::string_view path,
                                 std::string_view body, RequestNotes* notes);

  // A GET that runs after Interrupt too: how a create whose answer was lost
  // finds out whether the service holds its object, so that Stop does not
  // leave it unknown. Before Interrupt it is apiRequest; after it, a single
  // attempt that the interruption does not cut, within kLookupLimit.
  Result<std::string> lookupRequest(std::string_view path, RequestNotes* notes);
  static constexpr std::chrono::seconds kLookupLimit{15};

  // The greatest number of repeats of apiRequest. The error of the last call is
  // then returned with the method, the path (masked) and the number of
  // attempts after its text: "... (POST /worksheet: gave up after 7 attempts)".
  static constexpr uint32_t kMaxRepeats = 6;

 private:
  API() = default;
  friend Result<std::shared_ptr<API>> New(const Config* cfg);

  using Deadline = std::chrono::steady_clock::time_point;
  // What a failure without reply tells the repeat loop.
  struct CallFacts {
    bool unsent = false;  // the request never went out
    bool final = false;   // trying again gives the same failure
  };
  // One exchange, with the HTTP layer's retries when exponential backoff is
  // off. notes may be null; past_interrupt: the exchange is not cut by Interrupt.
  Result<std::string> apiCall(std::string_view method, std::string_view path, std::string_view body,
                              Deadline deadline, CallFacts* facts, RequestNotes* notes,
                              bool past_interrupt = false);
  // The request of apiCall: the joined URL read, the headers, the TLS settings.
  Result<Exchange> buildExchange(std::string_view method, std::string_view joined,
                                 std::string_view body, Deadline deadline,
                                 bool past_interrupt) const;
  bool useExponentialBackoff();
  // Waits d unless interrupted, or when the wait would end past deadline.
  Status sleepFor(std::chrono::nanoseconds d, Deadline deadline);
  double drawUnit() const;

  qv::URL apiURL_;
  TokenKeyType key_;
  TokenAppType app_;
  TokenAccountIDType accountID_;
  std::string userAgent_;
  std::shared_ptr<const CertPool> caCert_;
  std::shared_ptr<const api::TLSConfig> tlsConfig_;
  bool useExponentialBackoff_ = false;
  std::mutex useExponentialBackoffmu_;
  Clock clock_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> waits_stopped_{false};
  std::mutex waitmu_;
  std::condition_variable waitcv_;
};

// Builds a client handle. cfg may be null (an error).
Result<std::shared_ptr<API>> New(const Config* cfg);
Result<std::shared_ptr<API>> NewAPI(const Config* cfg);

// The jittered wait in whole seconds for a wait-table entry, given a draw r in
// [0, 1): between half of base and base, both included.
uint32_t backoff(uint32_t base, double r);

// The request body as the client logs it: qv::MaskSecrets (base/mask.h), the
// rule every log line and error text of the client goes through. Reply bodies
// quoted in errors pass the same rule.
std::string MaskSecretsForLog(std::string_view body);

// True when err came from a service reply of 404: the object is gone.
bool IsNotFound(const Status& err);

}  // namespace api
