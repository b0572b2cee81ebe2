/*
 * Turns configured overlays into an entry of a graph's overlay-set map and back. ParseConfig
 * builds the entry, and Create, Update and the delete handler change the map through
 * rewriteOverlaySets, the one place here that writes a graph. loadOverlaySet takes the entry out
 * again for the read. graph_cid and the resource identifier together address an entry, so both
 * have to be in the resource data before a read can find it. The validators refuse at plan the
 * shapes that would not come back as written.
 */
#include "quorvane/resource_quorvane_overlay_set.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/main.h"
#include "api/random.h"
#include "base/format.h"
#include "base/wait_notice.h"
#include "framework/block_count.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/provider_context.h"
#include "quorvane/resource_quorvane_graph.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

constexpr int kKeyLength = 6;
// There are 52 letters here, and randStringBytes draws its index with that number as the bound; a
// change to one has to change the other.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

using OverlaySets = std::optional<std::map<std::string, api::GraphOverlaySet>>;

// Fetches the graph, lets change edit its overlay sets and sends the whole
// graph back, all under the graph's lock; the first failure unchanged.
qv::Status rewriteOverlaySets(api::API& client, const std::string& graphCID,
                              const std::function<void(OverlaySets&)>& change) {
  qv::AnnouncedLock lock(lockGraph(graphCID));
  auto g = api::FetchGraph(client, graphCID);
  if (!g.ok()) return g.status();
  // change works on the fetched graph itself, so the rest of the graph goes back as it was read.
  // The optional is empty for a graph without overlay sets, and each caller has to handle that
  // before touching the map.
  change(g->OverlaySets);
  if (auto updated = api::UpdateGraph(client, &*g); !updated.ok()) return updated.status();
  return qv::Status::OK();
}

// The graph is fetched by its CID, or by a bare id completed to one; a text
// that begins as a CID and is none, or an id no graph has (a blank, a slash),
// is refused by the fetch every time.
framework::Diagnostics validateGraphCID(const Value& v, const std::string&) {
  framework::Diagnostics d;
  // A value that is not a string, such as one still unknown at plan, cannot be judged here and
  // passes.
  if (v.kind() != Value::Kind::kString) return d;
  const std::string& t = v.AsString();
  constexpr std::string_view kPrefix = "/graph/";
  // /graph/12 leaves the id 12, and a bare 12 is taken whole. /check/12 is taken whole too and
  // fails below on its slashes; /graph/ alone leaves an empty id and is refused.
  const bool cid = t.rfind(kPrefix, 0) == 0;
  // "/graphs/1" begins as a CID and is not completed.
  const std::string_view id = cid ? std::string_view(t).substr(kPrefix.size())
                                  : (t.rfind("/graph", 0) == 0 ? std::string_view() : t);
  const bool isID = !id.empty() && id.find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_-") == std::string_view::npos;
  if (!isID) {
    d.errors.push_back(
        qv::Errorf("Invalid graph_cid specified (%q): expected \"/graph/\" and the graph's id "
                   "(quorvane_graph.x.id)",
                   t));
  }
  return d;
}

// The service keeps one overlay per id, with one display and one data block,
// and shows the overlay's id as the display id: anything else would be
// dropped or replaced, and planned again at every plan.
framework::Diagnostics validateOverlays(const Value::Map& config) {
  framework::Diagnostics d;
  // Holds the overlay ids met so far; inserting one a second time fails and marks the duplicate.
  // ParseConfig stores overlays in a map keyed by id, so without this check the later overlay
  // would silently replace the earlier one.
  std::set<std::string> ids;
  for (const Value::Map& o : blocks(config, "overlays")) {
    auto id = optionalText(o, "id");
    const std::string where = qv::Sprintf("overlays %q: ", id.value_or(""));
    if (id && !ids.insert(*id).second) {
      d.errors.push_back(qv::Errorf(
          "%sthe id is given to more than one overlay, the service keeps one: give each its own",
          where));
    }
    for (const char* name : {"data_opts", "ui_specs"}) {
      // Only blocks written for certain: one that may not come waits for the plan.
      auto given = o.find(name);
      // Two ui_specs blocks give n = 2 and an error. ParseConfig copies the blocks over each
      // other, so the last one would win.
      if (size_t n = given == o.end() ? 0 : framework::CountBlocks(given->second).certain; n > 1) {
        d.errors.push_back(
            qv::Errorf("%s%s: %d blocks given, the service keeps one: give one %s block", where,
                       name, n, name));
      }
    }
    for (const Value::Map& ui : blocks(o, "ui_specs")) {
      // Compared when both ids are given. ParseConfig fills the display id from the overlay's id
      // and does not read ui_specs.id, so a different text here would not reach the service.
      auto uiID = optionalText(ui, "id");
      if (id && uiID && *uiID != *id) {
        d.errors.push_back(
            qv::Errorf("%sui_specs id %q: the service keeps the overlay's id there: give %q", where,
                       *uiID, *id));
      }
    }
  }
  return d;
}

}  // namespace

