/*
 * Turns configured overlay blocks into an entry of an API graph and turns that entry back into
 * state. ParseConfig fills a quorvaneOverlaySet, whose Create and Update put it into a freshly
 * fetched graph; overlaySetRead goes the other way through loadOverlaySet. Create and update both
 * finish with a read-back, which finds the entry by the resource identifier, so the identifier has
 * to be set by then. An entry can't be located without graph_cid as well, and each handler settles
 * for itself what a missing one means.
 */
#include "quorvane/resource_quorvane_overlay_set.h"

#include <mutex>
#include <utility>
#include <vector>

#include "api/main.h"
#include "base/format.h"
#include "quorvane/descriptions.h"
#include "quorvane/provider_context.h"
#include "quorvane/resource_quorvane_graph.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

// Six places of 52 letters allow about 19.8 billion keys, so Create seldom has to draw twice.
constexpr int kKeyLength = 6;
// Holds 52 letters, the bound that randStringBytes gives the generator. The two must change
// together: index 52 is already the string's terminator.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Required and Optional are set as opposites, so an attribute built here is exactly one of the
// two.
std::shared_ptr<Schema> attr(ValueType type, bool required) {
  auto s = std::make_shared<Schema>();
  s->Type = type;
  s->Required = required;
  s->Optional = !required;
  return s;
}

// The element is a whole resource wrapping the given schema, which is how a nested block differs
// from a set of plain values. Blocks built here are required.
std::shared_ptr<Schema> blockSet(framework::SchemaMap elem) {
  auto s = attr(ValueType::kSet, true);
  auto r = std::make_shared<framework::Resource>();
  r->Schema = std::move(elem);
  s->Elem = r;
  return s;
}

// Takes sets and lists alike, since the schema declares the blocks as sets while overlaySetRead
// writes them as lists. Elements that are not maps are dropped, and a value of another kind gives
// an empty result.
std::vector<Value::Map> elements(const Value& v) {
  std::vector<Value> items;
  if (v.kind() == Value::Kind::kSet) items = v.AsSet().List();
  if (v.kind() == Value::Kind::kList) items = v.AsList();
  std::vector<Value::Map> out;
  for (const Value& e : items) {
    if (e.kind() == Value::Kind::kMap) out.push_back(e.AsMap());
  }
  return out;
}

// A missing attribute and one of another kind both read as empty text, so callers need no checks
// of their own.
std::string text(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it != m.end() && it->second.kind() == Value::Kind::kString ? it->second.AsString()
                                                                    : std::string();
}

// Anything but a stored true counts as false, including a missing attribute.
bool flagOf(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it != m.end() && it->second.kind() == Value::Kind::kBool && it->second.AsBool();
}

// Callers treat a missing CID differently: read reports an error, delete succeeds without calling
// the service, and the existence check answers false.
std::optional<std::string> graphCIDOf(framework::ResourceData* d) {
  auto [v, ok] = d->GetOk("graph_cid");
  if (!ok || v.kind() != Value::Kind::kString) return std::nullopt;
  return v.AsString();
}

}  // namespace

std::string randStringBytes(int n) {
  std::string out;
  // A negative count would turn into a huge size in the cast, so it reserves nothing; the loop
  // then doesn't run and the result is empty.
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
  // Takes no graph lock, because nothing is written back.
  auto g = api::FetchGraph(client, graphCID);
  if (!g.ok()) return g.status();
  quorvaneOverlaySet o;
  if (g->OverlaySets) {
    o.OverlaySetID = key;
    o.GraphCID = graphCID;
    // A missing key is not an error here: the wrapper keeps its identifiers and a default entry.
    // Telling a removed entry from an empty one is the job of overlaySetExists.
    if (auto it = g->OverlaySets->find(key); it != g->OverlaySets->end()) {
      o.GraphOverlaySet = it->second;
    }
  }
  return o;
}

