#include "quorvane/check_rules.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "framework/block_count.h"
#include "quorvane/check.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/duration.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;

namespace {

// The elements of a block value written for certain; unknown when more may
// come: the value is unknown, or holds a stand-in for blocks of unknown count
// (framework/block_count.h).
struct blockElems {
  bool unknown = false;
  Value::List elems;
};

blockElems elemsOf(const Value& v) {
  blockElems out;
  out.unknown = framework::CountBlocks(v).more;
  for (Value& e : framework::CertainBlocks(v)) {
    if (e.kind() == Value::Kind::kMap) {
      out.elems.push_back(std::move(e));
    } else {
      out.unknown = true;
    }
  }
  return out;
}

// Whether name is absent or null in m (unset: the default applies).
bool isNull(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it == m.end() || it->second.IsNull();
}

std::string blockNames(std::span<const checkType* const> types) {
  std::string out;
  for (const checkType* t : types) out += (out.empty() ? "" : ", ") + std::string(t->block);
  return out;
}

// The count of the blocks of a block attribute: none when absent.
framework::BlockCount blockCount(const Value::Map& config, const char* name) {
  auto it = config.find(name);
  if (it == config.end()) return {};
  return framework::CountBlocks(it->second);
}

// A known duration text of config; nothing when unset, unknown or unparsable
// (the attribute's own validators report that).
std::optional<Duration> knownDuration(const Value::Map& config, const char* name) {
  std::optional<std::string> text = knownText(config, name);
  if (!text || text->empty()) return std::nullopt;
  qv::Result<Duration> d = parseDuration(*text);
  if (!d.ok()) return std::nullopt;
  return *d;
}

// What the record's own validation would refuse at apply, refused at plan with
// its message where the configuration already tells.
void refuseWhatTheRecordRefuses(const Value::Map& config, framework::Diagnostics* d) {
  framework::BlockCount metrics = blockCount(config, "metric");
  framework::BlockCount filters = blockCount(config, "metric_filter");
  if (metrics.Present() && filters.Present()) {
    d->errors.push_back(qv::Status::Error(
        "Metrics and MetricFilters both have entries, you can only have one or the other"));
  }
  if (metrics.Absent() && filters.Absent()) {
    d->errors.push_back(qv::Status::Error(
        "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"));
  }
  // Unset, the timeout is the record template's.
  bool timeoutKnown = knownText(config, "timeout").has_value() || isNull(config, "timeout");
  float timeout = newQuorvaneCheck().Timeout;
  if (std::optional<Duration> o = knownDuration(config, "timeout")) {
    timeout = static_cast<float>(static_cast<double>(*o) / static_cast<double>(kSecond));
  }
  std::optional<uint64_t> period = plannedPeriod(config);
  if (period && timeoutKnown && static_cast<double>(timeout) > static_cast<double>(*period)) {
    d->errors.push_back(qv::Errorf("Timeout (%f) can not exceed period (%d)",
                                   static_cast<double>(timeout), *period));
  }
}

// A check with no collector runs nowhere: the service takes one without
// complaint and never runs it.
void requireCollector(const Value::Map& config, framework::Diagnostics* d) {
  if (blockCount(config, "collector").Absent()) {
    addErrorAt(*d, "collector",
               qv::Status::Error("A check needs at least one collector block: without one the "
                                 "service runs the check nowhere; add collector { id = "
                                 "\"/broker/<number>\" }"));
  }
}

// A type whose rule gives no target sends the configured one, and the service
// keeps an empty one: the check then probes nothing.
void requireTarget(const checkType& t, const Value::Map& config, framework::Diagnostics* d) {
  if (t.target.from != targetRule::source::kNone || !isNull(config, "target")) return;
  addErrorAt(*d, "target",
             qv::Errorf("A %s check needs target: the host, address or name the check is "
                        "about (nothing in the %s block gives it)",
                        t.block, t.block));
}

// The service keeps one metric per name: a second of the same name would be
// merged into the first.
void refuseRepeatedMetricNames(const Value::Map& config, framework::Diagnostics* d) {
  size_t at = 0;
  if (std::optional<std::string> name = repeatedKey(config, "metric", "name", &at)) {
    addErrorAt(*d, qv::Sprintf("metric.%d.name", at),
               qv::Errorf("Invalid metric block: two metric blocks have the name %q, and the "
                          "service keeps one metric per name; give each metric a name of its own",
                          *name));
  }
}

// Where no block decides the type yet, a type the service may not know.
void warnUnlistedType(const Value::Map& config, framework::Diagnostics* d) {
  if (std::optional<std::string> type = knownText(config, "type")) {
    framework::Diagnostics w = validateCheckType(Value(*type), "type");
    d->warnings.insert(d->warnings.end(), w.warnings.begin(), w.warnings.end());
  }
}

// The type of the one check-type block the plan holds; null when none is
// known (validation refuses the rest).
const checkType* plannedType(const Value::Map& planned) {
  const checkType* found = nullptr;
  for (const checkType* t : checkTypes()) {
    auto it = planned.find(t->block);
    if (it == planned.end()) continue;
    blockElems b = elemsOf(it->second);
    if (b.unknown) return nullptr;
    if (b.elems.empty()) continue;
    if (found != nullptr) return nullptr;
    found = t;
  }
  return found;
}

// The target a fixed or attribute rule gives the planned block; nothing while
// its source is unknown.
std::optional<std::string> fixedTarget(const checkType& t, const Value::Map& planned) {
  if (t.target.from == targetRule::source::kFixed) return std::string(t.target.text);
  blockElems b = elemsOf(planned.at(t.block));
  return knownText(b.elems.front().AsMap(), t.target.text);
}

}  // namespace