std::string randStringBytes(int n) {
  std::string out;
  // reserve takes an unsigned size, so a negative n is turned into 0 first; the loop then runs
  // zero times and the result is empty.
  out.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < n; ++i) out.push_back(kLetters[api::RandomInt63n(52)]);
  return out;
}

quorvaneOverlaySet newOverlaySet() {
  quorvaneOverlaySet o;
  o.GraphOverlaySet.Overlays = std::map<std::string, api::GraphOverlay>{};
  return o;
}

qv::Result<quorvaneOverlaySet> loadOverlaySet(api::API& client, const std::string& graphCID,
                                              const std::string& key) {
  auto g = api::FetchGraph(client, graphCID);
  if (!g.ok()) return g.status();
  quorvaneOverlaySet o;
  // A missing entry is not an error here, so the caller gets the same empty title and overlays as
  // for an entry that has none; overlaySetExists is where the two are told apart.
  if (g->OverlaySets) {
    o.OverlaySetID = key;
    o.GraphCID = graphCID;
    if (auto it = g->OverlaySets->find(key); it != g->OverlaySets->end()) {
      o.GraphOverlaySet = it->second;
    }
  }
  return o;
}

qv::Status quorvaneOverlaySet::ParseConfig(framework::ResourceData* d) {
  if (auto v = optionalText(d, "title")) GraphOverlaySet.Title = *v;
  if (std::vector<Value::Map> elems = blocks(d, "overlays"); !elems.empty()) {
    if (!GraphOverlaySet.Overlays) GraphOverlaySet.Overlays.emplace();
    for (const Value::Map& e : elems) {
      api::GraphOverlay ov;
      ov.ID = text(e, "id");
      ov.UISpecs.ID = ov.ID;
      for (const Value::Map& u : blocks(e, "ui_specs")) {
        ov.UISpecs.Decouple = flag(u, "decouple");
        ov.UISpecs.Label = text(u, "label");
        ov.UISpecs.Type = text(u, "type");
        ov.UISpecs.Z = text(u, "z");
      }
      for (const Value::Map& o : blocks(e, "data_opts")) {
        ov.DataOpts.GraphTitle = text(o, "graph_title");
        ov.DataOpts.GraphUUID = text(o, "graph_uuid");
        ov.DataOpts.XShift = text(o, "x_shift");
      }
      (*GraphOverlaySet.Overlays)[ov.ID] = std::move(ov);
    }
  }
  if (auto v = optionalText(d, "graph_cid")) GraphCID = *v;
  // On create the resource data has no identifier yet, and Create replaces this with the key it
  // draws; on update it is the key of the existing entry.
  OverlaySetID = d->Id();
  return qv::Status::OK();
}

qv::Status quorvaneOverlaySet::Create(api::API& client) {
  // The lambda runs under the graph's lock, so the key it draws is checked against the same map
  // that is sent back. OverlaySetID keeps the drawn key even when sending the graph fails;
  // overlaySetCreate copies it to the resource data after success alone.
  return rewriteOverlaySets(client, GraphCID, [this](OverlaySets& sets) {
    if (!sets) sets.emplace();
    // A key already in the map would replace another overlay set; draw again.
    do {
      OverlaySetID = randStringBytes(kKeyLength);
    } while (sets->count(OverlaySetID) != 0);
    (*sets)[OverlaySetID] = GraphOverlaySet;
  });
}

qv::Status quorvaneOverlaySet::Update(api::API& client) {
  // No key is drawn here, so OverlaySetID must be set by the caller. The whole entry is replaced:
  // overlays that are no longer in the configuration go away with the old one.
  return rewriteOverlaySets(client, GraphCID, [this](OverlaySets& sets) {
    if (!sets) sets.emplace();
    (*sets)[OverlaySetID] = GraphOverlaySet;
  });
}