qv::Status quorvaneOverlaySet::ParseConfig(framework::ResourceData* d) {
  if (auto [v, ok] = d->GetOk("title"); ok && v.kind() == Value::Kind::kString) {
    GraphOverlaySet.Title = v.AsString();
  }
  if (auto [v, ok] = d->GetOk("overlays"); ok) {
    // newOverlaySet has already made the map; this covers a wrapper built another way, since the
    // map is dereferenced in the loop.
    if (!GraphOverlaySet.Overlays) GraphOverlaySet.Overlays.emplace();
    // Overlays are stored under their id, so of two blocks with the same id the later one in the
    // list remains.
    for (const Value::Map& e : elements(v)) {
      api::GraphOverlay ov;
      ov.ID = text(e, "id");
      ov.UISpecs.ID = ov.ID;
      auto ui = e.find("ui_specs");
      // One ui_specs block is expected. The loop copes with none, which leaves the defaults, and
      // with several, where the last one's values stand. data_opts is handled the same way below.
      for (const Value::Map& u : ui == e.end() ? std::vector<Value::Map>{} : elements(ui->second)) {
        ov.UISpecs.Decouple = flagOf(u, "decouple");
        ov.UISpecs.Label = text(u, "label");
        ov.UISpecs.Type = text(u, "type");
        ov.UISpecs.Z = text(u, "z");
      }
      auto dopts = e.find("data_opts");
      for (const Value::Map& o :
           dopts == e.end() ? std::vector<Value::Map>{} : elements(dopts->second)) {
        ov.DataOpts.GraphTitle = text(o, "graph_title");
        ov.DataOpts.GraphUUID = text(o, "graph_uuid");
        ov.DataOpts.XShift = text(o, "x_shift");
      }
      (*GraphOverlaySet.Overlays)[ov.ID] = std::move(ov);
    }
  }
  if (auto v = graphCIDOf(d)) GraphCID = *v;
  // Empty during create, where Create then draws a key; during update it is the key of the
  // existing entry.
  OverlaySetID = d->Id();
  return qv::Status::OK();
}

qv::Status quorvaneOverlaySet::Create(api::API& client) {
  // Locked before the fetch, because the update sends the whole graph. If two creates both fetched
  // a graph with two entries, each would send back three, and the later update would drop the
  // entry added by the other.
  std::lock_guard<std::mutex> lock(lockGraph(GraphCID));
  auto g = api::FetchGraph(client, GraphCID);
  if (!g.ok()) return g.status();
  if (!g->OverlaySets) g->OverlaySets.emplace();
  // A key already in the map would replace another overlay set; draw again.
  do {
    // Drawn under the lock and against the graph just fetched, so no other create in this process
    // can take the same key before the update is sent.
    OverlaySetID = randStringBytes(kKeyLength);
  } while (g->OverlaySets->count(OverlaySetID) != 0);
  (*g->OverlaySets)[OverlaySetID] = GraphOverlaySet;
  // If this fails, OverlaySetID already holds a key that was not stored. The caller therefore must
  // not use it as the resource identifier unless the status is OK.
  auto updated = api::UpdateGraph(client, &*g);
  if (!updated.ok()) return updated.status();
  return qv::Status::OK();
}

qv::Status quorvaneOverlaySet::Update(api::API& client) {
  std::lock_guard<std::mutex> lock(lockGraph(GraphCID));
  // Fetched anew, so the graph's other fields and overlay sets go back as the service holds them
  // now and only this entry differs.
  auto g = api::FetchGraph(client, GraphCID);
  if (!g.ok()) return g.status();
  if (!g->OverlaySets) g->OverlaySets.emplace();
  (*g->OverlaySets)[OverlaySetID] = GraphOverlaySet;
  auto updated = api::UpdateGraph(client, &*g);
  if (!updated.ok()) return updated.status();
  return qv::Status::OK();
}

qv::Status quorvaneOverlaySet::Validate() const { return qv::Status::OK(); }

