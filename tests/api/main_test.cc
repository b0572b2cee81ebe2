#include "api/main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "api/random.h"
#include "base/format.h"
#include "main_test_util.h"

namespace api {
namespace {

using ::api::testing::CaptureLogger;
using ::api::testing::RawServer;
using ::api::testing::RecordingClock;
using ::api::testing::RefusedPort;
using ::api::testing::ScriptedServer;
using ::api::testing::TestPKI;
using ::api::testing::WithTestPKI;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct ClientOptions {
  std::string token = "tok-123";
  std::string app = "app-x";
  std::string account;
  std::string user_agent;
  bool backoff = false;
  bool debug = false;
  std::shared_ptr<Logger> log;
  std::shared_ptr<const CertPool> ca;
  std::shared_ptr<const TLSConfig> tls;
};

std::shared_ptr<API> MakeClient(const std::string& url, RecordingClock& clock,
                                ClientOptions o = {}) {
  Config cfg;
  cfg.URL = url;
  cfg.TokenKey = o.token;
  cfg.TokenApp = o.app;
  cfg.TokenAccountID = o.account;
  cfg.UserAgent = o.user_agent;
  cfg.Log = o.log;
  cfg.Debug = o.debug;
  cfg.CACert = o.ca;
  cfg.TLSConfig = o.tls;
  auto made = New(&cfg);
  EXPECT_TRUE(made.ok()) << made.status().message();
  std::shared_ptr<API> client = *made;
  client->SetClockForTesting(clock.AsClock());
  if (o.backoff) client->EnableExponentialBackoff();
  return client;
}

// ---------------------------------------------------------------------------
// Construction.

TEST(NewTest, RejectsMissingConfigAndTokenFirst) {
  EXPECT_EQ(New(nullptr).status().message(), "invalid Quorvane API configuration (nil)");
  Config cfg;
  cfg.URL = "http://h:bad/v2";
  EXPECT_EQ(NewAPI(&cfg).status().message(), "Quorvane API Token is required");
}

TEST(NewTest, NormalisesURL) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "https://api.quorvane.example/v2"},
      {"api.example.com", "https://api.example.com/v2"},
      {"api.example.com:8443", "https://api.example.com:8443/v2"},
      {"https://api.example.com/v2/", "https://api.example.com/v2"},
      {"https://api.example.com/v2//", "https://api.example.com/v2/"},
      {"api.example.com/v2", "api.example.com/v2"},  // has a path: no https added
      {"http://127.0.0.1:8080/v2", "http://127.0.0.1:8080/v2"},
      {"HTTPS://api.example.com/v2", "https://api.example.com/v2"},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.URL = c.in;
    cfg.TokenKey = "t";
    auto made = New(&cfg);
    ASSERT_TRUE(made.ok()) << c.in << ": " << made.status().message();
    EXPECT_EQ((*made)->BaseURL(), c.want) << c.in;
  }
}

TEST(NewTest, RejectsUnparsableURL) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://h:abc/v2",
       "parsing Quorvane API URL: parse \"http://h:abc/v2\": invalid port "
       "\":abc\" after host"},
      {"h:abc",
       "parsing Quorvane API URL: parse \"https://h:abc/v2\": invalid port \":abc\" "
       "after host"},
      {":x/y", "parsing Quorvane API URL: parse \":x/y\": missing protocol scheme"},
      {"http://h/%zz",
       "parsing Quorvane API URL: parse \"http://h/%zz\": invalid URL escape "
       "\"%zz\""},
      {"http://h/a\r\nb",
       "parsing Quorvane API URL: parse \"http://h/a\\r\\nb\": invalid "
       "control character in URL"},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.URL = c.in;
    cfg.TokenKey = "t";
    EXPECT_EQ(New(&cfg).status().message(), c.want);
  }
}

TEST(NewTest, DefaultsAppNameLoggerAndBackoff) {
  Config cfg;
  cfg.TokenKey = "t";
  auto a = New(&cfg);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ((*a)->App(), "quorvane-velorin");
  EXPECT_NE((*a)->Log, nullptr);
  EXPECT_FALSE((*a)->Debug.load());
  cfg.TokenApp = "Terraform v1.5.0";
  EXPECT_EQ((*New(&cfg))->App(), "Terraform v1.5.0");
}

// ---------------------------------------------------------------------------
// URL join and headers.

