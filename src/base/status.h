// Status and Result<T>: the one error type of every layer.
//
// Errors are values. A Status is either OK or carries a message; wrapping an
// error with a context gives "context: cause", the chain the messages of the
// provider are built from. A Result<T> holds either a T or a non-OK Status.
// Both are plain values: copyable, no exceptions, safe to use from any thread
// as long as one object is not written by two threads at once. Both are
// [[nodiscard]]: a call whose status is dropped does not compile.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qv {

class [[nodiscard]] Status {
 public:
  // OK.
  Status() = default;

  // A single message with no cause, such as "invalid check bundle CID (none)".
  static Status Error(std::string message);
  static Status OK() { return Status(); }

  bool ok() const { return !message_.has_value(); }
  explicit operator bool() const = delete;  // say ok() so the intent is clear

  // The whole error text ("" when OK).
  const std::string& message() const;

  // "context: cause". REQUIRES: !ok().
  Status Wrap(std::string_view context) const;

  // Replaces every "{{err}}" in tmpl by this error's message. REQUIRES: !ok().
  Status WrapTemplate(std::string_view tmpl) const;

  // True when the message holds needle (a plain substring test).
  bool Contains(std::string_view needle) const;

  // The HTTP status of the service reply this error came from, or 0. It travels
  // through Wrap and WrapTemplate, so callers decide on the code, not on the text.
  int http_status() const { return http_status_; }
  Status WithHTTPStatus(int code) const;

  // The failed request went out and no answer came, so the other side may have
  // done what was asked all the same (a create may have made its object). It
  // travels through Wrap and WrapTemplate like the HTTP status.
  bool outcome_unknown() const { return outcome_unknown_; }
  // object_id, when given, names the object the request may have made (its
  // identifier at the other side); it travels the same way.
  Status WithOutcomeUnknown(std::string object_id = "") const;
  const std::string& unknown_object() const { return unknown_object_; }

  // Errors compare by their text.
  bool operator==(const Status& other) const { return message_ == other.message_; }

 private:
  explicit Status(std::string message, int http_status = 0, bool outcome_unknown = false)
      : message_(std::move(message)),
        http_status_(http_status),
        outcome_unknown_(outcome_unknown) {}
  std::optional<std::string> message_;
  int http_status_ = 0;
  bool outcome_unknown_ = false;
  std::string unknown_object_;
};

// Replaces every "{{err}}" in tmpl by err's message.
Status ErrWrap(std::string_view tmpl, const Status& err);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}        // NOLINT: implicit by design
  Result(Status status) : v_(std::move(status)) {  // NOLINT: implicit by design
    assert(!std::get<Status>(v_).ok() && "Result needs a value or an error");
  }

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Status& status() const {
    static const Status kOK;
    return ok() ? kOK : std::get<Status>(v_);
  }

  // REQUIRES: ok().
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace qv

#define QV_CONCAT_INNER_(a, b) a##b
#define QV_CONCAT_(a, b) QV_CONCAT_INNER_(a, b)

// Returns the Status of expr from the calling function when it is not OK.
#define QV_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::qv::Status qv_status_ = (expr);        \
    if (!qv_status_.ok()) return qv_status_; \
  } while (0)

// Declares lhs from a Result-returning expr, or returns its error.
#define QV_ASSIGN_OR_RETURN(lhs, expr) \
  QV_ASSIGN_OR_RETURN_IMPL_(QV_CONCAT_(qv_result_, __LINE__), lhs, expr)
// lhs is a declaration and tmp a name, so neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QV_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.status();             \
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