const attrDescrs& overlaySetDescriptions() {
  // Never freed, so references to it outlast static destruction at exit. This table and the three
  // after it use the attribute names of the matching schema levels in resourceOverlaySet as keys,
  // so a renamed attribute changes in both.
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
      {"id", "The overlay's identifier in the display settings"},
      {"decouple", "Whether the overlay is scaled on its own, apart from the graph's axes"},
      {"label", "The overlay's label in the graph's legend"},
      {"type", "The overlay's type, as the service names it; free text"},
      {"z", "The overlay's stacking position (z-index), as text"},
  };
  return *t;
}

// Assembled from the inside out: the data_opts and ui_specs schemas become blocks of the overlay
// schema, which in turn becomes the block set of the top level. Each level gets its descriptions
// through convertToHelperSchema before it is nested.
std::shared_ptr<framework::Resource> resourceOverlaySet() {
  framework::SchemaMap dataOpts;
  dataOpts["graph_title"] = attr(ValueType::kString, true);
  dataOpts["graph_uuid"] = attr(ValueType::kString, true);
  dataOpts["x_shift"] = attr(ValueType::kString, true);

  framework::SchemaMap ui;
  ui["id"] = attr(ValueType::kString, true);
  ui["decouple"] = attr(ValueType::kBool, false);
  // Matches flagOf, which also reads a missing decouple as false.
  ui["decouple"]->Default = Value(false);
  ui["label"] = attr(ValueType::kString, true);
  ui["type"] = attr(ValueType::kString, true);
  ui["z"] = attr(ValueType::kString, false);

  framework::SchemaMap overlay;
  overlay["id"] = attr(ValueType::kString, true);
  overlay["data_opts"] =
      blockSet(convertToHelperSchema(overlaySetDataOptsDescriptions(), dataOpts));
  overlay["ui_specs"] = blockSet(convertToHelperSchema(overlaySetUISpecsDescriptions(), ui));

  framework::SchemaMap m;
  m["graph_cid"] = attr(ValueType::kString, true);
  // An entry lives inside its graph: moving it is a delete there and a create
  // in the other.
  m["graph_cid"]->ForceNew = true;
  m["title"] = attr(ValueType::kString, true);
  m["overlays"] = blockSet(convertToHelperSchema(overlaySetOverlayDescriptions(), overlay));

  auto r = std::make_shared<framework::Resource>();
  r->Schema = convertToHelperSchema(overlaySetDescriptions(), m);
  r->Description =
      "An overlay set of a graph: other graphs drawn over it, such as the same graph a week "
      "earlier.";
  r->Create = overlaySetCreate;
  r->Read = overlaySetRead;
  r->Update = overlaySetUpdate;
  r->Delete = overlaySetDelete;
  r->Exists = overlaySetExists;
  r->Importer = std::make_shared<framework::Importer>(framework::Importer{overlaySetImport});
  return r;
}

qv::Result<std::vector<std::shared_ptr<framework::ResourceData>>> overlaySetImport(
    std::shared_ptr<framework::ResourceData> d, const framework::Meta&) {
  const std::string id = d->Id();
  // A key alone names no graph, and nothing could be read back; the graph's
  // CID in front makes the import whole.
  if (id.rfind("/graph/", 0) == 0) {
    // In "/graph/12/abcDEF" the last slash is at index 9, past the 7 characters of the prefix,
    // which gives "/graph/12" and "abcDEF". In "/graph/12" it is at index 6, so the text is left
    // whole. An empty graph number ("/graph//x") and an empty key ("/graph/12/") fail the test as
    // well.
    size_t slash = id.rfind('/');
    if (slash > std::string("/graph/").size() && slash + 1 < id.size()) {
      // Set before the identifier is replaced, so a failure returns with the original identifier
      // still in place.
      QV_RETURN_IF_ERROR(d->Set("graph_cid", id.substr(0, slash)));
      d->SetId(id.substr(slash + 1));
    }
  }
  return std::vector<std::shared_ptr<framework::ResourceData>>{std::move(d)};
}