TEST(RequestTest, JoinsBaseAndPath) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  RecordingClock clock;
  struct Case {
    std::string base, path, want_target;
  } cases[] = {
      {"/v2", "check_bundle", "/v2/check_bundle"},
      {"/v2", "/check_bundle", "/v2/check_bundle"},
      {"/v2", "/v2/check_bundle", "/v2/check_bundle"},
      {"/v2", "/v2", "/v2"},
      {"/v2", "/check_bundle?search=a%20b&f=(x)", "/v2/check_bundle?search=a%20b&f=(x)"},
      {"", "/v2/graph/1", "/graph/1"},
      {"/v2", "/v2v2/a", "/v2v2/a"},
  };
  for (const Case& c : cases) {
    auto client = MakeClient(server.URL() + c.base, clock);
    ASSERT_TRUE(client->Get(c.path).ok()) << c.path;
    EXPECT_EQ(server.seen().back().target, c.want_target) << c.base << " + " << c.path;
  }
  auto client = MakeClient(server.URL() + "/v2", clock);
  EXPECT_EQ(client->Get("").status().message(), "invalid Quorvane API URL path (empty)");
}

TEST(RequestTest, SendsExactlyTheClientHeadersInOrder) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  RecordingClock clock;
  {
    RawServer raw(reply);
    auto client = MakeClient(raw.URL() + "/v2", clock);
    ASSERT_TRUE(client->Get("/check/1").ok());
    auto head = raw.head();
    ASSERT_FALSE(head.empty());
    EXPECT_THAT(head, ElementsAre("GET /v2/check/1 HTTP/1.1", StartsWith("Host: 127.0.0.1:"),
                                  "Accept: application/json", "X-Quorvane-Auth-Token: tok-123",
                                  "X-Quorvane-App-Name: app-x"));
  }
  {
    RawServer raw(reply);
    auto client = MakeClient(raw.URL() + "/v2", clock, {.account = "acct-9"});
    ASSERT_TRUE(client->Post("/graph", R"({"title":"t"})").ok());
    EXPECT_THAT(raw.head(),
                ElementsAre("POST /v2/graph HTTP/1.1", StartsWith("Host: 127.0.0.1:"),
                            "Accept: application/json", "X-Quorvane-Auth-Token: tok-123",
                            "X-Quorvane-App-Name: app-x", "X-Quorvane-Account-ID: acct-9",
                            "Content-Length: 13"));
  }
  {
    RawServer raw(reply);
    auto client = MakeClient(raw.URL() + "/v2", clock);
    ASSERT_TRUE(client->Put("/graph/1", std::string_view()).ok());  // no body at all
    EXPECT_THAT(raw.head(),
                ElementsAre("PUT /v2/graph/1 HTTP/1.1", StartsWith("Host: 127.0.0.1:"),
                            "Accept: application/json", "X-Quorvane-Auth-Token: tok-123",
                            "X-Quorvane-App-Name: app-x", "Content-Length: 0"));
  }
  {
    RawServer raw(reply);
    auto client =
        MakeClient(raw.URL() + "/v2", clock,
                   {.account = "acct-9", .user_agent = "terraform-provider-quorvane/1.2.3"});
    ASSERT_TRUE(client->Delete("/graph/1").ok());
    EXPECT_THAT(raw.head(),
                ElementsAre("DELETE /v2/graph/1 HTTP/1.1", StartsWith("Host: 127.0.0.1:"),
                            "Accept: application/json", "X-Quorvane-Auth-Token: tok-123",
                            "X-Quorvane-App-Name: app-x", "X-Quorvane-Account-ID: acct-9",
                            "User-Agent: terraform-provider-quorvane/1.2.3"));
  }
}

TEST(RequestTest, RefusesHeaderValuesThatWouldSplitTheRequest) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  RecordingClock clock;
  for (const ClientOptions& o : {ClientOptions{.token = "t\r\nX-Evil: 1"},
                                 ClientOptions{.user_agent = "ua/1\r\nX-Evil: 1"}}) {
    auto client = MakeClient(server.URL() + "/v2", clock, o);
    auto got = client->Get("/x");
    EXPECT_THAT(got.status().message(),
                StartsWith("creating Quorvane API request: " + server.URL() + "/v2/x "));
    EXPECT_THAT(got.status().message(), Not(HasSubstr("X-Evil")));
  }
  EXPECT_TRUE(server.seen().empty());
}

// ---------------------------------------------------------------------------
// Statuses, retries and the repeat loop.

struct StatusCase {
  int status;
  std::string body;
  bool backoff;
  size_t attempts;
  std::string want_err;  // empty: success with the body
};

