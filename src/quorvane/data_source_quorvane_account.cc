/*
 * Defines a data source that reads one account, and fills it from a single fetch.
 * dataSourceQuorvaneAccount builds the schema, drawing on the accountDescriptions table, and
 * installs dataSourceQuorvaneAccountRead as the reader. The reader reduces the two arguments, id
 * and current, to one CID, fetches the account, reshapes its nested records into lists of maps and
 * stores the attributes one at a time. The attribute names have to agree between the table, the
 * schema and the reader.
 */
#include "quorvane/data_source_quorvane_account.h"

#include <utility>

#include "api/account.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/provider_context.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Schema;
using framework::Value;
using framework::ValueType;

namespace {

std::shared_ptr<Schema> computed(const std::string& name, ValueType type) {
  return computedAttr(accountDescriptions(), name, type);
}

// A computed list of blocks with the given computed attributes, described under
// "<block>.<attribute>" (users.id is not the account's id).
std::shared_ptr<Schema> computedBlocks(const std::string& name,
                                       std::vector<std::pair<std::string, ValueType>> attrs) {
  auto elem = std::make_shared<framework::Resource>();
  for (const auto& [attrName, type] : attrs) {
    // The dotted name serves only to find the description; the attribute itself is stored under
    // its bare name, which is the key the reader's maps use.
    elem->Schema[attrName] = computed(name + "." + attrName, type);
  }
  auto s = computed(name, ValueType::kList);
  s->Elem = elem;
  return s;
}

}  // namespace

const std::map<schemaAttr, std::string>& accountDescriptions() {
  // Allocated once and never freed, so the returned reference stays valid for the whole process,
  // even while other statics are being destroyed.
  static const auto* const table = new std::map<schemaAttr, std::string>{
      {"contact_groups", "Contact Groups in this account"},
      {"invites", "Outstanding invites attached to the account"},
      {"usage", "Account's usage limits"},
      {"users", "Users attached to this account"},
      {"address1", "The first line of the account's postal address"},
      {"address2", "The second line of the account's postal address"},
      {"cc_email", "An email address that receives a copy of the account's mail"},
      {"city", "The city of the account's postal address"},
      {"country", "The country of the account's postal address"},
      {"current", "Set to true to read the account the API token belongs to; conflicts with id"},
      {"description", "A description of the account"},
      {"id",
       "The CID of the account to read (\"/account/<id>\"); when not given, the current "
       "account is read; conflicts with current"},
      {"name", "The name of the account"},
      {"owner", "The CID of the user who owns the account (\"/user/<id>\")"},
      {"state", "The state or province of the account's postal address"},
      {"timezone", "The account's time zone (\"UTC\", \"Europe/Berlin\")"},
      {"ui_base_url", "The address of the account's web interface"},
      {"invites.email", "The email address the invitation was sent to"},
      {"invites.role", "The role the invited user will have in the account"},
      {"usage.limit", "The most the account may use of this resource"},
      {"usage.type", "The kind of resource counted, as the service names it"},
      {"usage.used", "How much of this resource the account uses now"},
      {"users.id", "The CID of the user (\"/user/<id>\")"},
      {"users.role", "The user's role in the account"},
  };
  return *table;
}

std::shared_ptr<framework::Resource> dataSourceQuorvaneAccount() {
  auto r = std::make_shared<framework::Resource>();
  framework::SchemaMap& m = r->Schema;
  for (const char* name : {"address1", "address2", "cc_email", "city", "country", "description",
                           "name", "owner", "state", "timezone", "ui_base_url"}) {
    m[name] = computed(name, ValueType::kString);
  }
  m["contact_groups"] = computed("contact_groups", ValueType::kList);
  // The elements are plain texts, so Elem is a schema here; the block lists below have a resource
  // as their element instead.
  m["contact_groups"]->Elem = framework::NewSchema(Schema{.Type = ValueType::kString});

  // Both current and id begin as computed attributes like the rest and are then made optional too,
  // so that a configuration may set them. The conflict is declared on both sides.
  m["current"] = computed("current", ValueType::kBool);
  m["current"]->Optional = true;
  m["current"]->ConflictsWith = {"id"};

  m["id"] = computed("id", ValueType::kString);
  m["id"]->Optional = true;
  m["id"]->ConflictsWith = {"current"};
  // The pattern wants "/account/" followed by at least one character: "/account/12" matches, a
  // bare "12" or "/account/" does not.
  m["id"]->ValidateFn = validateFuncs({validateRegexp("id", "^(/account/(.+))$")});

  m["invites"] =
      computedBlocks("invites", {{"email", ValueType::kString}, {"role", ValueType::kString}});
  m["usage"] = computedBlocks(
      "usage",
      {{"limit", ValueType::kInt}, {"type", ValueType::kString}, {"used", ValueType::kInt}});
  m["users"] = computedBlocks("users", {{"id", ValueType::kString}, {"role", ValueType::kString}});

  r->Description =
      "Reads an account of the service: by default the one the API token belongs to, or the "
      "one given by id.";
  r->Read = dataSourceQuorvaneAccountRead;
  return r;
}

