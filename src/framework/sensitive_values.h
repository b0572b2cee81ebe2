// The values of sensitive attributes, handed to the masker.
//
// Marking an attribute Sensitive is all a provider does for its values to stay
// out of every log line and error text: the server passes each configuration,
// plan and state it receives or produces through RememberSensitiveValues, which
// walks the schema and hands every text found under a sensitive attribute (a
// sensitive map's values, not its keys; a sensitive list's or set's elements;
// all of a sensitive block) to qv::RememberSecretValue (base/mask.h), which masks
// it wherever it appears from then on. Unknown values are skipped; numbers and
// bools are not texts a secret is written as and are left to the key rule.
//
// Thread-safety: reentrant; the masker locks itself. Never fails.
#pragma once

#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

// object: a resource's or the provider's attributes (a map), as schema has them.
void RememberSensitiveValues(const SchemaMap& schema, const Value& object);

// Whether RememberSensitiveValues can find anything under schema: some
// attribute at any depth of its blocks is sensitive or has sensitive elements.
// Without one the walk is skipped (the server asks once per type).
bool HoldsSensitive(const SchemaMap& schema);

}  // namespace framework
