#include "quorvane/provider.h"

#include <any>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "base/version.h"
#include "quorvane/check_types.h"
#include "quorvane/data_source_quorvane_account.h"
#include "quorvane/data_source_quorvane_collector.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/handler_rules.h"
#include "quorvane/provider_context.h"
#include "quorvane/resource_quorvane_check.h"
#include "quorvane/resource_quorvane_contact.h"
#include "quorvane/resource_quorvane_dashboard.h"
#include "quorvane/resource_quorvane_graph.h"
#include "quorvane/resource_quorvane_maintenance.h"
#include "quorvane/resource_quorvane_metric.h"
#include "quorvane/resource_quorvane_metric_cluster.h"
#include "quorvane/resource_quorvane_overlay_set.h"
#include "quorvane/resource_quorvane_rule_set.h"
#include "quorvane/resource_quorvane_rule_set_group.h"
#include "quorvane/resource_quorvane_worksheet.h"
#include "quorvane/schema_builders.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

constexpr char kDefaultTag[] = "author:terraform";
constexpr char kNoTerraformVersion[] = "0.11+compatible";

// The Terraform version of the latest configure, read by tfAppName.
std::mutex& versionMu() {
  // Allocated once and never freed, so a thread still running at process exit can lock it.
  static auto* const mu = new std::mutex;
  return *mu;
}
std::string& configuredTerraformVersion() {
  static auto* const version = new std::string("unk");
  return *version;
}

// The caller must hold versionMu. That mutex is not recursive, so code already holding it has to
// use this function and not tfAppName. Before any configure the result is "Terraform vunk".
std::string appNameLocked() { return qv::Sprintf("Terraform v%s", configuredTerraformVersion()); }

// Definition builds write descriptions into the shared check-type block
// schemas; one build at a time keeps those writes from racing.
std::mutex& definitionMu() {
  static auto* const mu = new std::mutex;
  return *mu;
}

// The variable's value when it is set and not empty; otherwise fallback (a null
// Value meaning no default). Read when the framework asks, not at start.
framework::DefaultFunc envDefault(std::string variable, Value fallback) {
  // The lambda owns both values because it runs after this function has returned.
  return [variable = std::move(variable), fallback = std::move(fallback)]() -> qv::Result<Value> {
    const char* v = std::getenv(variable.c_str());
    // A variable set to the empty text counts as unset: an empty QUORVANE_API_URL still gives the
    // default URL.
    if (v != nullptr && *v != '\0') return Value(std::string(v));
    return fallback;
  };
}

// The API's URL: a host alone stands for "https://<host>/v2"; anything else
// must be an http or https URL, or every request would fail for want of a
// scheme.
framework::Diagnostics validateAPIURL(const Value& v, const std::string& key) {
  if (v.kind() != Value::Kind::kString || v.AsString().find('/') == std::string::npos) return {};
  static const framework::ValidateFunc* const url =
      new framework::ValidateFunc(validateHTTPURL("api_url", urlSchemeRequired));
  return (*url)(v, key);
}

framework::SchemaMap providerSettings() {
  return convertToHelperSchema(
      providerDescriptions(),
      {
          {"api_url",
           attr({.Type = ValueType::kString,
                 .Optional = true,
                 .DefaultFn = envDefault("QUORVANE_API_URL", Value(defaultQuorvaneAPIURL)),
                 .ValidateFn = validateAPIURL})},
          {"auto_tag", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
          {"key", attr({.Type = ValueType::kString,
                        .Required = true,
                        .Sensitive = true,
                        .DefaultFn = envDefault("QUORVANE_API_TOKEN", Value())})},
      });
}

}  // namespace

const std::map<std::string, std::string>& providerDescriptions() {
  static const auto* const table = new std::map<std::string, std::string>{
      {"api_url", "URL of the Quorvane API"},
      {"auto_tag",
       "Signals that the provider should automatically add a tag to all API calls denoting that "
       "the resource was created by Terraform"},
      {"key", "API token used to authenticate with the Quorvane API"},
  };
  return *table;
}

void initStartupTables() {
  static std::once_flag once;
  // Concurrent first callers wait here until the tables are complete, so none of them returns with
  // a partly built set.
  std::call_once(once, [] {
    // Each table exists before the element that reads it.
    providerDescriptions();
    accountDescriptions();
    collectorDescriptions();
    validCheckTypes();
    consulHealthRegexp();
    checkDescriptions();
    checkMetricDescriptions();
    contactGroupDescriptions();
    contactGroupAlertOptionDescriptions();
    contactGroupEmailDescriptions();
    contactGroupHTTPDescriptions();
    contactGroupPagerDutyDescriptions();
    contactGroupSlackDescriptions();
    contactGroupSMSDescriptions();
    contactGroupVictorOpsDescriptions();
    contactGroupXMPPDescriptions();
    ruleSetDescriptions();
    ruleSetIfDescriptions();
    ruleSetThenDescriptions();
    ruleSetValueDescriptions();
    ruleSetOverDescriptions();
    graphDescriptions();
    graphMetricDescriptions();
    graphGuideDescriptions();
    graphMetricClusterDescriptions();
    metricClusterDescriptions();
    metricClusterQueryDescriptions();
    worksheetDescriptions();
    worksheetSmartQueryDescriptions();
    fillCheckTypeSchemas();
  });
}

std::string tfAppName() {
  std::lock_guard<std::mutex> lock(versionMu());
  return appNameLocked();
}