TEST(RequestTest, MapsStatusesWithBothBackoffSettings) {
  // Once the retries ran out the error says what was tried, and how often.
  const std::string kGaveUp5 = " (GET /check_bundle/1: gave up after 5 attempts)";
  const std::string kGaveUp7 = " (GET /check_bundle/1: gave up after 7 attempts)";
  const StatusCase cases[] = {
      {200, R"({"a":1})", false, 1, ""},
      {204, "", false, 1, ""},
      {204, "", true, 1, ""},
      {400, "bad", true, 1, "API response code 400: bad"},
      {401, "who", false, 1, "API response code 401: who"},
      {401, "who", true, 1 + API::kMaxRepeats, "API response code 401: who" + kGaveUp7},
      {403, "no", true, 1, "API response code 403: no"},
      {404, " gone \n", false, 1, "API response code 404:  gone \n"},
      {404, " gone \n", true, 1, "API response code 404:  gone \n"},
      {409, "dup", true, 1 + API::kMaxRepeats, "API response code 409: dup" + kGaveUp7},
      // A URL too long for the service stays too long.
      {414, "too long", true, 1, "API response code 414: too long"},
      {429, " slow ", false, 5, "- response: 429 slow" + kGaveUp5},
      {503, "\n down \n", false, 5, "- response: 503 down" + kGaveUp5},
      {503, "\n down \n", true, 1 + API::kMaxRepeats, "- response: 503 down" + kGaveUp7},
      {500, "upstream said code 404", true, 1, "- response: 500 upstream said code 404"},
  };
  for (const StatusCase& c : cases) {
    ScriptedServer server([&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.body = c.body;
    });
    RecordingClock clock;
    auto client = MakeClient(server.URL() + "/v2", clock, {.backoff = c.backoff});
    auto got = client->Get("/check_bundle/1");
    std::string label = std::to_string(c.status) + (c.backoff ? " backoff" : " plain");
    EXPECT_EQ(server.seen().size(), c.attempts) << label;
    if (c.want_err.empty()) {
      ASSERT_TRUE(got.ok()) << label << ": " << got.status().message();
      EXPECT_EQ(*got, c.body) << label;
    } else {
      EXPECT_EQ(got.status().message(), c.want_err) << label;
    }
  }
}

TEST(RequestTest, WaitsOfTheHTTPRetriesAndOfTheRepeatLoop) {
  std::atomic<int> status{503};
  ScriptedServer server([&status](const httplib::Request&, httplib::Response& res) {
    res.status = status.load();
    res.body = "nope";
  });
  {
    // Backoff off: the HTTP layer retries four times, 1, 2, 4 and 8 s apart.
    RecordingClock clock;
    auto log = std::make_shared<CaptureLogger>();
    auto client = MakeClient(server.URL() + "/v2", clock, {.log = log});
    EXPECT_FALSE(client->Get("/x").ok());
    EXPECT_THAT(clock.Seconds(), ElementsAre(1, 2, 4, 8));
    EXPECT_THAT(log->all(), Not(HasSubstr("retrying in")));
  }
  status = 401;
  for (double r : {0.0, 0.999999}) {
    // Backoff on: one attempt per repeat, jittered waits from the table, each logged.
    RecordingClock clock;
    clock.r = r;
    auto log = std::make_shared<CaptureLogger>();
    auto client = MakeClient(server.URL() + "/v2", clock, {.backoff = true, .log = log});
    EXPECT_EQ(client->Get("/x").status().message(),
              "API response code 401: nope (GET /x: gave up after 7 attempts)");
    std::vector<int64_t> want = r == 0.0 ? std::vector<int64_t>{1, 2, 4, 8, 16, 16}
                                         : std::vector<int64_t>{2, 4, 8, 16, 32, 32};
    EXPECT_EQ(clock.Seconds(), want);
    EXPECT_THAT(log->all(),
                HasSubstr("Quorvane API call failed API response code 401: nope, retrying in " +
                          std::to_string(want[0]) + " seconds.\n"));
  }
}

TEST(RequestTest, RepeatLoopStopsAtTheBoundAndReturnsTheLastError) {
  std::atomic<int> calls{0};
  ScriptedServer server([&calls](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.body = "attempt " + std::to_string(++calls);
  });
  RecordingClock clock;
  auto client = MakeClient(server.URL() + "/v2", clock, {.backoff = true});
  auto got = client->Post("/check_bundle", "{}");
  EXPECT_EQ(got.status().message(),
            "- response: 503 attempt 7 (POST /check_bundle: gave up after 7 attempts)");
  EXPECT_EQ(clock.Seconds().size(), API::kMaxRepeats);
}

TEST(RequestTest, TheGivenUpErrorShowsThePathMasked) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  RecordingClock clock;
  auto client = MakeClient(server.URL() + "/v2", clock, {});
  EXPECT_THAT(client->Get("/alert?token=t0k3n&x=1").status().message(),
              EndsWith(" (GET /alert?token=********&x=1: gave up after 5 attempts)"));
}

