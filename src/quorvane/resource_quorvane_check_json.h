// The json check type of quorvane_check: the service requests a URL over HTTP
// or HTTPS and reads a JSON document's values as metrics.
//
// The hooks (descriptions, attributes, block schema, writer, reader, set hash
// checkJSONConfigChecksum) are declared in check_types.h. Built once and then
// only read; safe from any thread.
#pragma once

#include "quorvane/check_types.h"
