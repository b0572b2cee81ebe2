// ResourceData: the accessor a handler reads its configuration and writes its
// state through. Provider-facing API.
//
// Keys are top-level attribute names or dotted paths into blocks and
// collections, such as "metric.0.name" or "tags.#" (the element count); a
// number into a set is an element's hash code when one has it, else a position
// in the listing order. Find takes a typed path (attr_path.h) instead and fails
// where a dotted key would read a zero value: new code uses it.
// Where values come from: in create and update, the planned state (where it
// holds another form of a configured value, the configured one); in read, the prior state
// (or only the identifier after import); in a data-source read and in configure,
// the configuration with defaults applied.
// Not thread-safe: one accessor belongs to one operation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "framework/attr_path.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

class ResourceData {
 public:
  virtual ~ResourceData() = default;

  virtual std::string Id() const = 0;
  // "" clears the identifier (the object is gone).
  virtual void SetId(std::string id) = 0;

  // The value, or the zero value of the attribute's type when unset. A set gives
  // a Set; a block list gives a list of element maps holding every attribute of
  // the element's schema (unset ones at their default or zero value).
  virtual Value Get(std::string_view key) const = 0;

  // The value and whether it is present: null, unknown, false, 0, 0.0, "" and
  // empty collections count as absent.
  virtual std::pair<Value, bool> GetOk(std::string_view key) const = 0;

  // The value at path, read as Get reads it (an unset or unknown value at its
  // type's zero value), or an error naming the path: an attribute the schema
  // lacks, a step the schema does not take there (an index into a map, say), or
  // a key, index or set element the value does not hold.
  virtual Result<Value> Find(const AttrPath& path) const = 0;

  // Prior and new value.
  virtual std::pair<Value, Value> GetChange(std::string_view key) const = 0;
  virtual bool HasChange(std::string_view key) const = 0;

  // Whether the configuration gives the top-level attribute a value (not null),
  // so a handler can tell a configured optional+computed attribute from one the
  // plan only carried over from the prior state. Where the operation holds no
  // configuration, the working object's value decides.
  virtual bool IsConfigured(std::string_view name) const = 0;

  // Stores v under a top-level attribute. Accepts text, integers, doubles, bools,
  // null (stored as empty), lists of strings, maps of strings, lists of element
  // maps (missing keys become zero), and Sets. Fails, leaving every attribute as
  // it was, for an unknown name, a value that does not convert, or an element
  // key outside the schema. Takes the value as given (the framework decides
  // afterwards whether it is another form of the value held).
  virtual Status Set(std::string_view key, const Value& v) = 0;

  // The write of a create or update reached the service, so the planned values
  // are what it holds: a failure after this point (reading the object back)
  // keeps them in state instead of the prior ones.
  virtual void MarkApplied() = 0;
  virtual bool Applied() const = 0;

  // A warning Terraform shows beside the outcome of a read or an apply, with the
  // resource's address (a read that leaves out what it cannot represent, say).
  // Both texts pass the masking rule.
  virtual void AddWarning(std::string summary, std::string detail) = 0;
};

// Reads the object back after its write was accepted: marks d applied, runs
// read, and when read found nothing (it cleared the identifier) keeps the
// identifier and fails, so the object stays in state (tainted after a create)
// instead of being left at the service in no state.
Status ReadBack(ResourceData* d, const Meta& meta, const ReadFunc& read);

}  // namespace framework
