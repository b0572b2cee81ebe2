// stateWriter: how a read writes a record back into state, attribute by
// attribute, without dropping a failed store.
//
//   stateWriter w(d, "Unable to store metric cluster %q attribute: {{err}}");
//   w.Set("name", mc.Name);
//   w.Set("tags", Value(tags));
//   return w.status();
//
// The first store that fails is kept, wrapped in the template with the
// attribute's name in place of %q, and every later Set is skipped, so a read
// ends at its first failure with nothing after it written.
// Not thread-safe: one writer belongs to one handler call, like its accessor.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/value.h"

namespace quorvane {

class stateWriter {
 public:
  // tmpl: a message template with one %q (the attribute name) and "{{err}}".
  stateWriter(framework::ResourceData* d, std::string tmpl);

  // Stores v under name unless an earlier store failed.
  void Set(std::string_view name, const framework::Value& v);
  // The same, wrapping a failure of this one attribute in tmpl instead.
  void Set(std::string_view name, const framework::Value& v, std::string_view tmpl);

  // The first failure, wrapped; OK when every store succeeded.
  const qv::Status& status() const { return status_; }

 private:
  framework::ResourceData* d_;
  std::string tmpl_;
  qv::Status status_;
};

}  // namespace quorvane
