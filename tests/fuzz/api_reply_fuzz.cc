// Every service-reply decoder of the API client: one record and a list of records of the kind
// the first byte names; a decoded record encodes and decodes again.
#include <cstdint>
#include <string_view>

#include "api/account.h"
#include "api/acknowledgement.h"
#include "api/alert.h"
#include "api/annotation.h"
#include "api/broker.h"
#include "api/check.h"
#include "api/check_bundle.h"
#include "api/check_bundle_metrics.h"
#include "api/contact_group.h"
#include "api/dashboard.h"
#include "api/graph.h"
#include "api/json_record.h"
#include "api/maintenance.h"
#include "api/metric.h"
#include "api/metric_cluster.h"
#include "api/outlier_report.h"
#include "api/provision_broker.h"
#include "api/rule_set.h"
#include "api/rule_set_group.h"
#include "api/user.h"
#include "api/worksheet.h"

namespace {

// Dereferencing is valid only after ok(), so the encode and second decode run only for input that
// decoded. Results are dropped: this exercises the code paths and compares nothing.
template <typename T>
void Decode(std::string_view body) {
  auto one = api::json::Decode<T>(body);
  if (one.ok()) {
    auto text = api::json::Encode(*one);
    if (text.ok()) (void)api::json::Decode<T>(*text);
  }
  (void)api::json::Decode<std::vector<T>>(body);
}

template <typename... T>
void DecodeAs(unsigned which, std::string_view body) {
  // The comma fold runs left to right, so i numbers the types in list order and exactly one index
  // matches. With the 20 types passed below, a first byte of 23 gives 23 % 20 = 3, which is
  // api::Annotation.
  unsigned i = 0;
  ((which % sizeof...(T) == i++ ? Decode<T>(body) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no kind to choose, and size - 1 would wrap around.
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // List order is part of the input format: inserting or moving a type changes what saved inputs
  // decode as.
  DecodeAs<api::Account, api::Acknowledgement, api::Alert, api::Annotation, api::Broker, api::Check,
           api::CheckBundle, api::CheckBundleMetrics, api::ContactGroup, api::Dashboard, api::Graph,
           api::Maintenance, api::Metric, api::MetricCluster, api::OutlierReport,
           api::ProvisionBroker, api::RuleSet, api::RuleSetGroup, api::User, api::Worksheet>(
      data[0], body);
  return 0;
}
