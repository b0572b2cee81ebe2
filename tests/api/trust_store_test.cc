// The system's trusted roots where each Linux family keeps them: a loopback
// TLS server with a certificate of a test CA, and the probe (trust_probe.cc)
// making one request in a mount namespace whose /etc holds just the layout of
// the case. Skipped where mount namespaces are not allowed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "main_test_util.h"

extern char** environ;

namespace api::transport {
namespace {

namespace fs = std::filesystem;
using ::api::testing::ScriptedServer;
using ::api::testing::TestPKI;
using ::api::testing::WithTestPKI;
using ::testing::HasSubstr;
using ::testing::Not;

enum class Content { kOurCA, kOtherCA, kJunkThenOurCA, kEmpty, kLink };

struct File {
  std::string path;  // under the layout; "etc/..." lands in the probe's /etc
  Content content;
  std::string link_target = {};  // for kLink
};

struct Case {
  std::string name;
  std::vector<File> files;
  std::map<std::string, std::string> env;  // "{layout}" stands for the layout folder
  bool trusted;
  Content provider_ca = Content::kLink;  // kLink: the settings give no CA
  // What the failure of an untrusted case says ("{layout}" as above); none
  // given: the verification failure of a store that holds roots.
  std::vector<std::string> says = {};
};

// The error of an empty store, and where it says the roots were looked for.
constexpr const char* kNoRoots =
    "tls: no trusted root certificate found, so no server certificate can be verified: none in ";
constexpr const char* kRemedy =
    "set SSL_CERT_FILE to a file of trusted CA certificates (PEM) or SSL_CERT_DIR to folders "
    "holding them, separated by ':'";
constexpr const char* kDefaultFolders =
    ", nor in the folders /etc/ssl/certs and /etc/pki/tls/certs";

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& Cases() {
  using C = Content;
  static const std::vector<Case> cases = {
      {"DebianBundle", {{"etc/ssl/certs/ca-certificates.crt", C::kOurCA}}, {}, true},
      {"FedoraBundleWithCertsLinkedToIt",
       {{"etc/pki/tls/certs/ca-bundle.crt", C::kOurCA},
        {"etc/ssl/certs", C::kLink, "../pki/tls/certs"}},
       {},
       true},
      {"OpenSuseBundle", {{"etc/ssl/ca-bundle.pem", C::kOurCA}}, {}, true},
      {"OpenElecBundle", {{"etc/pki/tls/cacert.pem", C::kOurCA}}, {}, true},
      {"CentOsBundle", {{"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", C::kOurCA}}, {}, true},
      {"AlpineBundle", {{"etc/ssl/cert.pem", C::kOurCA}}, {}, true},
      {"BundleWithOtherBlocksFirst", {{"etc/ssl/cert.pem", C::kJunkThenOurCA}}, {}, true},
      {"FileInSslCerts", {{"etc/ssl/certs/qv-test.pem", C::kOurCA}}, {}, true},
      {"FileInPkiTlsCerts", {{"etc/pki/tls/certs/qv-test.pem", C::kOurCA}}, {}, true},
      // Only the first bundle that can be read counts.
      {"FirstBundleOnly",
       {{"etc/ssl/certs/ca-certificates.crt", C::kOtherCA}, {"etc/ssl/ca-bundle.pem", C::kOurCA}},
       {},
       false},
      {"SslCertFile",
       {{"elsewhere/ca.pem", C::kOurCA}},
       {{"SSL_CERT_FILE", "{layout}/elsewhere/ca.pem"}},
       true},
      {"SslCertFileReplacesTheBundles",
       {{"elsewhere/other.pem", C::kOtherCA}, {"etc/ssl/cert.pem", C::kOurCA}},
       {{"SSL_CERT_FILE", "{layout}/elsewhere/other.pem"}},
       false},
      {"SslCertFileMissing",
       {{"etc/ssl/cert.pem", C::kOurCA}},
       {{"SSL_CERT_FILE", "{layout}/none.pem"}},
       false,
       C::kLink,
       {std::string(kNoRoots) + "the file {layout}/none.pem (SSL_CERT_FILE)" + kDefaultFolders}},
      {"SslCertFileAndTheDirectories",
       {{"elsewhere/other.pem", C::kOtherCA}, {"etc/ssl/certs/qv-test.pem", C::kOurCA}},
       {{"SSL_CERT_FILE", "{layout}/elsewhere/other.pem"}},
       true},
      {"SslCertDirList",
       {{"a/other.pem", C::kOtherCA}, {"b/qv-test.pem", C::kOurCA}},
       {{"SSL_CERT_DIR", "{layout}/a:{layout}/b"}},
       true},
      {"SslCertDirReplacesTheDirectories",
       {{"a/other.pem", C::kOtherCA}, {"etc/ssl/certs/qv-test.pem", C::kOurCA}},
       {{"SSL_CERT_DIR", "{layout}/a"}},
       false},
      {"NothingAnywhere",
       {},
       {},
       false,
       C::kLink,
       {kNoRoots,
        std::string(
            "the files /etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt, "
            "/etc/ssl/ca-bundle.pem, /etc/pki/tls/cacert.pem, "
            "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem and /etc/ssl/cert.pem") +
            kDefaultFolders,
        kRemedy}},
      // The search ends at the first bundle that can be read, empty or not.
      {"EmptyBundle",
       {{"etc/pki/tls/certs/ca-bundle.crt", C::kEmpty}, {"etc/ssl/cert.pem", C::kOurCA}},
       {},
       false,
       C::kLink,
       {std::string(kNoRoots) +
        "the files /etc/ssl/certs/ca-certificates.crt and /etc/pki/tls/certs/ca-bundle.crt" +
        kDefaultFolders}},
      {"SslCertFileAndDirMissing",
       {{"etc/ssl/cert.pem", C::kOurCA}},
       {{"SSL_CERT_FILE", "{layout}/none.pem"}, {"SSL_CERT_DIR", "{layout}/a:{layout}/b"}},
       false,
       C::kLink,
       {std::string(kNoRoots) +
            "the file {layout}/none.pem (SSL_CERT_FILE), nor in the folders {layout}/a and "
            "{layout}/b (SSL_CERT_DIR); ",
        kRemedy}},
      // The provider's own CA is the only one trusted.
      {"ProviderCAWins",
       {{"etc/ssl/certs/ca-certificates.crt", C::kOurCA}},
       {},
       false,
       C::kOtherCA},
      {"ProviderCAWithoutSystemRoots", {}, {}, true, C::kOurCA},
  };
  return cases;
}

class TrustStoreTest : public WithTestPKI, public ::testing::WithParamInterface<Case> {
 protected:
  std::string Text(Content c) const {
    switch (c) {
      case Content::kOurCA:
        return pki_->ca_pem;
      case Content::kOtherCA:
        return pki_->other_ca_pem;
      case Content::kJunkThenOurCA:
        return "not a certificate\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"
               "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n" +
               pki_->ca_pem;
      case Content::kEmpty:
      case Content::kLink:
        break;
    }
    return "";
  }

