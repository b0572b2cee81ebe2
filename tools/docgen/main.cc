// docgen: writes the provider's documentation in the Terraform registry's
// layout from the provider's own schema, the examples and the notes kept
// beside this tool, so the pages never drift from the code.
//
//   docgen REPO_ROOT OUT_DIR
//
// OUT_DIR receives index.md, resources/<name>.md and data-sources/<name>.md
// (<name> without the "quorvane_" prefix), and guides/ as tools/docgen/guides/ holds them. CI
// regenerates into a temporary folder and compares with docs/.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "page.h"
#include "quorvane/provider.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so notes and import scripts may be absent
// without stopping the run.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Missing parent folders are created first, because ofstream does not make them. Failure to create
// them throws; failure to open the file gives false.
bool WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p);
  out << text;
  return static_cast<bool>(out);
}

// The examples of one object type: resource.tf (or data-source.tf) first, then
// every other .tf file under its own heading (but the import block's).
std::vector<std::pair<std::string, std::string>> Examples(const fs::path& dir,
                                                          const std::string& main_file) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!fs::is_directory(dir)) return out;
  std::vector<fs::path> others;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".tf" && e.path().filename() != main_file &&
        e.path().filename() != docgen::kImportBlockFile) {
      others.push_back(e.path());
    }
  }
  std::sort(others.begin(), others.end());
  if (fs::exists(dir / main_file)) out.push_back({"", ReadFile(dir / main_file)});
  for (const auto& p : others) out.push_back({p.stem().string(), ReadFile(p)});
  return out;
}

// The lookup takes the full type name, prefix included; a type not in the table gets an empty
// subcategory.
std::string Subcategory(const std::string& type) {
  static const std::map<std::string, std::string> kCategory = {
      {"quorvane_check", "Checks"},
      {"quorvane_metric", "Checks"},
      {"quorvane_collector", "Checks"},
      {"quorvane_account", "Alerting"},
      {"quorvane_contact_group", "Alerting"},
      {"quorvane_rule_set", "Alerting"},
      {"quorvane_rule_set_group", "Alerting"},
      {"quorvane_maintenance", "Alerting"},
      {"quorvane_graph", "Visualisation"},
      {"quorvane_overlay_set", "Visualisation"},
      {"quorvane_dashboard", "Visualisation"},
      {"quorvane_worksheet", "Visualisation"},
      {"quorvane_metric_cluster", "Visualisation"},
  };
  auto it = kCategory.find(type);
  return it == kCategory.end() ? "" : it->second;
}

// Only a leading prefix is cut: quorvane_graph gives graph, and a name without the prefix comes
// back whole.
std::string ShortName(const std::string& type) {
  const std::string prefix = "quorvane_";
  return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: docgen REPO_ROOT OUT_DIR\n");
    return 2;
  }
  fs::path root = argv[1];
  fs::path out = argv[2];
  fs::path here = root / "tools" / "docgen";
  std::shared_ptr<framework::Provider> provider = quorvane::Provider();

  int failures = 0;
  auto write = [&](const fs::path& p, const std::string& text) {
    if (!WriteFile(p, text)) {
      std::fprintf(stderr, "docgen: cannot write %s\n", p.c_str());
      ++failures;
    }
  };

  write(out / "index.md",
        docgen::IndexPage(ReadFile(here / "index.md"),
                          ReadFile(root / "examples" / "provider" / "provider.tf"),
                          provider->Schema));

  struct Kind {
    const std::map<std::string, std::shared_ptr<framework::Resource>>* map;
    const char* label;
    const char* folder;
    const char* main_file;
  };
  const Kind kinds[] = {
      {&provider->ResourcesMap, "Resource", "resources", "resource.tf"},
      {&provider->DataSourcesMap, "Data Source", "data-sources", "data-source.tf"},
  };
  for (const Kind& k : kinds) {
    for (const auto& [type, resource] : *k.map) {
      if (!resource) continue;
      docgen::PageInput in;
      in.type = type;
      in.kind = k.label;
      in.subcategory = Subcategory(type);
      in.resource = resource.get();
      in.notes = ReadFile(here / "notes" / (type + ".md"));
      fs::path ex = root / "examples" / k.folder / type;
      in.examples = Examples(ex, k.main_file);
      if (resource->Importer) {
        in.import_example = ReadFile(ex / "import.sh");
        in.import_block = ReadFile(ex / docgen::kImportBlockFile);
      }
      write(out / k.folder / (ShortName(type) + ".md"), docgen::ResourcePage(in));
    }
  }
  // Guides are written by hand beside this tool and copied as they are.
  if (fs::is_directory(here / "guides")) {
    std::vector<fs::path> guides;
    for (const auto& e : fs::directory_iterator(here / "guides")) {
      if (e.path().extension() == ".md") guides.push_back(e.path());
    }
    std::sort(guides.begin(), guides.end());
    for (const fs::path& g : guides) write(out / "guides" / g.filename(), ReadFile(g));
  }
  return failures == 0 ? 0 : 1;
}
