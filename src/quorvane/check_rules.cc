#include "quorvane/check_rules.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "quorvane/check.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"
#include "quorvane/duration.h"

namespace quorvane {

using framework::Value;

namespace {

// The elements of a block value; unknown when the value or an element is.
struct blockElems {
  bool unknown = false;
  Value::List elems;
};

blockElems elemsOf(const Value& v) {
  blockElems out;
  if (v.IsUnknown()) {
    out.unknown = true;
  } else if (v.kind() == Value::Kind::kList) {
    out.elems = v.AsList();
  } else if (v.kind() == Value::Kind::kSet) {
    out.elems = v.AsSet().List();
  }
  for (const Value& e : out.elems) {
    if (e.kind() != Value::Kind::kMap) out.unknown = true;
  }
  return out;
}

// Whether name is absent or null in m (unset: the default applies).
bool isNull(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  return it == m.end() || it->second.IsNull();
}

// The known text under name in m; nothing when absent, null, unknown or not text.
std::optional<std::string> knownText(const Value::Map& m, const char* name) {
  auto it = m.find(name);
  if (it == m.end() || it->second.kind() != Value::Kind::kString) return std::nullopt;
  return it->second.AsString();
}

std::string blockNames(std::span<const checkType* const> types) {
  std::string out;
  for (const checkType* t : types) out += (out.empty() ? "" : ", ") + std::string(t->block);
  return out;
}

// What a block's writer takes the target from, and how.
struct targetSource {
  const char* block;
  const char* attr;
  std::optional<std::string> (*derive)(std::string_view);
};

std::optional<std::string> urlHost(std::string_view url) {
  std::optional<urlHostPort> hp = parseURLHostPort(url);
  if (!hp) return std::nullopt;
  return hp->host;
}

constexpr targetSource kTargetSources[] = {
    {"consul", "http_addr", consulTargetOf},
    {"http", "url", urlHost},
    {"json", "url", urlHost},
    {"promtext", "url", urlHost},
};

// The count of elements of a block attribute; nothing when unknown.
std::optional<size_t> knownCount(const Value::Map& config, const char* name) {
  auto it = config.find(name);
  if (it == config.end() || it->second.IsNull()) return 0;
  blockElems b = elemsOf(it->second);
  if (b.unknown) return std::nullopt;
  return b.elems.size();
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
void refuseWhatTheRecordRefuses(const Value::Map& config, const checkType& t,
                                framework::Diagnostics* d) {
  std::optional<size_t> metrics = knownCount(config, "metric");
  std::optional<size_t> filters = knownCount(config, "metric_filter");
  if (metrics && filters && *metrics > 0 && *filters > 0) {
    d->errors.push_back(qv::Status::Error(
        "Metrics and MetricFilters both have entries, you can only have one or the other"));
  }
  if (metrics && filters && *metrics == 0 && *filters == 0) {
    d->errors.push_back(qv::Status::Error(
        "You must supply one or more 'metric' blocks *or* one or more 'metric_filter' blocks"));
  }
  // Unset, each is the record template's.
  const quorvaneCheck tmpl = newQuorvaneCheck();
  bool periodKnown = knownText(config, "period").has_value() || isNull(config, "period");
  bool timeoutKnown = knownText(config, "timeout").has_value() || isNull(config, "timeout");
  uint64_t period = tmpl.Period;
  float timeout = tmpl.Timeout;
  if (std::optional<Duration> p = knownDuration(config, "period")) {
    period = static_cast<uint64_t>(*p / kSecond);
  }
  if (std::optional<Duration> o = knownDuration(config, "timeout")) {
    timeout = static_cast<float>(static_cast<double>(*o) / static_cast<double>(kSecond));
  }
  if (periodKnown && timeoutKnown && static_cast<double>(timeout) > static_cast<double>(period)) {
    d->errors.push_back(qv::Errorf("Timeout (%f) can not exceed period (%d)",
                                   static_cast<double>(timeout), period));
  }
  if (&t == &kCheckConsul) {
    blockElems b = elemsOf(config.at("consul"));
    if (!b.unknown) {
      const Value::Map& elem = b.elems.front().AsMap();
      bool mode = false;
      bool modeKnown = true;
      for (const char* m : {"service", "node", "state"}) {
        auto it = elem.find(m);
        if (it != elem.end() && it->second.IsUnknown()) modeKnown = false;
        std::optional<std::string> v = knownText(elem, m);
        mode = mode || (v && !v->empty());
      }
      if (modeKnown && !mode) {
        d->errors.push_back(
            qv::Errorf("%s must have at least one check mode set: %s, %s, or %s must be set",
                       "consul", "service", "node", "state"));
      }
    }
  }
  if (&t == &kCheckCloudWatch && periodKnown && period != 60 && period != 300) {
    d->errors.push_back(qv::Errorf("Period must be either 1m or 5m for a %s check", "cloudwatch"));
  }
  if (&t == &kCheckStatsd) {
    std::optional<std::string> target = knownText(config, "target");
    blockElems b = elemsOf(config.at("statsd"));
    if (target && !target->empty() && !b.unknown) {
      std::optional<std::string> source = knownText(b.elems.front().AsMap(), "source_ip");
      if (source && *source != *target) {
        d->errors.push_back(
            qv::Errorf("Target (%q) must match %s (%q)", *target, "source_ip", *source));
      }
    }
  }
}

// Whether a consul element sets the token both in acl_token and as a header
// (the writer would send acl_token alone).
bool consulTokenTwice(const Value::Map& elem) {
  std::optional<std::string> token = knownText(elem, "acl_token");
  auto h = elem.find("headers");
  return token && !token->empty() && h != elem.end() && h->second.kind() == Value::Kind::kMap &&
         h->second.AsMap().count(kConsulTokenHeader) > 0;
}

// The one element of a consul block value, when there is exactly one map.
Value::Map* consulElement(Value* block) {
  if (block->kind() != Value::Kind::kList || block->AsList().size() != 1) return nullptr;
  Value& e = block->MutableList().front();
  return e.kind() == Value::Kind::kMap ? &e.MutableMap() : nullptr;
}

// A token configured as the X-Consul-Token header and held in acl_token by the
// state (as an import reads it) is one setting: both send the same header. The
// stored form is planned, so the import plans no change.
void planConsulToken(const Value& prior, const Value::Map& config, Value::Map* planned) {
  if (prior.kind() != Value::Kind::kMap) return;
  auto p = prior.AsMap().find("consul");
  auto c = config.find("consul");
  auto n = planned->find("consul");
  if (p == prior.AsMap().end() || c == config.end() || n == planned->end()) return;
  Value priorBlock = p->second;
  Value configBlock = c->second;
  const Value::Map* was = consulElement(&priorBlock);
  const Value::Map* wants = consulElement(&configBlock);
  Value::Map* plans = consulElement(&n->second);
  if (was == nullptr || wants == nullptr || plans == nullptr) return;
  std::optional<std::string> header;
  if (auto h = wants->find("headers"); h != wants->end() && h->second.kind() == Value::Kind::kMap) {
    header = knownText(h->second.AsMap(), kConsulTokenHeader);
  }
  std::optional<std::string> configured = knownText(*wants, "acl_token");
  std::optional<std::string> stored = knownText(*was, "acl_token");
  if (!header || (configured && !configured->empty()) || stored != header) return;
  (*plans)["acl_token"] = Value(*header);
  if (auto h = plans->find("headers"); h != plans->end() && h->second.kind() == Value::Kind::kMap) {
    h->second.MutableMap().erase(kConsulTokenHeader);
    // No other header: as the state holds none (null after an import).
    if (auto w = was->find("headers"); h->second.AsMap().empty() && w != was->end()) {
      h->second = w->second;
    }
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

// The target the writer sets whatever the target attribute holds (validation
// refuses another): "q._vorn" for vorn, the host for tcp, source_ip for statsd;
// nothing while the source is unknown.
std::optional<std::string> fixedTarget(const checkType& t, const Value::Map& planned) {
  if (&t == &kCheckVORN) return std::string(kVORNTarget);
  const char* source = &t == &kCheckTCP ? "host" : &t == &kCheckStatsd ? "source_ip" : nullptr;
  if (source == nullptr) return std::nullopt;
  blockElems b = elemsOf(planned.at(t.block));
  return knownText(b.elems.front().AsMap(), source);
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
    if (unknown) return d;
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
  refuseWhatTheRecordRefuses(config, t, &d);
  if (t.validate != nullptr) {
    blockElems b = elemsOf(config.at(t.block));
    if (!b.unknown) t.validate(b.elems.front().AsMap(), &d);
  }
  if (std::optional<std::string> type = knownText(config, "type");
      type && !type->empty() && *type != t.serviceType) {
    d.errors.push_back(
        qv::Errorf("Invalid type specified (%q): the %s block makes a check of "
                   "type %q; set type = %q or leave type out",
                   *type, t.block, t.serviceType, t.serviceType));
  }
  if (&t == &kCheckConsul) {
    blockElems b = elemsOf(config.at("consul"));
    if (!b.unknown && consulTokenTwice(b.elems.front().AsMap())) {
      d.errors.push_back(qv::Errorf(
          "Invalid consul block: acl_token and the %q entry of headers both give the ACL "
          "token, and only one can reach the service; set one of them",
          kConsulTokenHeader));
    }
  }
  if (&t == &kCheckVORN) {
    if (std::optional<std::string> target = knownText(config, "target");
        target && *target != kVORNTarget) {
      d.errors.push_back(
          qv::Errorf("Invalid target specified (%q): a vorn check's target is always %q; leave "
                     "target out",
                     *target, kVORNTarget));
    }
  }
  if (&t == &kCheckTCP) {
    std::optional<std::string> target = knownText(config, "target");
    blockElems b = elemsOf(config.at("tcp"));
    if (target && !b.unknown) {
      std::optional<std::string> host = knownText(b.elems.front().AsMap(), "host");
      if (host && *host != *target) {
        d.errors.push_back(qv::Errorf(
            "Invalid target specified (%q): a tcp check's target is its host (%q); set target "
            "to the host or leave it out",
            *target, *host));
      }
    }
  }
  return d;
}

qv::Status planCheckDerived(const Value& prior, const Value::Map& config, Value::Map* planned) {
  const checkType* t = plannedType(*planned);
  if (t == nullptr) return qv::Status::OK();
  if (t == &kCheckConsul) planConsulToken(prior, config, planned);
  // The writer gives the check the block's type, and the read reports it.
  if (auto c = config.find("type"); c == config.end() || c->second.IsNull()) {
    (*planned)["type"] = Value(t->serviceType);
  }
  // Targets the writer fixes: known now. A configured one is the plan already
  // (validation refuses one that differs).
  if (!isNull(config, "target")) return qv::Status::OK();
  if (t == &kCheckVORN || t == &kCheckTCP || t == &kCheckStatsd) {
    std::optional<std::string> fixed = fixedTarget(*t, *planned);
    (*planned)["target"] = fixed ? Value(*fixed) : Value::Unknown();
    return qv::Status::OK();
  }
  if (prior.IsNull()) return qv::Status::OK();  // created: the target is unknown already
  auto target = planned->find("target");
  if (target == planned->end() || target->second.IsUnknown()) return qv::Status::OK();
  const std::string current =
      target->second.kind() == Value::Kind::kString ? target->second.AsString() : "";
  for (const targetSource& src : kTargetSources) {
    auto it = planned->find(src.block);
    if (it == planned->end()) continue;
    blockElems b = elemsOf(it->second);
    if (b.elems.empty() && !b.unknown) continue;
    bool moves = b.unknown;
    if (!moves) {
      const Value::Map& elem = b.elems.front().AsMap();
      auto a = elem.find(src.attr);
      if (a != elem.end() && a->second.IsUnknown()) {
        moves = true;
      } else if (std::optional<std::string> from = knownText(elem, src.attr)) {
        std::optional<std::string> derived = src.derive(*from);
        moves = derived && *derived != current;
      }
    }
    if (moves) target->second = Value::Unknown();
    return qv::Status::OK();
  }
  return qv::Status::OK();
}

}  // namespace quorvane
