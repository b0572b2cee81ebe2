/*
 * Holds the shared JSON helpers: error answers are built from a status and a message, files are
 * read into values, and values are written out as text. ErrorOutcome wraps ErrorBody, which takes
 * its phrase from ReasonPhrase.
 */
#include "json.h"

#include <fstream>
#include <sstream>

namespace standin {

// Any status not listed gives "Error", so the result is never null. The texts are literals and
// need no freeing.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

Json ErrorBody(int status, const std::string& message) {
  Json body = Json::object();
  body["code"] = status;
  body["error"] = ReasonPhrase(status);
  body["message"] = message;
  return body;
}

Outcome ErrorOutcome(int status, const std::string& message) {
  return Outcome{status, ErrorBody(status, message)};
}

qv::Result<Json> ReadJsonFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return qv::Status::Error("cannot read \"" + path + "\"");
  std::stringstream text;
  text << in.rdbuf();
  // The parser reports bad input by throwing; the exception is turned into a Status here so that
  // callers have one way to handle failure.
  try {
    return Json::parse(text.str());
  } catch (const Json::exception& e) {
    return qv::Status::Error("\"" + path + "\" is not valid JSON: " + e.what());
  }
}

// The -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace standin
