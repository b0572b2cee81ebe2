// The JSON value type of the stand-in and the error bodies it answers with.
//
// Objects keep the order in which members arrived, so a stored record reads back in the order
// the client wrote it. Pure functions; safe from any thread.
#ifndef QV_TOOLS_STANDIN_JSON_H_
#define QV_TOOLS_STANDIN_JSON_H_

#include <nlohmann/json.hpp>
#include <string>

#include "base/status.h"

namespace standin {

using Json = nlohmann::ordered_json;

// One answer of the service: an HTTP status and a JSON body (null answers with no body).
struct Outcome {
  int status = 200;
  Json body;
};

// {"code": status, "error": reason phrase, "message": message}. The message must not hold the
// texts "code 400", "code 403" or "code 404" unless status is that code: the client looks for
// them in error texts to decide whether to retry.
Json ErrorBody(int status, const std::string& message);
Outcome ErrorOutcome(int status, const std::string& message);

// The reason phrase of an HTTP status ("Not found" for 404).
const char* ReasonPhrase(int status);

// Reads and parses a JSON file; the error names the file and the parser's complaint.
qv::Result<Json> ReadJsonFile(const std::string& path);

// The compact text of a value; invalid UTF-8 in texts is replaced, never thrown on.
std::string Dump(const Json& value);

}  // namespace standin

#endif  // QV_TOOLS_STANDIN_JSON_H_
