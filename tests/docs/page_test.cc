#include "page.h"

#include <gtest/gtest.h>

#include <string>

namespace docgen {
namespace {

using framework::NewSchema;
using framework::Schema;
using framework::ValueType;

std::shared_ptr<Schema> Block(bool required, int min, int max, const std::string& description) {
  auto elem = std::make_shared<framework::Resource>();
  elem->Schema["url"] = NewSchema({.Type = ValueType::kString,
                                   .Optional = true,
                                   .Description = "Where to go",
                                   .Default = framework::Value("/")});
  auto s = NewSchema({.Type = ValueType::kSet,
                      .Optional = !required,
                      .Required = required,
                      .Description = description,
                      .MinItems = min,
                      .MaxItems = max});
  s->Elem = elem;
  return s;
}

// The page says of a block what Terraform is told (an optional block may be
// left out whatever its minimum), gives each nested section its block's
// description, and writes a string default as HCL does.
TEST(ResourcePage, BlocksAndDefaults) {
  framework::Resource r;
  r.Description = "A thing";
  r.Schema["http"] = Block(false, 1, 1, "HTTP check configuration");
  r.Schema["oid"] = Block(true, 0, 0, "An OID");
  PageInput in;
  in.type = "quorvane_thing";
  in.kind = "Resource";
  in.resource = &r;
  std::string page = ResourcePage(in);

  EXPECT_NE(page.find("page_title: \"Quorvane: quorvane_thing\""), std::string::npos) << page;
  EXPECT_NE(page.find("- `http` (Block Set, Max: 1) HTTP check configuration."), std::string::npos)
      << page;
  EXPECT_NE(page.find("- `oid` (Block Set, Min: 1) An OID."), std::string::npos) << page;
  EXPECT_NE(page.find("### Nested Schema for `http`\n\nHTTP check configuration.\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("- `url` (String) Where to go. Defaults to `\"/\"`."), std::string::npos)
      << page;
}

// A required setting with a default from the environment says that it may be
// left out, as Terraform is told.
TEST(ResourcePage, RequiredWithAnEnvironmentDefault) {
  framework::Resource r;
  r.Schema["key"] =
      NewSchema({.Type = ValueType::kString,
                 .Required = true,
                 .Sensitive = true,
                 .Description = "The token",
                 .DefaultFn = []() -> qv::Result<framework::Value> { return framework::Value(); }});
  PageInput in;
  in.type = "quorvane_thing";
  in.kind = "Resource";
  in.resource = &r;
  std::string page = ResourcePage(in);
  EXPECT_NE(page.find("- `key` (String, Sensitive) The token. It may be left out where its "
                      "environment variable is set."),
            std::string::npos)
      << page;
}

// The Import section: the CLI line, the import block, and what generated
// configuration leaves out of the blocks that hold a secret (a set block
// comes out empty, a list block with each secret null); nothing of that for a
// block without secrets.
TEST(ResourcePage, ImportSectionSaysWhatGeneratedConfigurationLacks) {
  auto holding = [](ValueType type, bool sensitive) {
    auto elem = std::make_shared<framework::Resource>();
    elem->Schema["secret"] =
        NewSchema({.Type = ValueType::kString, .Optional = true, .Sensitive = sensitive});
    auto s = NewSchema({.Type = type, .Optional = true});
    s->Elem = elem;
    return s;
  };
  framework::Resource r;
  r.Importer = std::make_shared<framework::Importer>(framework::ImportStatePassthrough());
  r.Schema["httptrap"] = holding(ValueType::kSet, true);
  r.Schema["pager"] = holding(ValueType::kSet, true);
  r.Schema["consul"] = holding(ValueType::kList, true);
  r.Schema["tcp"] = holding(ValueType::kSet, false);
  PageInput in;
  in.type = "quorvane_thing";
  in.kind = "Resource";
  in.resource = &r;
  in.import_example = "terraform import quorvane_thing.x /thing/1\n";
  in.import_block = "import {\n  to = quorvane_thing.x\n  id = \"/thing/1\"\n}\n";
  std::string page = ResourcePage(in);
  EXPECT_NE(page.find("```shell\nterraform import quorvane_thing.x /thing/1\n```\n"),
            std::string::npos)
      << page;
  EXPECT_NE(
      page.find("```terraform\nimport {\n  to = quorvane_thing.x\n  id = \"/thing/1\"\n}\n```"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("it writes the blocks `httptrap` and `pager` empty (`httptrap {} # "
                      "sensitive`), every attribute left out, and each secret of `consul` as "
                      "`null # sensitive`. Fill them in before applying"),
            std::string::npos)
      << page;
  size_t said = page.find("Generated configuration");
  ASSERT_NE(said, std::string::npos) << page;
  EXPECT_EQ(page.substr(said, page.find('\n', said) - said).find("tcp"), std::string::npos) << page;
  EXPECT_NE(page.find("(../guides/import.md)"), std::string::npos) << page;

  r.Schema.erase("httptrap");
  r.Schema.erase("pager");
  r.Schema.erase("consul");
  in.import_block.clear();
  page = ResourcePage(in);
  EXPECT_EQ(page.find("import {"), std::string::npos) << page;
  EXPECT_EQ(page.find("Generated configuration"), std::string::npos) << page;
}

}  // namespace
}  // namespace docgen