TEST(RequestTest, RepeatLoopEndsOnSuccess) {
  std::atomic<int> calls{0};
  ScriptedServer server([&calls](const httplib::Request&, httplib::Response& res) {
    res.status = ++calls < 3 ? 500 : 200;
    res.body = "ok";
  });
  RecordingClock clock;
  auto client = MakeClient(server.URL() + "/v2", clock, {.backoff = true});
  auto got = client->Get("/x");
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, "ok");
  EXPECT_EQ(calls.load(), 3);
}

TEST(RequestTest, RefusedConnectionGivesTheTransportError) {
  const int port = RefusedPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v2";
  for (bool on : {false, true}) {
    RecordingClock clock;
    auto client = MakeClient(base, clock, {.backoff = on});
    auto got = client->Get("/x");
    EXPECT_THAT(got.status().message(), StartsWith("GET \"" + base + "/x\": ")) << on;
    EXPECT_EQ(clock.Seconds().size(), on ? API::kMaxRepeats : 4u) << on;
  }
}

TEST(RequestTest, APortOutOfRangeIsATransportErrorEvenWithTooManyDigits) {
  for (std::string port : {"0", "65536", "99999999999999999999999"}) {
    RecordingClock clock;
    const std::string base = "http://127.0.0.1:" + port + "/v2";
    auto client = MakeClient(base, clock, {.backoff = true});
    auto got = client->Get("/x");
    EXPECT_THAT(got.status().message(),
                StartsWith("GET \"" + base + "/x\": invalid port \"" + port + "\""));
  }
}

TEST(RequestTest, ErrorsQuoteLongBodiesAndURLsCutShort) {
  const std::string big(100000, 'b');
  ScriptedServer server([&big](const httplib::Request& req, httplib::Response& res) {
    res.status = req.method == "PUT" ? 503 : 409;
    res.body = big;
  });
  RecordingClock clock;
  auto client = MakeClient(server.URL() + "/v2", clock, {});
  const std::string cut = std::string(256, 'b') + "... (100000 bytes)";
  EXPECT_EQ(client->Get("/x").status().message(), "API response code 409: " + cut);
  EXPECT_EQ(client->Put("/x", "{}").status().message(),
            "- response: 503 " + cut + " (PUT /x: gave up after 5 attempts)");

  const std::string base = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/v2";
  auto refused = MakeClient(base, clock, {});
  std::string message = refused->Get("/check_bundle/" + big).status().message();
  EXPECT_THAT(message, StartsWith("GET \"" + base + "/check_bundle/bbb"));
  const size_t whole = (base + "/check_bundle/" + big).size();
  EXPECT_THAT(message, HasSubstr("... (" + std::to_string(whole) + " bytes)\""));
  EXPECT_LT(message.size(), 1000u);
}

// A POST that went out and got no reply is not sent again (the service may
// hold the object); one that never went out (connection refused) is repeated
// as any other request.
TEST(RequestTest, APostWithoutAReplyIsNotSentAgainUnlessItNeverWentOut) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/v2";
  for (bool on : {false, true}) {
    RecordingClock clock;
    RawServer dropping("");  // reads the request, then closes with no reply
    auto client = MakeClient(dropping.URL() + "/v2", clock, {.backoff = on});
    auto got = client->Post("/check_bundle", "{}");
    EXPECT_THAT(got.status().message(), StartsWith("POST \"" + dropping.URL())) << on;
    EXPECT_EQ(dropping.head().at(0), "POST /v2/check_bundle HTTP/1.1") << on;
    EXPECT_TRUE(clock.Seconds().empty()) << on;

    auto unreachable = MakeClient(refused, clock, {.backoff = on});
    EXPECT_FALSE(unreachable->Post("/check_bundle", "{}").ok());
    RecordingClock get_clock;
    auto unreachable_get = MakeClient(refused, get_clock, {.backoff = on});
    EXPECT_FALSE(unreachable_get->Get("/check_bundle/1").ok());
    EXPECT_FALSE(clock.Seconds().empty()) << on;
    EXPECT_EQ(clock.Seconds().size(), get_clock.Seconds().size()) << on;
  }
}

TEST(RequestTest, MessagesAndLogsRedactAPasswordInTheURL) {
  const std::string port = std::to_string(RefusedPort());
  RecordingClock clock;
  auto log = std::make_shared<CaptureLogger>();
  auto client =
      MakeClient("http://ops:pw9@127.0.0.1:" + port + "/v2", clock, {.debug = true, .log = log});
  auto got = client->Get("/x");
  EXPECT_THAT(got.status().message(), StartsWith("GET \"http://ops:xxxxx@127.0.0.1:" + port));
  EXPECT_THAT(log->all(), HasSubstr("ops:xxxxx@"));
  EXPECT_THAT(log->all() + got.status().message(), Not(HasSubstr("pw9")));
  Config cfg;
  cfg.TokenKey = "t";
  cfg.URL = "http://ops:pw9@h:x/v2";
  EXPECT_THAT(New(&cfg).status().message(), Not(HasSubstr("pw9")));
}

