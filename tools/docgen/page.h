// Markdown pages of the provider's documentation, in the Terraform registry's
// layout, built from the provider's schema (what `terraform providers schema`
// shows, plus defaults and replacement that the protocol does not carry), the
// examples and hand-written notes.
#pragma once

#include <string>

#include "framework/schema.h"

namespace docgen {

struct PageInput {
  std::string type;         // e.g. "quorvane_check"
  std::string kind;         // "Resource" or "Data Source"
  std::string subcategory;  // "Checks", "Alerting", "Visualisation"; "" for none
  const framework::Resource* resource = nullptr;
  std::string notes;  // Markdown placed after the description; may be empty
  std::vector<std::pair<std::string, std::string>> examples;  // title, HCL
  std::string import_example;                                 // shell; empty when not importable
  std::string import_block;  // HCL of an `import` block; may be empty
};

// The file of a type's examples that holds its `import` block: shown in the
// Import section, not among the examples.
inline constexpr const char* kImportBlockFile = "import-by-string-id.tf";

std::string ResourcePage(const PageInput& in);

// The provider's own page: the intro (Markdown), an example and the settings.
std::string IndexPage(const std::string& intro, const std::string& example,
                      const framework::SchemaMap& settings);

}  // namespace docgen