qv::Status overlaySetCreate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // Starting from newOverlaySet guarantees an overlay map, so a configuration without overlays
  // sends an empty map and not an unset one.
  quorvaneOverlaySet o = newOverlaySet();
  if (qv::Status s = o.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate("error parsing graph schema during create: {{err}}");
  }
  if (qv::Status s = o.Create(*client); !s.ok()) {
    return s.WrapTemplate("error creating graph: {{err}}");
  }
  // The identifier is stored only after the graph was accepted, and before the read-back, which
  // looks the entry up by it. A failed create thus leaves no identifier for an entry that doesn't
  // exist.
  d->SetId(o.OverlaySetID);
  return framework::ReadBack(d, meta, overlaySetRead);
}

qv::Status overlaySetRead(framework::ResourceData* d, const framework::Meta& meta) {
  // The client, the CID and the fetch are all settled before the first Set, so a failure in one of
  // them leaves the state unchanged.
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = graphCIDOf(d);
  if (!graphCID) return qv::Errorf("graph_cid field is required for %q", d->Id());
  QV_ASSIGN_OR_RETURN(quorvaneOverlaySet o, loadOverlaySet(*client, *graphCID, d->Id()));
  (void)d->Set("graph_cid", *graphCID);
  (void)d->Set("title", o.GraphOverlaySet.Title);
  // The overlay map is ordered by key, so repeated reads list the overlays in the same order. An
  // unset map gives an empty list.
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
    // ui_specs and data_opts are each wrapped in a list of one, the shape that ParseConfig unpacks
    // through elements.
    overlays.push_back(
        Value(Value::Map{{"id", Value(ov.ID)},
                         {"ui_specs", Value(Value::List{Value(std::move(ui))})},
                         {"data_opts", Value(Value::List{Value(std::move(opts))})}}));
  }
  (void)d->Set("overlays", Value(overlays));
  return qv::Status::OK();
}

qv::Status overlaySetUpdate(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  quorvaneOverlaySet o = newOverlaySet();
  QV_RETURN_IF_ERROR(o.ParseConfig(d));
  o.OverlaySetID = d->Id();
  if (qv::Status s = o.Update(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("unable to update graph %q: {{err}}", d->Id()));
  }
  // Reads the entry back from the service, so the state shows what was stored and not merely what
  // was sent.
  return framework::ReadBack(d, meta, overlaySetRead);
}

qv::Status overlaySetDelete(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = graphCIDOf(d);
  // Without a CID there is no graph to look in, so there is nothing to remove and this counts as
  // success.
  if (!graphCID) return qv::Status::OK();
  auto wrap = [&](const qv::Status& s) {
    return s.WrapTemplate(qv::Sprintf("unable to delete overlay set %q: {{err}}", d->Id()));
  };
  {
    // The inner scope ends the lock as soon as the graph is sent. Fetching inside it keeps entries
    // that other handlers have just added.
    std::lock_guard<std::mutex> lock(lockGraph(*graphCID));
    auto g = api::FetchGraph(*client, *graphCID);
    if (!g.ok()) return wrap(g.status());
    // Erasing a key that is already gone does nothing, so a repeated delete still succeeds.
    if (g->OverlaySets) g->OverlaySets->erase(d->Id());
    if (auto updated = api::UpdateGraph(*client, &*g); !updated.ok()) {
      return wrap(updated.status());
    }
  }
  // Reached only after the service took the change; an earlier error return keeps the identifier,
  // and with it the resource in the state, for another try.
  d->SetId("");
  return qv::Status::OK();
}

qv::Result<bool> overlaySetExists(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto graphCID = graphCIDOf(d);
  if (!graphCID) return false;
  auto g = api::FetchGraph(*client, *graphCID);
  if (!g.ok()) {
    // A graph that is gone takes its overlay sets with it, so that counts as a clear no. Other
    // errors are passed on, because an outage must not look like a deletion.
    if (api::IsNotFound(g.status())) return false;
    return g.status();
  }
  // The tests run in order: the map is dereferenced only once it is known to be set.
  return !g->CID.empty() && g->OverlaySets && g->OverlaySets->count(d->Id()) != 0;
}

}  // namespace quorvane
