// The lifecycle handlers that resources built on a resource wrapper share, as
// templates over the wrapper, its service calls and the object's word in
// messages ("worksheet", "metric cluster"):
//
//   create: w.ParseConfig(d) ("error parsing <word> schema during create:
//           {{err}}"), w.Create(client) ("error creating <word>: {{err}}"),
//           the new CID as identifier, then read back;
//   update: w.ParseConfig(d) (its error unchanged), the identifier as CID,
//           w.Update(client) ("unable to update <word> %q: {{err}}"), read back;
//   delete: the delete call by identifier ("unable to delete <word> %q:
//           {{err}}", the identifier stays), then the identifier cleared;
//   exists: the fetch by identifier; an object the service answers 404 for is
//           absent (no error), any other failure is returned, and a fetched
//           object exists when its CID is not empty.
//
// The resource wrapper's own steps are templates too: wrapRecord and
// wrapFetched (a wrapper around a service record, new or fetched),
// createRecord (post, take the new CID) and updateRecord (send to the CID).
//
// A resource's named handlers and wrapper steps are one-line calls of these. The handlers keep
// no state; they share the provider's API client and may run at once. Every
// failure is a Status; without a configured client each returns the
// "PROVIDER BUG" error of configuredClient.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api/main.h"
#include "base/format.h"
#include "base/status.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "quorvane/provider_context.h"

namespace quorvane {

// Wrapper: a resource wrapper, a struct deriving from its service Record and
// holding nothing else.
template <typename Wrapper, typename Record>
Wrapper wrapRecord(Record r) {
  Wrapper w;
  static_cast<Record&>(w) = std::move(r);
  return w;
}

// The fetched record wrapped, or the fetch's error unchanged.
template <typename Wrapper, typename Record>
qv::Result<Wrapper> wrapFetched(qv::Result<Record> fetched) {
  if (!fetched.ok()) return fetched.status();
  return wrapRecord<Wrapper>(std::move(fetched).value());
}

// Posts w's record with create, such as api::CreateWorksheet, and takes the
// new CID (nothing else of the reply); the call's error unchanged.
template <typename Wrapper, typename CreateCall>
qv::Status createRecord(Wrapper* w, api::API& client, CreateCall create) {
  auto created = create(client, w);
  if (!created.ok()) return created.status();
  w->CID = created->CID;
  return qv::Status::OK();
}

// Sends w's record to its CID with update, such as api::UpdateWorksheet, and
// drops the reply; a failure is wrapped in tmpl, the CID in place of its %s.
template <typename Wrapper, typename UpdateCall>
qv::Status updateRecord(const Wrapper& w, api::API& client, UpdateCall update,
                        std::string_view tmpl) {
  if (auto updated = update(client, &w); !updated.ok()) {
    return updated.status().WrapTemplate(qv::Sprintf(std::string(tmpl), w.CID));
  }
  return qv::Status::OK();
}

// Wrapper: a resource wrapper with ParseConfig(d), Create(client),
// Update(client) and a CID field, started as the caller made it.
template <typename Wrapper>
qv::Status createObject(framework::ResourceData* d, const framework::Meta& meta, Wrapper w,
                        std::string_view word, const framework::ReadFunc& read) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  if (qv::Status s = w.ParseConfig(d); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("error parsing %s schema during create: {{err}}", std::string(word)));
  }
  if (qv::Status s = w.Create(*client); !s.ok()) {
    return s.WrapTemplate(qv::Sprintf("error creating %s: {{err}}", std::string(word)));
  }
  d->SetId(w.CID);
  return framework::ReadBack(d, meta, read);
}

template <typename Wrapper>
qv::Status updateObject(framework::ResourceData* d, const framework::Meta& meta, Wrapper w,
                        std::string_view word, const framework::ReadFunc& read) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  QV_RETURN_IF_ERROR(w.ParseConfig(d));
  w.CID = d->Id();
  if (qv::Status s = w.Update(*client); !s.ok()) {
    return s.WrapTemplate(
        qv::Sprintf("unable to update %s %q: {{err}}", std::string(word), d->Id()));
  }
  return framework::ReadBack(d, meta, read);
}

// DeleteCall: (api::API&, CID) -> qv::Result<bool>, such as api::DeleteWorksheetByCID.
template <typename DeleteCall>
qv::Status deleteObject(framework::ResourceData* d, const framework::Meta& meta, DeleteCall del,
                        std::string_view word) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  if (auto r = del(*client, d->Id()); !r.ok()) {
    return r.status().WrapTemplate(
        qv::Sprintf("unable to delete %s %q: {{err}}", std::string(word), d->Id()));
  }
  d->SetId("");
  return qv::Status::OK();
}

// FetchCall: (api::API&, CID) -> qv::Result<record with a CID>, such as
// api::FetchWorksheet.
template <typename FetchCall>
qv::Result<bool> objectExists(framework::ResourceData* d, const framework::Meta& meta,
                              FetchCall fetch) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  auto fetched = fetch(*client, d->Id());
  if (!fetched.ok()) {
    // Deleted outside Terraform: absent, so the next plan creates it again.
    if (api::IsNotFound(fetched.status())) return false;
    return fetched.status();
  }
  return !fetched->CID.empty();
}

}  // namespace quorvane
