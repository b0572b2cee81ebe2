/*
 * Turns provider schemas into Markdown pages. ResourcePage and IndexPage put the given texts
 * around a schema section. SchemaSection lists the top settings in three groups, and Attribute,
 * while writing a block's line, also queues that block in a shared list. SchemaSection then walks
 * the list, which grows as it goes, until the blocks at every depth have a section of their own.
 */
#include "page.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "base/format.h"

namespace docgen {
namespace {

using framework::Schema;
using framework::SchemaMap;
using framework::ValueType;

bool IsBlock(const Schema& s) { return s.ElemResource() != nullptr; }
// A setting that is both Computed and Optional does not count as read-only, so it is listed under
// Optional alone.
bool IsReadOnly(const Schema& s) { return s.Computed && !s.Optional && !s.Required; }

std::string Primitive(ValueType t) {
  switch (t) {
    case ValueType::kBool:
      return "Boolean";
    case ValueType::kInt:
    case ValueType::kFloat:
      return "Number";
    case ValueType::kString:
      return "String";
    default:
      // Also reached for a collection inside a collection: a list whose elements are lists reads
      // "List of Dynamic".
      return "Dynamic";
  }
}

// The empty text tells TypeText that a type is no collection, and it then falls back to Primitive.
std::string Collection(ValueType t) {
  switch (t) {
    case ValueType::kList:
      return "List";
    case ValueType::kSet:
      return "Set";
    case ValueType::kMap:
      return "Map";
    default:
      return "";
  }
}

// A required list block with MinItems 0 and MaxItems 1 gives min = max(0, 1) = 1 and reads "Block
// List, Min: 1, Max: 1". The same block made optional reads "Block List, Max: 1".
std::string TypeText(const Schema& s) {
  std::string coll = Collection(s.Type);
  if (coll.empty()) return Primitive(s.Type);
  if (IsBlock(s)) {
    std::string t = "Block " + coll;
    // As Terraform is told: an optional block may be left out whatever its minimum.
    int min = s.Required ? std::max(s.MinItems, 1) : 0;
    if (IsReadOnly(s)) t = coll + " of Object";
    if (min > 0) t += ", Min: " + std::to_string(min);
    if (s.MaxItems > 0) t += ", Max: " + std::to_string(s.MaxItems);
    return t;
  }
  std::shared_ptr<Schema> elem = s.ElemSchema();
  // An element type that the schema leaves out is shown as String.
  return coll + " of " + (elem ? Primitive(elem->Type) : std::string("String"));
}

std::string ValueText(const framework::Value& v) {
  switch (v.kind()) {
    case framework::Value::Kind::kBool:
      return v.AsBool() ? "true" : "false";
    case framework::Value::Kind::kInt:
      return std::to_string(v.AsInt());
    case framework::Value::Kind::kFloat:
      return qv::FormatFloat(v.AsFloat());
    case framework::Value::Kind::kString:
      return qv::GoQuote(v.AsString());  // as written in HCL
    default:
      return v.DebugString();
  }
}

// Descriptions may be written with or without a final stop: "The name" and "The name. " both give
// "The name.". An empty text stays empty, so no lone stop is printed.
std::string Sentence(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (!text.empty() && text.back() != '.' && text.back() != '?' && text.back() != '!') text += '.';
  return text;
}

// The link in Attribute and its target in SchemaSection both come from here; built apart, they
// could stop matching.
std::string Anchor(const std::string& path) { return "nestedblock--" + path; }

// A block waiting for its own section. The schema pointer is borrowed from the block's resource,
// which has to outlive the walk in SchemaSection.
struct Nested {
  std::string path;  // "http" or "http--metric"
  std::string name;  // "http" or "http.metric"
  const SchemaMap* schema;
  std::string description;
};

void Attribute(std::ostream& out, const std::string& name, const Schema& s, const std::string& path,
               std::vector<Nested>* nested) {
  std::string type = TypeText(s);
  if (s.Sensitive) type += ", Sensitive";
  out << "- `" << name << "` (" << type << ")";
  if (!s.Description.empty()) out << " " << Sentence(s.Description);
  if (!s.Default.IsNull()) out << " Defaults to `" << ValueText(s.Default) << "`.";
  // Terraform is told such a setting is optional while its default gives a value.
  if (s.Required && s.DefaultFn)
    out << " It may be left out where its environment variable is set.";
  if (s.ForceNew) out << " Changing it replaces the object.";
  if (IsBlock(s)) {
    // For metric inside http, path is "http", so p becomes "http--metric", and the loop below
    // turns the copy for the reader into "http.metric".
    std::string p = path.empty() ? name : path + "--" + name;
    out << " (see [below for nested schema](#" << Anchor(p) << "))";
    std::string shown = p;
    for (size_t i = shown.find("--"); i != std::string::npos; i = shown.find("--", i + 1))
      shown.replace(i, 2, ".");
    // Queued and not written here, because the list this line belongs to has to be finished first.
    nested->push_back({p, shown, &s.ElemResource()->Schema, s.Description});
  }
  out << "\n";
}

void Group(std::ostream& out, const char* heading, const SchemaMap& schema,
           bool (*want)(const Schema&), const std::string& path, std::vector<Nested>* nested) {
  bool any = false;
  for (const auto& [name, s] : schema) {
    if (!s || !want(*s)) continue;
    // The heading waits for the first match, so a group without settings leaves nothing on the
    // page.
    if (!any) out << "\n" << heading << "\n\n";
    any = true;
    Attribute(out, name, *s, path, nested);
  }
}

bool WantRequired(const Schema& s) { return s.Required; }
bool WantOptional(const Schema& s) { return s.Optional; }
bool WantReadOnly(const Schema& s) { return IsReadOnly(s); }

void SchemaSection(std::ostream& out, const SchemaMap& top, const char* level) {
  std::vector<Nested> nested;
  std::string h = std::string(level) + " ";
  Group(out, (h + "Required").c_str(), top, WantRequired, "", &nested);
  Group(out, (h + "Optional").c_str(), top, WantOptional, "", &nested);
  Group(out, (h + "Read-Only").c_str(), top, WantReadOnly, "", &nested);
  // Breadth first, so a block's own section comes before those of its blocks.
  for (size_t i = 0; i < nested.size(); ++i) {
    // A copy, because the Group calls below append to nested, and a reference into the vector
    // would dangle once it reallocates.
    Nested n = nested[i];
    out << "\n<a id=\"" << Anchor(n.path) << "\"></a>\n";
    out << "### Nested Schema for `" << n.name << "`\n";
    if (!n.description.empty()) out << "\n" << Sentence(n.description) << "\n";
    Group(out, "Required:", *n.schema, WantRequired, n.path, &nested);
    Group(out, "Optional:", *n.schema, WantOptional, n.path, &nested);
    Group(out, "Read-Only:", *n.schema, WantReadOnly, n.path, &nested);
  }
}

// Descends to any depth, so a block counts even when the secret sits in a block inside it.
bool HoldsSensitive(const SchemaMap& schema) {
  for (const auto& [name, s] : schema) {
    if (!s) continue;
    if (s->Sensitive) return true;
    if (IsBlock(*s) && HoldsSensitive(s->ElemResource()->Schema)) return true;
  }
  return false;
}

// "`a`", "`a` and `b`", "`a`, `b` and `c`".
std::string Names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

// What generated configuration leaves out of the blocks that hold a secret:
// Terraform writes a set block holding one empty (its element is sensitive as
// a whole), and a list block with each secret as null. "" when none does.
std::string GeneratedSecrets(const SchemaMap& schema) {
  std::vector<std::string> sets, lists;
  for (const auto& [name, s] : schema) {
    // Read-only blocks are passed over, since configuration does not set them.
    if (!s || !IsBlock(*s) || IsReadOnly(*s) || !HoldsSensitive(s->ElemResource()->Schema))
      continue;
    (s->Type == ValueType::kSet ? sets : lists).push_back(name);
  }
  if (sets.empty() && lists.empty()) return "";
  std::string out = "Generated configuration lacks the secrets, which Terraform never writes out: ";
  // With auth among the sets and http and smtp among the lists, the text says that it writes the
  // block auth empty, and each secret of http and smtp as null. Without sets, the list part
  // supplies the opening words itself.
  if (!sets.empty()) {
    out += "it writes " + std::string(sets.size() == 1 ? "the block " : "the blocks ") +
           Names(sets) + " empty (`" + sets.front() + " {} # sensitive`), every attribute left out";
  }
  if (!lists.empty()) {
    out += std::string(sets.empty() ? "it writes " : ", and ") + "each secret of " + Names(lists) +
           " as `null # sensitive`";
  }
  return out +
         ". Fill them in before applying, or the apply sends them empty: see "
         "[Importing with generated configuration](../guides/import.md).";
}

// The description is a YAML literal block, so quotes and colons in it need no escaping, while the
// title stands in double quotes and must hold none. The two-space indent is written once, so the
// description has to be a single line.
void FrontMatter(std::ostream& out, const std::string& title, const std::string& subcategory,
                 const std::string& description) {
  out << "---\n";
  out << "page_title: \"" << title << "\"\n";
  if (!subcategory.empty()) out << "subcategory: \"" << subcategory << "\"\n";
  out << "description: |-\n  " << Sentence(description) << "\n";
  out << "---\n\n";
}

}  // namespace

std::string ResourcePage(const PageInput& in) {
  std::ostringstream out;
  const std::string& desc = in.resource->Description;
  FrontMatter(out, "Quorvane: " + in.type, in.subcategory, desc);
  out << "# " << in.type << " (" << in.kind << ")\n\n" << Sentence(desc) << "\n";
  if (!in.notes.empty()) out << "\n" << in.notes;
  if (!in.examples.empty()) {
    out << "\n## Example Usage\n";
    for (const auto& [title, hcl] : in.examples) {
      if (!title.empty()) out << "\n### " << title << "\n";
      // The closing fence must start its own line, hence the newline when the text lacks one. The
      // test for empty comes first because back() on an empty string is undefined.
      out << "\n```terraform\n"
          << hcl << (hcl.empty() || hcl.back() == '\n' ? "" : "\n") << "```\n";
    }
  }
  out << "\n## Schema\n";
  // Terraform adds `id` to every object that does not declare it.
  SchemaMap schema = in.resource->Schema;
  // The id goes into the local copy, so the provider's own schema is not changed. As it is
  // Computed only, it is listed under Read-Only.
  if (schema.find("id") == schema.end()) {
    framework::Schema id;
    id.Type = ValueType::kString;
    id.Computed = true;
    id.Description = in.kind == "Resource" ? "The identifier of the object at the service"
                                           : "The identifier of what was read";
    schema["id"] = framework::NewSchema(std::move(id));
  }
  SchemaSection(out, schema, "###");
  // The whole section depends on import_example; an import_block without it is not shown.
  if (!in.import_example.empty()) {
    out << "\n## Import\n\nImport is supported using the following syntax:\n\n```shell\n"
        << in.import_example << (in.import_example.back() == '\n' ? "" : "\n") << "```\n";
    if (!in.import_block.empty()) {
      out << "\nWith Terraform 1.5 and later, an `import` block takes the same id, and `terraform "
             "plan -generate-config-out=FILE` writes the resource's "
             "configuration:\n\n```terraform\n"
          << in.import_block << (in.import_block.back() == '\n' ? "" : "\n") << "```\n";
    }
    std::string secrets = GeneratedSecrets(in.resource->Schema);
    if (!secrets.empty()) out << "\n" << secrets << "\n";
  }
  return out.str();
}

// The intro goes out first and unchanged, with no front matter written here, so it has to bring
// its own if the page needs any. No id is added to the settings either.
std::string IndexPage(const std::string& intro, const std::string& example,
                      const framework::SchemaMap& settings) {
  std::ostringstream out;
  out << intro;
  if (!example.empty()) {
    out << "\n## Example Usage\n\n```terraform\n"
        << example << (example.back() == '\n' ? "" : "\n") << "```\n";
  }
  out << "\n## Schema\n";
  SchemaSection(out, settings, "###");
  return out.str();
}

}  // namespace docgen