TEST(RequestTest, EveryCallOpensANewConnection) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");  // the server would keep the connection open
  });
  RecordingClock clock;
  auto client = MakeClient(server.URL() + "/v2", clock);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->Get("/x").ok());
  std::set<int> ports;
  for (const auto& r : server.seen()) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), 5u);
}

// Interrupt ends a wait between retries and an exchange in flight within a
// second, for good; the overall time limit ends a slow reply.
TEST(RequestTest, InterruptAndTheTimeLimitCutRequestsShort) {
  std::atomic<int> calls{0};
  ScriptedServer server([&calls](const httplib::Request& req, httplib::Response& res) {
    ++calls;
    if (req.path == "/v2/slow") std::this_thread::sleep_for(std::chrono::seconds(3));
    res.status = 503;
  });
  for (bool backoff : {false, true}) {
    for (std::string path : {"/retried", "/slow"}) {
      Config cfg;
      cfg.URL = server.URL() + "/v2";
      cfg.TokenKey = "t";
      auto client = *New(&cfg);  // real waits
      if (backoff) client->EnableExponentialBackoff();
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        client->Interrupt();
      });
      auto start = std::chrono::steady_clock::now();
      auto got = client->Get(path);
      stopper.join();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
          << path << " " << backoff;
      EXPECT_THAT(got.status().message(), HasSubstr("interrupted")) << path << " " << backoff;
      EXPECT_TRUE(client->Interrupted());
      int before = calls.load();
      EXPECT_THAT(client->Get("/retried").status().message(), HasSubstr("interrupted"));
      EXPECT_EQ(calls.load(), before);
    }
  }

  RecordingClock clock;
  auto limited = MakeClient(server.URL() + "/v2", clock);
  Clock c = clock.AsClock();
  c.request_limit = std::chrono::milliseconds(500);
  limited->SetClockForTesting(c);
  auto start = std::chrono::steady_clock::now();
  auto got = limited->Get("/slow");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_THAT(got.status().message(), HasSubstr("request time limit reached"));
}

// Stop lets a POST that went out finish within its grace (cut, the object it makes would be
// unknown), and cuts it past the grace; Ctrl-C without Stop ends waits between retries only.
TEST(RequestTest, StopGivesASentPOSTItsGraceAndCtrlCEndsOnlyWaits) {
  std::atomic<int> calls{0};
  ScriptedServer server([&calls](const httplib::Request& req, httplib::Response& res) {
    ++calls;
    if (req.path == "/v2/second") std::this_thread::sleep_for(std::chrono::seconds(1));
    if (req.path == "/v2/three") std::this_thread::sleep_for(std::chrono::seconds(3));
    res.status = req.path == "/v2/retried" ? 503 : 200;
    res.body = "made";
  });
  auto real = [&server](std::chrono::milliseconds grace = {}) {
    Config cfg;
    cfg.URL = server.URL() + "/v2";
    cfg.TokenKey = "t";
    std::shared_ptr<API> client = *New(&cfg);  // real waits
    client->EnableExponentialBackoff();
    if (grace.count() > 0) client->SetClockForTesting(Clock{.stop_grace = grace});
    return client;
  };
  auto after = [](std::chrono::milliseconds d, std::function<void()> f) {
    return std::thread([d, f = std::move(f)] {
      std::this_thread::sleep_for(d);
      f();
    });
  };
  using std::chrono::milliseconds;
  {
    auto client = real();
    std::thread stop = after(milliseconds(200), [&] { client->Interrupt(); });
    auto got = client->Post("/second", "{}");
    stop.join();
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(*got, "made");
  }
  {
    auto client = real(milliseconds(300));
    std::thread stop = after(milliseconds(200), [&] { client->Interrupt(); });
    const auto start = std::chrono::steady_clock::now();
    auto got = client->Post("/three", "{}");
    stop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
    EXPECT_THAT(got.status().message(), HasSubstr("interrupted"));
    EXPECT_TRUE(got.status().outcome_unknown());
  }
  {
    auto client = real();
    std::thread ctrl_c = after(milliseconds(300), [&] { client->StopWaiting(); });
    const auto start = std::chrono::steady_clock::now();
    auto got = client->Get("/retried");
    ctrl_c.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_THAT(got.status().message(), HasSubstr("interrupted"));
    // What is in flight goes on, and a request still goes out, once.
    std::thread again = after(milliseconds(200), [&] { client->StopWaiting(); });
    auto slow = client->Get("/second");
    again.join();
    ASSERT_TRUE(slow.ok()) << slow.status().message();
    const int before = calls.load();
    EXPECT_THAT(client->Get("/retried").status().message(), HasSubstr("interrupted"));
    EXPECT_EQ(calls.load(), before + 1);
    EXPECT_FALSE(client->Interrupted());
  }
}

