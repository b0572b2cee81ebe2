// Equivalent forms: a value the service gives back in another form than the
// one written (a duration in other units, a tag in another case) is the same
// value, and what Terraform holds keeps the form it holds.
//
// An attribute's schema says which of its values are one (Schema::Equivalent;
// for a collection its element schema's). These functions apply that through
// collections and blocks: lists pair by index, maps by key, set elements one
// to one (equal ones first), block elements attribute by attribute. An unset
// value (null) and its type's zero value are one as well, as the unset rule
// (framework/unset.h) holds them. Unknown values match any value.
//
// Pure functions of their inputs; run the schemas' functions in the caller's
// thread.
#pragma once

#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// Equal, with sets compared element by element (Value's own comparison takes
// two set elements with one hash code as equal, which a case-blind hash gives
// texts of another case).
bool Identical(const Value& a, const Value& b);

// Whether a and b are one value of the attribute.
bool Equivalent(const Schema& s, const Value& a, const Value& b);
// Whether two elements of the block are one, attribute by attribute.
bool EquivalentElements(const Resource& r, const Value& a, const Value& b);

// read (top-level attributes by name) with every value that is one with the
// held value kept as held: the held form stays while the service's value is
// the same value, and the service's form is taken where it is not (drift).
// Where held is unknown (planned for apply), the value read is taken.
Value::Map KeepEquivalent(const SchemaMap& schema, const Value::Map& held, Value::Map read);

// What state takes from a read against what Terraform holds (the prior state
// on refresh, the plan after a write): the unset rule (framework/unset.h),
// then KeepEquivalent.
Value::Map ReadAsHeld(const SchemaMap& schema, const Value::Map& held, Value::Map read);

}  // namespace framework
