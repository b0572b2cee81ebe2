// Terraform shows descriptions to users (plans, `terraform providers schema`,
// the generated docs): every resource, data source, block and attribute of the
// provider must have one, and every attribute of a block described from a
// table must have its entry there (the run-time warning alone would go unseen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/log.h"
#include "quorvane/provider.h"

namespace quorvane {
namespace {

void WalkAttributes(const framework::SchemaMap& m, const std::string& path,
                    std::vector<std::string>* missing) {
  for (const auto& [name, s] : m) {
    std::string here = path + "." + name;
    if (!s) continue;
    if (s->Description.empty()) missing->push_back(here);
    if (auto elem = s->ElemResource()) WalkAttributes(elem->Schema, here, missing);
  }
}

std::vector<std::string> Undescribed(const framework::Provider& p) {
  std::vector<std::string> missing;
  WalkAttributes(p.Schema, "provider", &missing);
  for (const auto* kind : {&p.ResourcesMap, &p.DataSourcesMap}) {
    for (const auto& [type, r] : *kind) {
      if (!r) continue;
      if (r->Description.empty()) missing.push_back(type);
      WalkAttributes(r->Schema, type, &missing);
    }
  }
  return missing;
}

TEST(Descriptions, EveryObjectBlockAndAttributeIsDescribed) {
  auto p = Provider();
  ASSERT_EQ(p->ResourcesMap.size(), 11u);
  ASSERT_EQ(p->DataSourcesMap.size(), 2u);
  std::vector<std::string> missing = Undescribed(*p);
  std::string listed;
  for (const auto& m : missing) listed += "\n  " + m;
  EXPECT_TRUE(missing.empty()) << missing.size() << " without a description:" << listed;
}

TEST(Descriptions, EveryTableHasAnEntryForEachAttributeItDescribes) {
  std::vector<std::string> warnings;
  setLogSinkForTesting([&](const std::string& line) {
    if (line.find("PROVIDER BUG") != std::string::npos) warnings.push_back(line);
  });
  auto p = Provider();
  setLogSinkForTesting(nullptr);
  std::string listed;
  for (const auto& w : warnings) listed += "\n  " + w;
  EXPECT_TRUE(warnings.empty()) << listed;
}

}  // namespace
}  // namespace quorvane