TEST(RequestTest, ConcurrentCallsWhileDebugFlips) {
  ScriptedServer server([](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });
  RecordingClock clock;
  auto log = std::make_shared<CaptureLogger>();
  auto client = MakeClient(server.URL() + "/v2", clock, {.log = log});
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        client->Debug.store((t + i) % 2 == 0);
        auto got = client->Post("/x", "{\"n\":" + std::to_string(t) + "}");
        if (got.ok() && *got == "{\"n\":" + std::to_string(t) + "}") ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 24);
}

// ---------------------------------------------------------------------------
// TLS.

class TLSTest : public WithTestPKI {};

TEST_F(TLSTest, TrustsTheGivenRootsOnly) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  ScriptedServer server(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"tls\":1}", "x"); },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  const std::string base = server.URL("https") + "/v2";
  auto ca = std::make_shared<CertPool>(CertPool{pki_->ca_pem});
  auto other = std::make_shared<CertPool>(CertPool{pki_->other_ca_pem});

  RecordingClock clock;
  auto with_pool = MakeClient(base, clock, {.ca = ca});
  auto got = with_pool->Get("/x");
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, "{\"tls\":1}");

  auto tls_wins = MakeClient(
      base, clock,
      {.ca = other, .tls = std::make_shared<TLSConfig>(TLSConfig{.ca_pem = pki_->ca_pem})});
  EXPECT_TRUE(tls_wins->Get("/x").ok());

  for (auto pool : {other, std::shared_ptr<CertPool>()}) {
    auto untrusted = MakeClient(base, clock, {.ca = pool});
    auto failed = untrusted->Get("/x");
    EXPECT_THAT(failed.status().message(), StartsWith("GET \"" + base + "/x\": "));
  }
}

// A certificate that fails verification fails the same way every time: no
// retry of the HTTP layer, no repeat of the loop, whatever the backoff setting.
TEST_F(TLSTest, ACertificateThatFailsVerificationIsReportedAtOnce) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  ScriptedServer server(
      [](const httplib::Request&, httplib::Response& res) { res.body = "{}"; },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  auto ca = std::make_shared<CertPool>(CertPool{pki_->ca_pem});
  auto other = std::make_shared<CertPool>(CertPool{pki_->other_ca_pem});
  struct Case {
    const char* what;
    std::string host;
    std::shared_ptr<const CertPool> pool;
    const char* cause;
  };
  const Case cases[] = {
      {"signed by another CA", "127.0.0.1", other, "unable to get local issuer certificate"},
      {"signed by no trusted root", "127.0.0.1", nullptr, "unable to get local issuer certificate"},
      {"issued for other names", "localhost", ca, "hostname mismatch"},
  };
  for (const Case& c : cases) {
    for (bool backoff : {false, true}) {
      const std::string base = "https://" + c.host + ":" + std::to_string(server.port()) + "/v2";
      RecordingClock clock;
      auto client = MakeClient(base, clock, {.backoff = backoff, .ca = c.pool});
      for (std::string method : {"GET", "POST"}) {
        auto got = method == "GET" ? client->Get("/x") : client->Post("/x", "{}");
        EXPECT_EQ(got.status().message(),
                  method + " \"" + base + "/x\": tls: failed to verify certificate: " + c.cause)
            << c.what << ", backoff " << backoff;
      }
      EXPECT_THAT(clock.Seconds(), ElementsAre()) << c.what << ", backoff " << backoff;
    }
  }
  EXPECT_TRUE(server.seen().empty());
}