qv::Result<framework::Meta> providerConfigure(framework::ResourceData* d,
                                              const std::string& terraformVersion) {
  const char* tfLogEnv = std::getenv("TF_LOG");
  std::string tfLog = tfLogEnv != nullptr ? tfLogEnv : "";

  api::Config config;
  config.URL = text(d, "api_url");
  config.TokenKey = text(d, "key");
  config.UserAgent = "terraform-provider-quorvane/" + std::string(qv::Version());
  {
    std::lock_guard<std::mutex> lock(versionMu());
    configuredTerraformVersion() = terraformVersion;
    config.TokenApp = appNameLocked();
  }
  if (!tfLog.empty()) {
    config.Debug = true;
    config.Log = api::NewStdLogger(stderr);
  }

  auto client = api::NewAPI(&config);
  if (!client.ok()) {
    return qv::Status::Error(
        qv::Sprintf("Error initializing Quorvane: %s", client.status().message()));
  }
  (*client)->EnableExponentialBackoff();

  auto ctxt = std::make_shared<providerContext>();
  ctxt->client = std::move(client).value();
  ctxt->autoTag = flag(d, "auto_tag");
  ctxt->defaultTag = kDefaultTag;
  return framework::Meta(std::move(ctxt));
}

namespace {

// The clients one provider definition configured, so that Stop and Ctrl-C
// reach each; a client configured after them starts interrupted (or with its
// waits stopped).
class ClientRegistry {
 public:
  void Add(const std::shared_ptr<api::API>& client) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) client->Interrupt();
    if (waits_stopped_) client->StopWaiting();
    clients_.push_back(client);
  }
  void InterruptAll() {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    for (const auto& weak : clients_) {
      if (auto client = weak.lock()) client->Interrupt();
    }
  }
  // Ctrl-C without Stop: waits between retries end; nothing in flight is cut.
  void StopWaitingAll() {
    std::lock_guard<std::mutex> lock(mu_);
    waits_stopped_ = true;
    for (const auto& weak : clients_) {
      if (auto client = weak.lock()) client->StopWaiting();
    }
  }

 private:
  std::mutex mu_;
  bool stopped_ = false;
  bool waits_stopped_ = false;
  // Weak references keep the registry from prolonging a client's life; expired entries stay in the
  // list and are skipped.
  std::vector<std::weak_ptr<api::API>> clients_;
};

}  // namespace

namespace {

using definitionFunc = std::shared_ptr<framework::Resource> (*)();

// Every type of the provider and the function that builds its definition.
struct definition {
  const char* name;
  definitionFunc build;
};

constexpr definition kDataSources[] = {
    {"quorvane_account", dataSourceQuorvaneAccount},
    {"quorvane_collector", dataSourceQuorvaneCollector},
};

constexpr definition kResources[] = {
    {"quorvane_check", resourceCheck},         {"quorvane_contact_group", resourceContactGroup},
    {"quorvane_graph", resourceGraph},         {"quorvane_overlay_set", resourceOverlaySet},
    {"quorvane_dashboard", resourceDashboard}, {"quorvane_maintenance", resourceMaintenance},
    {"quorvane_metric", resourceMetric},       {"quorvane_metric_cluster", resourceMetricCluster},
    {"quorvane_rule_set", resourceRuleSet},    {"quorvane_rule_set_group", resourceRuleSetGroup},
    {"quorvane_worksheet", resourceWorksheet},
};

// One resource's definition with the handler rules applied; the caller holds
// definitionMu.
std::shared_ptr<framework::Resource> buildResourceLocked(const definition& def) {
  std::shared_ptr<framework::Resource> resource = def.build();
  applyHandlerRules(def.name, resource.get());
  return resource;
}

// The definition with every type built now (onFirstUse false) or each on
// first use (the framework's ResourceFuncs).
std::shared_ptr<framework::Provider> newProvider(bool onFirstUse) {
  auto p = std::make_shared<framework::Provider>();
  {
    std::lock_guard<std::mutex> lock(definitionMu());
    p->Schema = providerSettings();
    for (const definition& def : kDataSources) {
      if (onFirstUse) {
        p->DataSourceFuncs[def.name] = [build = def.build] {
          std::lock_guard<std::mutex> lock(definitionMu());
          return build();
        };
      } else {
        p->DataSourcesMap[def.name] = def.build();
      }
    }
    for (const definition& def : kResources) {
      if (onFirstUse) {
        p->ResourceFuncs[def.name] = [d = &def] {
          std::lock_guard<std::mutex> lock(definitionMu());
          return buildResourceLocked(*d);
        };
      } else {
        p->ResourcesMap[def.name] = buildResourceLocked(def);
      }
    }
  }

  // The hook reads this definition's Terraform version when it runs; a weak
  // reference keeps the definition from owning itself.
  std::weak_ptr<framework::Provider> self = p;
  auto clients = std::make_shared<ClientRegistry>();
  p->ConfigureFn = [self, clients](framework::ResourceData* d) -> qv::Result<framework::Meta> {
    std::string version;
    if (auto def = self.lock()) version = def->TerraformVersion;
    if (version.empty()) version = kNoTerraformVersion;
    qv::Result<framework::Meta> meta = providerConfigure(d, version);
    if (meta.ok()) {
      if (auto c = std::any_cast<std::shared_ptr<providerContext>>(&meta.value()); c && *c) {
        clients->Add((*c)->client);
      }
    }
    return meta;
  };
  p->StopFn = [clients] { clients->InterruptAll(); };
  p->InterruptFn = [clients] { clients->StopWaitingAll(); };
  return p;
}

}  // namespace

std::shared_ptr<framework::Provider> Provider() {
  initStartupTables();
  return newProvider(false);
}

std::shared_ptr<framework::Provider> servedProvider() { return newProvider(true); }

}  // namespace quorvane