const attrDescrs& overlaySetDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"graph_cid", "The CID of the graph whose overlay sets hold this one (\"/graph/<id>\")"},
      {"title", "The title of the overlay set"},
      {"overlays", "An overlay drawn over the graph"},
  };
  return *t;
}

const attrDescrs& overlaySetOverlayDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"id", "The overlay's key within the overlay set"},
      {"data_opts", "What the overlay shows: the graph it draws and how far it is shifted"},
      {"ui_specs", "How the overlay is displayed"},
  };
  return *t;
}

const attrDescrs& overlaySetDataOptsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"graph_title", "The title of the graph the overlay draws"},
      {"graph_uuid", "The UUID of the graph the overlay draws"},
      {"x_shift", "How far the overlay is shifted in time, as the service's text"},
  };
  return *t;
}

const attrDescrs& overlaySetUISpecsDescriptions() {
  static const attrDescrs* const t = new attrDescrs{
      {"id", "The overlay's identifier in the display settings: the overlay's own id"},
      {"decouple", "Whether the overlay is scaled on its own, apart from the graph's axes"},
      {"label", "The overlay's label in the graph's legend"},
      {"type", "The overlay's type, as the service names it; free text"},
      {"z", "The overlay's stacking position (z-index), as text"},
  };
  return *t;
}

std::shared_ptr<framework::Resource> resourceOverlaySet() {
  // The schemas are built from the inside out, since a block needs the finished schema of its
  // contents: data_opts and ui_specs first, then overlays, then the resource.
  framework::SchemaMap dataOpts = convertToHelperSchema(
      overlaySetDataOptsDescriptions(),
      {
          {"graph_title", attr({.Type = ValueType::kString, .Required = true})},
          {"graph_uuid", attr({.Type = ValueType::kString, .Required = true})},
          {"x_shift", attr({.Type = ValueType::kString, .Required = true})},
      });
  framework::SchemaMap ui = convertToHelperSchema(
      overlaySetUISpecsDescriptions(),
      {
          {"id", attr({.Type = ValueType::kString, .Required = true})},
          {"decouple", attr({.Type = ValueType::kBool, .Optional = true, .Default = false})},
          {"label", attr({.Type = ValueType::kString, .Required = true})},
          {"type", attr({.Type = ValueType::kString, .Required = true})},
          {"z", attr({.Type = ValueType::kString, .Optional = true})},
      });
  framework::SchemaMap overlay =
      convertToHelperSchema(overlaySetOverlayDescriptions(),
                            {
                                {"id", attr({.Type = ValueType::kString, .Required = true})},
                                {"data_opts", setBlock({.Required = true}, dataOpts)},
                                {"ui_specs", setBlock({.Required = true}, ui)},
                            });
  // title and overlays change in place through the update; graph_cid alone forces a replacement.
  // validateOverlays is given the whole configuration because its rules compare several blocks,
  // which the check of a single attribute cannot see.
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema =
          convertToHelperSchema(overlaySetDescriptions(),
                                {
                                    // An entry lives inside its graph: moving it is a delete there
                                    // and a create in the other.
                                    {"graph_cid", attr({.Type = ValueType::kString,
                                                        .Required = true,
                                                        .ForceNew = true,
                                                        .ValidateFn = validateGraphCID})},
                                    {"title", attr({.Type = ValueType::kString, .Required = true})},
                                    {"overlays", setBlock({.Required = true}, overlay)},
                                }),
      .Create = overlaySetCreate,
      .Read = overlaySetRead,
      .Update = overlaySetUpdate,
      .Delete = overlaySetDelete,
      .Exists = overlaySetExists,
      .Importer = std::make_shared<framework::Importer>(framework::Importer{overlaySetImport}),
      .ValidateConfigFn = validateOverlays,
      .Description = "An overlay set of a graph: other graphs drawn over it, such as the same "
                     "graph a week earlier.",
  });
}

qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> overlaySetImport(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta&) {
  const std::string id = d->Id();
  // A key alone names no graph, and nothing could be read back; the graph's
  // CID in front makes the import whole.
  if (id.rfind("/graph/", 0) == 0) {
    // /graph/12/abcDEF has its last slash at index 9, which gives graph_cid /graph/12 and the key
    // abcDEF. The two bounds demand a graph id and a key that are not empty: /graph/12 has its
    // last slash at 6 and /graph/12/ ends with its last slash, so both stay unchanged as the
    // identifier.
    size_t slash = id.rfind('/');
    if (slash > std::string("/graph/").size() && slash + 1 < id.size()) {
      QV_RETURN_IF_ERROR(d->Set("graph_cid", id.substr(0, slash)));
      d->SetId(id.substr(slash + 1));
    }
  }
  return std::vector<std::shared_ptr<framework::ResourceData>>{std::move(d)};
}

qv::Status overlaySetCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneOverlaySet o = newOverlaySet();
  if (qv::Status s = o.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing graph schema during create: {{err}}");
  }
  if (qv::Status s = o.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating graph: {{err}}");
  }
  // The identifier must be set before the read-back, because overlaySetRead finds the entry by it.
  // It is set after Create has succeeded, so a failed create leaves the resource data without one.
  d->SetId(o.OverlaySetID);
  return framework::ReadBack(d, meta, overlaySetRead);
}

qv::Status overlaySetRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = optionalText(d, "graph_cid");
  // An import by key alone arrives here without graph_cid and ends in this error.
  if (!graphCID) return qv::Errorf("graph_cid field is required for %q", d->Id());
  QV_ASSIGN_OR_RETURN(quorvaneOverlaySet o, loadOverlaySet(*client, *graphCID, d->Id()));
  // The overlays come out ordered by their map key, as std::map iterates. ui_specs and data_opts
  // are written as lists of one element, since the schema declares them as blocks and a block
  // attribute holds a collection.
  Value::List overlays;
  for (const auto& [key, ov] :
       o.GraphOverlaySet.Overlays.value_or(std::map<std::string, api::GraphOverlay>{})) {
    Value::Map ui{{"decouple", Value(ov.UISpecs.Decouple)},
                  {"label", Value(ov.UISpecs.Label)},
                  {"type", Value(ov.UISpecs.Type)},
                  {"id", Value(ov.UISpecs.ID)},
                  {"z", Value(ov.UISpecs.Z)}};
    Value::Map opts{{"graph_title", Value(ov.DataOpts.GraphTitle)},
                    {"graph_uuid", Value(ov.DataOpts.GraphUUID)},
                    {"x_shift", Value(ov.DataOpts.XShift)}};
    overlays.push_back(
        Value(Value::Map{{"id", Value(ov.ID)},
                         {"ui_specs", Value(Value::List{Value(std::move(ui))})},
                         {"data_opts", Value(Value::List{Value(std::move(opts))})}}));
  }
  stateWriter state(d, "Unable to store overlay set %q attribute: {{err}}");
  state.Set("graph_cid", *graphCID);
  state.Set("title", o.GraphOverlaySet.Title);
  state.Set("overlays", Value(std::move(overlays)));
  return state.status();
}

qv::Status overlaySetUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneOverlaySet o = newOverlaySet();
  QV_RETURN_IF_ERROR(o.ParseConfig(d));
  o.OverlaySetID = d->Id();
  if (qv::Status s = o.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update graph %q: {{err}}", d->Id()));
  }
  return framework::ReadBack(d, meta, overlaySetRead);
}

qv::Status overlaySetDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = optionalText(d, "graph_cid");
  if (!graphCID) return qv::Status::OK();
  const std::string key = d->Id();
  // A key that is already gone is no failure: erase removes nothing and the graph is sent back as
  // it was fetched.
  if (qv::Status s = rewriteOverlaySets(*client, *graphCID,
                                        [&](OverlaySets& sets) {
                                          if (sets) sets->erase(key);
                                        });
      !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to delete overlay set %q: {{err}}", key));
  }
  // An empty identifier tells Terraform that the resource is gone. It is cleared after success, so
  // a failed delete keeps the resource in state and can be tried again.
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> overlaySetExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = optionalText(d, "graph_cid");
  if (!graphCID) return false;
  auto g = api::FetchGraph(*client, *graphCID);
  // Just a graph that was not found counts as absence. Other failures are passed on, because
  // answering false for, say, a lost connection would report an existing entry as gone.
  if (!g.ok()) {
    if (api::IsNotFound(g.status())) return false;
    return g.status();
  }
  return !g->CID.empty() && g->OverlaySets && g->OverlaySets->count(d->Id()) != 0;
}

}  // namespace quorvane