// Mistakes in the URL fail at once, whatever the backoff setting and the method, saying what
// to check: trying again would only meet them again.
TEST_F(TLSTest, MistakesOfTheURLFailAtOnceSayingWhatToCheck) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  ScriptedServer plain([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://api.elsewhere.example/v2/x");
  });
  ScriptedServer tls(
      [](const httplib::Request&, httplib::Response& res) { res.body = "{}"; },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  const std::string plain_at = "127.0.0.1:" + std::to_string(plain.port());
  const std::string tls_at = "127.0.0.1:" + std::to_string(tls.port());
  struct Case {
    const char* what;
    std::string base;
    std::string says;
    size_t served;  // requests the plain server answers
  };
  const Case cases[] = {
      {"https to a plain HTTP service", "https://" + plain_at + "/v2",
       "the service at " + plain_at + " does not speak TLS: check the API URL", 0},
      {"http to a TLS service", "http://" + tls_at + "/v2",
       "the service at " + tls_at + " speaks TLS: the API URL must begin with https://", 0},
      {"a scheme of neither", "ftp://" + plain_at + "/v2",
       "unsupported protocol scheme \"ftp\": the Quorvane API URL must begin with https:// or "
       "http://",
       0},
      {"a redirect", "http://" + plain_at + "/v2",
       "API response code 302: a redirect to \"https://api.elsewhere.example/v2/x\", which this "
       "client does not follow: check the Quorvane API URL",
       1},
  };
  for (const Case& c : cases) {
    for (bool backoff : {false, true}) {
      for (std::string method : {"GET", "POST"}) {
        const size_t before = plain.seen().size();
        RecordingClock clock;
        auto client = MakeClient(c.base, clock, {.backoff = backoff});
        const auto start = std::chrono::steady_clock::now();
        auto got = method == "GET" ? client->Get("/x") : client->Post("/x", "{}");
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string label =
            std::string(c.what) + ", " + method + ", backoff " + (backoff ? "on" : "off");
        EXPECT_THAT(got.status().message(), HasSubstr(c.says)) << label;
        EXPECT_FALSE(got.status().outcome_unknown()) << label;
        EXPECT_THAT(clock.Seconds(), ElementsAre()) << label;
        EXPECT_LT(took, std::chrono::seconds(2)) << label;
        EXPECT_EQ(plain.seen().size() - before, c.served) << label;
      }
    }
  }
  EXPECT_TRUE(tls.seen().empty());
}

// ---------------------------------------------------------------------------
// Replies the client cannot hold as they are.

// Bytes that are no UTF-8 are read as U+FFFD, and a warning names the request and the members.
TEST(ReplyTest, TextThatIsNotUTF8IsRepairedAndNamed) {
  struct Case {
    std::string body;
    std::string want;
    std::string members;  // as the warning lists them
  };
  const Case cases[] = {
      {"{\"title\":\"a\xff\xfe"
       "b\",\"graphs\":[{\"name\":\"\xc3\"}],\"ok\":\"\xc3\xa9\"}",
       "{\"title\":\"a\xef\xbf\xbd"
       "b\",\"graphs\":[{\"name\":\"\xef\xbf\xbd\"}],"
       "\"ok\":\"\xc3\xa9\"}",
       " in \"graphs[0].name\", \"title\""},
      {"[{\"_cid\":\"/worksheet/5\",\"title\":\"\xed\xa0\x80\"}]",
       "[{\"_cid\":\"/worksheet/5\",\"title\":\"\xef\xbf\xbd\"}]",
       " in \"[0].title (/worksheet/5)\""},
      {"not json \xff", "not json \xef\xbf\xbd", ""},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&c](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.body, "application/json");
    });
    RecordingClock clock;
    auto log = std::make_shared<CaptureLogger>();
    auto client = MakeClient(server.URL() + "/v2", clock, {.log = log});
    auto got = client->Get("/worksheet/3");
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(*got, c.want);
    EXPECT_THAT(log->all(), HasSubstr("[WARN] GET /worksheet/3: the reply holds text that is not "
                                      "UTF-8" +
                                      c.members +
                                      "; each such sequence is read as "
                                      "U+FFFD"));
  }
}

// A body over the limit is not read: the request fails at once, naming it, and is not repeated.
TEST(ReplyTest, ABodyOverTheLimitFailsAtOnce) {
  constexpr size_t kSize = (64u << 20) + 1;
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/json",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               static const std::string blanks(1 << 16, ' ');
                               return sink.write(blanks.data(), std::min(length, blanks.size()));
                             });
  });
  for (bool backoff : {false, true}) {
    RecordingClock clock;
    auto client = MakeClient(server.URL() + "/v2", clock, {.backoff = backoff});
    const auto start = std::chrono::steady_clock::now();
    auto got = client->Get("/worksheet");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(got.status().message(),
              "GET \"" + server.URL() +
                  "/v2/worksheet\": the reply's body is larger than the 64 "
                  "MiB this client reads (Content-Length 67108865): not read");
    EXPECT_THAT(clock.Seconds(), ElementsAre());
  }
  EXPECT_EQ(server.seen().size(), 2u);
}

// ---------------------------------------------------------------------------
// What the client logs.

