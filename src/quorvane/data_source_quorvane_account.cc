/*
 * Defines a read-only account lookup: the schema with its description table, and the handler that
 * fills the state. The handler works out a CID from id and current, fetches the account, turns its
 * nested records into lists of maps, and then writes each attribute through one stateWriter. The
 * attribute names tie the parts together: the description table, the schema and the state writes
 * have to spell them alike. Setup and fetch errors return early, while write errors surface
 * through the writer's status at the end.
 */
#include "quorvane/data_source_quorvane_account.h"

#include <utility>

#include "api/account.h"
#include "base/format.h"
#include "quorvane/conversions.h"
#include "quorvane/descriptions.h"
#include "quorvane/element.h"
#include "quorvane/provider_context.h"
#include "quorvane/schema_builders.h"
#include "quorvane/state_writer.h"
#include "quorvane/validators.h"

namespace quorvane {

using framework::Value;
using framework::ValueType;

namespace {

// An attribute of a nested block, described under "<block>.<attribute>"
// (users.id is not the account's id).
std::shared_ptr<framework::Schema> nested(const std::string& block, const std::string& name,
                                          ValueType type) {
  // The prefix keeps equal names apart: block "users" with name "id" looks up "users.id", while a
  // plain "id" would find the text about the account's own CID.
  return computedAttr(accountDescriptions(), block + "." + name, type);
}

}  // namespace

const std::map<schemaAttr, std::string>& accountDescriptions() {
  // Built on the first call and never freed, so the returned reference stays valid until the
  // process ends, even while other static objects are being destroyed. The language makes this
  // first initialization happen once, also when threads race to it.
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

// Only id and current can be set by the user; the remaining attributes are computed. Each of the
// two names the other in ConflictsWith, so a change to one rule needs the same change in the
// other. The pattern for id wants at least one character after the prefix: "/account/12" matches,
// "/account/" does not. The names of nested attributes must equal the map keys that the read
// handler writes.
std::shared_ptr<framework::Resource> dataSourceQuorvaneAccount() {
  return std::make_shared<framework::Resource>(framework::Resource{
      .Schema = convertToHelperSchema(
          accountDescriptions(),
          {
              {"address1", computed(ValueType::kString)},
              {"address2", computed(ValueType::kString)},
              {"cc_email", computed(ValueType::kString)},
              {"city", computed(ValueType::kString)},
              {"contact_groups", textList({.Computed = true})},
              {"country", computed(ValueType::kString)},
              {"current", attr({.Type = ValueType::kBool,
                                .Optional = true,
                                .Computed = true,
                                .ConflictsWith = {"id"}})},
              {"description", computed(ValueType::kString)},
              {"id", attr({.Type = ValueType::kString,
                           .Optional = true,
                           .Computed = true,
                           .ConflictsWith = {"current"},
                           .ValidateFn = validateRegexp("id", "^(/account/(.+))$",
                                                        "an account CID, \"/account/<id>\"")})},
              {"invites", listBlock({.Computed = true},
                                    {
                                        {"email", nested("invites", "email", ValueType::kString)},
                                        {"role", nested("invites", "role", ValueType::kString)},
                                    })},
              {"name", computed(ValueType::kString)},
              {"owner", computed(ValueType::kString)},
              {"state", computed(ValueType::kString)},
              {"timezone", computed(ValueType::kString)},
              {"ui_base_url", computed(ValueType::kString)},
              {"usage", listBlock({.Computed = true},
                                  {
                                      {"limit", nested("usage", "limit", ValueType::kInt)},
                                      {"type", nested("usage", "type", ValueType::kString)},
                                      {"used", nested("usage", "used", ValueType::kInt)},
                                  })},
              {"users", listBlock({.Computed = true},
                                  {
                                      {"id", nested("users", "id", ValueType::kString)},
                                      {"role", nested("users", "role", ValueType::kString)},
                                  })},
          }),
      .Read = dataSourceQuorvaneAccountRead,
      .Description = "Reads an account of the service: by default the one the API token belongs "
                     "to, or the one given by id.",
  });
}

qv::Status dataSourceQuorvaneAccountRead(framework::ResourceData* d, const framework::Meta& meta) {
  QV_ASSIGN_OR_RETURN(api::API * client, configuredClient(meta));
  // With no id given the CID stays empty, which is how the request for the current account is
  // expressed.
  std::string cid = optionalText(d, "id").value_or("");
  // A true current wins over any id the accessor holds: with id "/account/12" and current true,
  // the fetch still gets an empty CID.
  if (flag(d, "current")) cid.clear();

  QV_ASSIGN_OR_RETURN(api::Account a, api::FetchAccount(*client, api::CIDType(cid)));

  // The three nested lists are built before the first write to d. An absent list in the record is
  // treated as an empty one, so its loop runs zero times and the attribute is written as an empty
  // list, not left out. value_or returns a temporary here, which the range loop keeps alive until
  // it finishes.
  Value::List invites;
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

  // The id comes from the answer and not from cid, which is empty when the current account was
  // asked for.
  d->SetId(a.CID);
  // The outcome of the single Set calls is not checked one by one. The status returned at the end
  // is the only report of a failed write, so it must not be dropped.
  stateWriter state(d, "Unable to store account %q attribute: {{err}}");
  state.Set("address1", textOrEmpty(a.Address1));
  state.Set("address2", textOrEmpty(a.Address2));
  state.Set("cc_email", textOrEmpty(a.CCEmail));
  state.Set("id", a.CID);
  state.Set("city", textOrEmpty(a.City));
  // An account without contact groups gets an empty list.
  state.Set("contact_groups", Value(a.ContactGroups.value_or(std::vector<std::string>{})));
  state.Set("country", a.Country);
  state.Set("description", textOrEmpty(a.Description));
  // The list is moved from here and must not be read afterwards; the same holds for usage and
  // users below.
  state.Set("invites", Value(std::move(invites)));
  state.Set("name", a.Name);
  state.Set("owner", a.OwnerCID);
  state.Set("state", textOrEmpty(a.StateProv));
  state.Set("timezone", a.Timezone);
  state.Set("ui_base_url", a.UIBaseURL);
  state.Set("usage", Value(std::move(usage)));
  state.Set("users", Value(std::move(users)));
  return state.status();
}

}  // namespace quorvane