qv::Status dataSourceQuorvaneAccountRead(framework::ResourceData* d, const framework::Meta& meta) {
  api::API* client = providerClient(meta);
  if (client == nullptr) {
    return qv::Status::Error("PROVIDER BUG: the provider is not configured");
  }

  // An empty cid stands for the account the API token belongs to. It stays empty when id is not
  // given.
  std::string cid;
  if (auto [v, ok] = d->GetOk("id"); ok && v.kind() == Value::Kind::kString) cid = v.AsString();
  // The value is tested as well as its presence, so only current = true clears the CID; current =
  // false leaves a given id in force.
  if (auto [v, ok] = d->GetOk("current"); ok && v.kind() == Value::Kind::kBool && v.AsBool()) {
    cid.clear();
  }

  // A failed fetch returns here, before SetId and the first store, so d has not been touched by
  // then.
  QV_ASSIGN_OR_RETURN(api::Account a, api::FetchAccount(*client, api::CIDType(cid)));

  Value::List invites;
  // An absent list is treated as an empty one, so invites, usage and users are stored as lists
  // without elements and not as null.
  for (const auto& i : a.Invites.value_or(std::vector<api::AccountInvite>{})) {
    invites.emplace_back(Value::Map{{"email", Value(i.Email)}, {"role", Value(i.Role)}});
  }
  Value::List usage;
  for (const auto& u : a.Usage.value_or(std::vector<api::AccountLimit>{})) {
    usage.emplace_back(
        Value::Map{{"limit", Value(u.Limit)}, {"type", Value(u.Type)}, {"used", Value(u.Used)}});
  }
  Value::List users;
  for (const auto& u : a.Users.value_or(std::vector<api::AccountUser>{})) {
    users.emplace_back(Value::Map{{"id", Value(u.UserCID)}, {"role", Value(u.Role)}});
  }

  // The identity is taken from the fetched record and not from the argument, so a read without id
  // still ends up with the account's own CID.
  d->SetId(a.CID);

  // Puts the attribute's name in front of the framework's message, since that message alone need
  // not say which attribute was refused. The macro around each call below returns at the first
  // failure; attributes stored before it are not rolled back.
  auto store = [d](const char* name, const Value& v) -> qv::Status {
    qv::Status st = d->Set(name, v);
    if (!st.ok()) {
      return qv::Status::Error(qv::Sprintf("Unable to store account %q attribute: ", name) +
                               st.message());
    }
    return qv::Status::OK();
  };
  // Fields the service may leave out go through textOrEmpty and read as "" when absent; those
  // wrapped directly in Value are stored as they came.
  QV_RETURN_IF_ERROR(store("address1", textOrEmpty(a.Address1)));
  QV_RETURN_IF_ERROR(store("address2", textOrEmpty(a.Address2)));
  QV_RETURN_IF_ERROR(store("cc_email", textOrEmpty(a.CCEmail)));
  QV_RETURN_IF_ERROR(store("id", Value(a.CID)));
  QV_RETURN_IF_ERROR(store("city", textOrEmpty(a.City)));
  // A missing contact group list is stored as an empty list, in line with the block lists.
  QV_RETURN_IF_ERROR(
      store("contact_groups", Value(a.ContactGroups.value_or(std::vector<std::string>{}))));
  QV_RETURN_IF_ERROR(store("country", Value(a.Country)));
  QV_RETURN_IF_ERROR(store("description", textOrEmpty(a.Description)));
  // The list is moved into the value, as are usage and users below, so none of them may be read
  // again after its store.
  QV_RETURN_IF_ERROR(store("invites", Value(std::move(invites))));
  QV_RETURN_IF_ERROR(store("name", Value(a.Name)));
  QV_RETURN_IF_ERROR(store("owner", Value(a.OwnerCID)));
  QV_RETURN_IF_ERROR(store("state", textOrEmpty(a.StateProv)));
  QV_RETURN_IF_ERROR(store("timezone", Value(a.Timezone)));
  QV_RETURN_IF_ERROR(store("ui_base_url", Value(a.UIBaseURL)));
  QV_RETURN_IF_ERROR(store("usage", Value(std::move(usage))));
  QV_RETURN_IF_ERROR(store("users", Value(std::move(users))));
  return qv::Status::OK();
}

}  // namespace quorvane