TEST(LogTest, RequestLinesGoToAGivenLoggerWithSecretsMasked) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.body = "missing";
  });
  RecordingClock clock;
  auto log = std::make_shared<CaptureLogger>();
  auto client = MakeClient(server.URL() + "/v2", clock, {.token = "sekrit-token", .log = log});

  (void)client->Get("/x");
  EXPECT_THAT(log->lines(), ElementsAre("[DEBUG] sending json ()\n"));

  const std::string body =
      R"({"display_name":"db","config":{"auth_password":"pw1","SNMP_Community":"pub","url":"u"},)"
      R"("contact_groups":[{"contact_info":"{\"service_key\":\"sk9\",\"team\":\"t\"}"}],)"
      R"("api_key":42,"n":1})";
  (void)client->Post("/check_bundle", body);
  std::string line = log->lines().back();
  EXPECT_THAT(line, StartsWith("[DEBUG] sending json ({\"display_name\":\"db\""));
  for (const char* secret : {"pw1", "pub", "sk9", "42"}) EXPECT_THAT(line, Not(HasSubstr(secret)));
  EXPECT_THAT(line, HasSubstr("\"auth_password\":\"********\""));
  EXPECT_THAT(line, HasSubstr("\"url\":\"u\""));
  EXPECT_THAT(line, HasSubstr(R"(\"team\":\"t\")"));

  (void)client->Post("/x", "not json, password=hunter2");
  EXPECT_EQ(log->lines().back(), "[DEBUG] sending json (not json, password=********)\n");

  client->Debug.store(true);
  (void)client->Get("/x");
  EXPECT_THAT(log->all(), HasSubstr("API response code 404: missing"));
  EXPECT_THAT(log->all(), Not(HasSubstr("sekrit-token")));
}

// A refusal that quotes the request: the error, the response line and the retry
// line show the body masked, otherwise word for word.
TEST(LogTest, RepliesQuotedInErrorsAndLinesAreMasked) {
  for (int status : {400, 503}) {
    ScriptedServer server([status](const httplib::Request& req, httplib::Response& res) {
      res.status = status;
      res.body = R"({"code":400,"message":)" + qv::GoQuote(req.body) + "}";
    });
    RecordingClock clock;
    auto log = std::make_shared<CaptureLogger>();
    auto client = MakeClient(server.URL() + "/v2", clock,
                             {.backoff = status == 400, .debug = true, .log = log});
    auto got = client->Post("/check_bundle",
                            R"({"config":{"password":"pw7","url":"https://u:pw8@h/x"},"n":1})");
    // The reply quotes the body as a JSON text: masked inside, escapes kept.
    const std::string reply = R"x({"code":400,"message":"{\"config\":{\"password\":\"********\",)x"
                              R"x(\"url\":\"https://u:********@h/x\"},\"n\":1}"})x";
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().message(),
              status == 400
                  ? "API response code 400: " + reply
                  : "- response: 503 " + reply + " (POST /check_bundle: gave up after 5 attempts)");
    EXPECT_THAT(log->all() + got.status().message(), Not(HasSubstr("pw7")));
    EXPECT_THAT(log->all() + got.status().message(), Not(HasSubstr("pw8")));
  }
}

TEST(LogTest, MaskLeavesBodiesWithoutSecretsAsTheyAre) {
  const std::string plain = R"({ "b": 1,  "a": [ "x" ] })";
  EXPECT_EQ(MaskSecretsForLog(plain), plain);
  EXPECT_EQ(MaskSecretsForLog(""), "");
  EXPECT_EQ(MaskSecretsForLog(R"({"z":1,"Token":{"x":1},"a":2})"),
            R"({"z":1,"Token":"********","a":2})");
}

// ---------------------------------------------------------------------------
// Jitter and the random source.

TEST(RandomTest, BackoffStaysWithinHalfAndAllOfBase) {
  EXPECT_EQ(backoff(2, 0.0), 1u);
  EXPECT_EQ(backoff(2, 0.5), 2u);
  EXPECT_EQ(backoff(2, 0.9999999), 2u);
  EXPECT_EQ(backoff(32, 0.0), 16u);
  EXPECT_EQ(backoff(32, 0.9999999), 32u);
  for (int i = 0; i < 200; ++i) {
    uint32_t w = backoff(8, RandomUnit());
    EXPECT_GE(w, 4u);
    EXPECT_LE(w, 8u);
  }
}

TEST(RandomTest, Int63nCoversTheRangeOnly) {
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int64_t v = RandomInt63n(52);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 52);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 52u);
  EXPECT_EQ(RandomInt63n(0), 0);
}

}  // namespace
}  // namespace api
