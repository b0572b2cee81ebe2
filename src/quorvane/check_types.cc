/*
 * Keeps the table of check types and drives each type through the hooks of its entry. Writing a
 * check runs the type's writer and then its target rule. The block schemas are created together on
 * first use with no element attributes; fillCheckTypeSchemas later puts the attributes into those
 * same shared objects, so it has to run before a block's attributes are read.
 */
#include "quorvane/check_types.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "quorvane/element.h"
#include "quorvane/schema_builders.h"

namespace quorvane {

std::span<const checkType* const> checkTypes() {
  // One line per check type, in the start-up order.
  static constexpr const checkType* kTypes[] = {
      &kCheckVORN,      &kCheckCloudWatch, &kCheckConsul,     &kCheckDNS,      &kCheckExternal,
      &kCheckHTTP,      &kCheckHTTPTrap,   &kCheckICMPPing,   &kCheckJMX,      &kCheckJSON,
      &kCheckMemcached, &kCheckMySQL,      &kCheckPostgreSQL, &kCheckPromText, &kCheckRedis,
      &kCheckSNMP,      &kCheckStatsd,     &kCheckTCP,
  };
  // The span refers to a static array, so callers may keep it for the life of the process.
  return kTypes;
}

const checkType* findCheckTypeByBlock(const std::string& block) {
  for (const checkType* t : checkTypes()) {
    if (block == t->block) return t;
  }
  return nullptr;
}

const checkType* findCheckTypeByServiceType(const apiCheckType& serviceType) {
  for (const checkType* t : checkTypes()) {
    if (serviceType == t->serviceType) return t;
  }
  return nullptr;
}

const std::shared_ptr<framework::Schema>& checkType::schema() const {
  // Every block schema at once, so that no build ever sees one missing.
  static const auto* const kSchemas = [] {
    // Never deleted, so references handed out by schema() stay valid even while other statics are
    // destroyed at exit.
    auto* m = new std::map<const checkType*, std::shared_ptr<framework::Schema>>;
    for (const checkType* t : checkTypes()) {
      (*m)[t] = t->shape == framework::ValueType::kSet
                    ? setBlock({.Optional = true,
                                .MinItems = 1,
                                .MaxItems = 1,
                                .SetFn = t->hash ? framework::HashFunc(t->hash) : nullptr},
                               {})
                    : listBlock({.Optional = true, .MaxItems = 1}, {});
    }
    return m;
  }();
  // Looks up by the entry's own address: a copy of an entry, or one absent from checkTypes(),
  // makes at throw std::out_of_range.
  return kSchemas->at(this);
}

qv::Status writeCheckType(const checkType& t, quorvaneCheck* check,
                          const framework::Value::List& elements) {
  // A writer's failure returns before the target rule runs.
  QV_RETURN_IF_ERROR(t.writer(check, elements));
  applyTargetRule(t, elements, check);
  return qv::Status::OK();
}

void applyTargetRule(const checkType& t, const framework::Value::List& elements,
                     quorvaneCheck* check) {
  using source = targetRule::source;
  // Needs no element, so the target is set even when the list is empty.
  if (t.target.from == source::kFixed) {
    check->Target = t.target.text;
    return;
  }
  // If there are several elements, a later one overrides an earlier one. Rules without a source
  // match neither branch and leave the target alone.
  for (const framework::Value& e : elements) {
    const framework::Value::Map& elem = hashElement(e);
    if (t.target.from == source::kAttribute) {
      check->Target = text(elem, t.target.text);
    } else if (t.target.from == source::kURLHost) {
      // A URL that yields no host leaves the target as it was.
      if (std::optional<std::string> host = t.target.host(text(elem, t.target.text))) {
        check->deriveTarget(*host);
      }
    }
  }
}

void fillCheckTypeSchemas() {
  static std::once_flag once;
  // Concurrent first callers wait until the fill is complete, so none goes on with half-filled
  // schemas.
  std::call_once(once, [] {
    for (const checkType* t : checkTypes()) {
      t->schema()->ElemResource()->Schema =
          convertToHelperSchema(t->descriptions(), t->attributes());
    }
  });
}

}  // namespace quorvane
