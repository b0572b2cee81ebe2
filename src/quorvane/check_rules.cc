#include "quorvane/check_rules.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "quorvane/check_translators.h"
#include "quorvane/check_types.h"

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

std::optional<std::string> sameText(std::string_view s) { return std::string(s); }

constexpr targetSource kTargetSources[] = {
    {"consul", "http_addr", consulTargetOf},
    {"http", "url", urlHost},
    {"json", "url", urlHost},
    {"promtext", "url", urlHost},
    {"statsd", "source_ip", sameText},
};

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
  if (std::optional<std::string> type = knownText(config, "type");
      type && !type->empty() && *type != t.serviceType) {
    d.errors.push_back(
        qv::Errorf("Invalid type specified (%q): the %s block makes a check of "
                   "type %q; set type = %q or leave type out",
                   *type, t.block, t.serviceType, t.serviceType));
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

qv::Status planCheckTarget(const Value& prior, const Value::Map& config, Value::Map* planned) {
  if (prior.IsNull()) return qv::Status::OK();  // created: the target is unknown already
  if (auto c = config.find("target"); c != config.end() && !c->second.IsNull()) {
    return qv::Status::OK();
  }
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