framework::Diagnostics validateCheckConfig(const Value::Map& config) {
  framework::Diagnostics d;
  std::vector<const checkType*> set;
  bool unknown = false;
  for (const checkType* t : checkTypes()) {
    auto it = config.find(t->block);
    if (it == config.end()) continue;
    blockElems b = elemsOf(it->second);
    unknown = unknown || b.unknown;
    if (!b.elems.empty()) set.push_back(t);
  }
  if (set.empty()) {
    if (unknown) {
      // The type waits for its block; the rest of the record does not.
      requireCollector(config, &d);
      refuseWhatTheRecordRefuses(config, &d);
      refuseRepeatedMetricNames(config, &d);
      warnUnlistedType(config, &d);
      return d;
    }
    d.errors.push_back(
        qv::Errorf("one of the check-type blocks (%s) must be set", blockNames(checkTypes())));
    return d;
  }
  if (set.size() > 1) {
    d.errors.push_back(
        qv::Errorf("only one check-type block can be set, but %s are set", blockNames(set)));
    return d;
  }
  const checkType& t = *set.front();
  requireCollector(config, &d);
  requireTarget(t, config, &d);
  refuseWhatTheRecordRefuses(config, &d);
  refuseRepeatedMetricNames(config, &d);
  if (t.validate != nullptr) {
    // The block written for certain (a second one would be refused by the
    // block's item count).
    blockElems b = elemsOf(config.at(t.block));
    t.validate(config, &b.elems.front().AsMap(), &d);
  }
  if (std::optional<std::string> type = knownText(config, "type");
      type && !type->empty() && *type != t.serviceType) {
    d.errors.push_back(
        qv::Errorf("Invalid type specified (%q): the %s block makes a check of "
                   "type %q; set type = %q or leave type out",
                   *type, t.block, t.serviceType, t.serviceType));
  }
  return d;
}

qv::Status planCheckDerived(const Value& prior, const Value::Map& config, Value::Map* planned) {
  const checkType* t = plannedType(*planned);
  if (t == nullptr) return qv::Status::OK();
  if (t->plan != nullptr) t->plan(prior, config, planned);
  // The writer gives the check the block's type, and the read reports it.
  if (auto c = config.find("type"); c == config.end() || c->second.IsNull()) {
    (*planned)["type"] = Value(t->serviceType);
  }
  // A configured target is the plan already (validation refuses one that a
  // fixed or attribute rule would replace).
  if (!isNull(config, "target")) return qv::Status::OK();
  using source = targetRule::source;
  if (t->target.from == source::kFixed || t->target.from == source::kAttribute) {
    std::optional<std::string> fixed = fixedTarget(*t, *planned);
    (*planned)["target"] = fixed ? Value(*fixed) : Value::Unknown();
    return qv::Status::OK();
  }
  if (t->target.from != source::kURLHost) return qv::Status::OK();
  if (prior.IsNull()) return qv::Status::OK();  // created: the target is unknown already
  auto target = planned->find("target");
  if (target == planned->end() || target->second.IsUnknown()) return qv::Status::OK();
  const std::string current =
      target->second.kind() == Value::Kind::kString ? target->second.AsString() : "";
  const blockElems b = elemsOf(planned->at(t->block));
  const Value::Map& elem = b.elems.front().AsMap();
  bool moves = false;
  if (auto a = elem.find(t->target.text); a != elem.end() && a->second.IsUnknown()) {
    moves = true;
  } else if (std::optional<std::string> from = knownText(elem, t->target.text)) {
    std::optional<std::string> derived = t->target.host(*from);
    moves = derived && *derived != current;
  }
  if (moves) target->second = Value::Unknown();
  return qv::Status::OK();
}

std::optional<std::string> knownText(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  if (it == m.end() || it->second.kind() != Value::Kind::kString) return std::nullopt;
  return it->second.AsString();
}

std::optional<uint64_t> plannedPeriod(const Value::Map& config) {
  if (!knownText(config, "period").has_value() && !isNull(config, "period")) return std::nullopt;
  if (std::optional<Duration> p = knownDuration(config, "period")) {
    return static_cast<uint64_t>(*p / kSecond);
  }
  return newQuorvaneCheck().Period;
}

}  // namespace quorvane