  // Lays the case out under a fresh folder and runs the probe there.
  std::pair<int, std::string> Probe(const Case& c, const std::string& url) {
    fs::path layout = pki_->dir / ("layout-" + c.name);
    for (const File& f : c.files) {
      fs::path p = layout / f.path;
      fs::create_directories(p.parent_path());
      if (f.content == Content::kLink) {
        fs::create_directory_symlink(f.link_target, p);
      } else {
        std::ofstream(p) << Text(f.content);
      }
    }
    fs::create_directories(layout);
    std::vector<std::string> args = {QV_TRUST_PROBE, layout.string(), url};
    if (c.provider_ca != Content::kLink) {
      std::ofstream(layout / "provider-ca.pem") << Text(c.provider_ca);
      args.push_back((layout / "provider-ca.pem").string());
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.rfind("SSL_CERT_", 0) != 0) env.emplace_back(v);
    }
    for (const auto& [name, value] : c.env) {
      std::string v = value;
      for (size_t at; (at = v.find("{layout}")) != std::string::npos;) {
        v.replace(at, 8, layout.string());
      }
      env.push_back(name + "=" + v);
    }
    std::string out_path = (layout / "probe.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {-1, std::string("spawning the probe: ") + std::strerror(rc)};
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TestPKI::Read(out_path)};
  }
};

TEST_P(TrustStoreTest, FindsTheRootsWhereGoDoes) {
  ASSERT_TRUE(pki_->ok) << "openssl could not make the test certificates";
  ScriptedServer server(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "x"); },
      std::make_unique<httplib::SSLServer>(pki_->server_cert.c_str(), pki_->server_key.c_str()));
  const Case& c = GetParam();
  auto [rc, out] = Probe(c, server.URL("https") + "/v2/account/current");
  if (rc == 77) GTEST_SKIP() << out;
  if (c.trusted) {
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "reply 200\n");
  } else if (c.says.empty()) {
    EXPECT_EQ(rc, 1) << out;
    EXPECT_THAT(out, HasSubstr("tls: failed to verify certificate"));
    EXPECT_THAT(out, Not(HasSubstr("no trusted root")));
  } else {
    EXPECT_EQ(rc, 1) << out;
    for (std::string text : c.says) {
      for (size_t at; (at = text.find("{layout}")) != std::string::npos;) {
        text.replace(at, 8, (pki_->dir / ("layout-" + c.name)).string());
      }
      EXPECT_THAT(out, HasSubstr(text));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrustStoreTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace api::transport
