// The one rule for unset optional values between what Terraform holds and what
// a handler read back from the service.
//
// Where Terraform holds null (the plan after a create or update; the prior state
// on refresh; nothing at all after an import) and the read gives the zero value
// of the type ("", 0, 0.0, false, an empty list, set or map), null is kept: the
// service keeps nothing there, and Terraform compares exactly. Where Terraform
// holds the zero value and the read gives null, the zero value is kept. Any
// other value the read gives is the service's and stays.
//
// The rule reaches into block elements: list elements pair by index, set
// elements by hash code (a lone element with the lone one); an element with no
// counterpart is taken against an all-null one, as the plan of a configured
// element with unset members has it. A block collection itself is never null
// (Terraform represents no blocks as empty). A set element takes a null only
// where its hash code stays the same, so no element changes identity or
// merges with another.
//
// Pure function of its inputs; runs the schemas' hash functions in the
// caller's thread.
#pragma once

#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// `read` with the rule applied against `held` (top-level attributes by name).
Value::Map KeepUnset(const SchemaMap& schema, const Value::Map& held, Value::Map read);

// What a read with nothing held stores (the read that completes an import, of
// which no configuration is known): the values read, "", 0 and false among
// them, and the zero value of its type wherever the read gives none (null),
// in block elements too, as an object read whole holds it. A configuration
// that leaves such an attribute out, or writes the zero value, then plans no
// change.
Value::Map WithZeroValues(const SchemaMap& schema, const Value::Map& read);

}  // namespace framework
