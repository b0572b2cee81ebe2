#include "quorvane/contact_group_kept.h"

#include <algorithm>
#include <array>

namespace quorvane {

namespace {

// The method texts the blocks read, compared exactly as the read compares them.
constexpr std::array<std::string_view, 7> kExternalMethods = {
    "email", "http", "pagerduty", "slack", "sms", "victorops", "xmpp"};
constexpr std::array<std::string_view, 4> kUserMethods = {"email", "irc", "sms", "xmpp"};

template <size_t N>
bool among(const std::array<std::string_view, N>& methods, std::string_view method) {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

}  // namespace

bool externalMethodModelled(std::string_view method) { return among(kExternalMethods, method); }

bool userMethodModelled(std::string_view method) { return among(kUserMethods, method); }

std::vector<std::string> keepUnmodelledContacts(const api::ContactGroup& held,
                                                api::ContactGroup* out) {
  std::vector<std::string> kept;
  if (held.Contacts.External) {
    for (const api::ContactGroupContactsExternal& c : *held.Contacts.External) {
      if (externalMethodModelled(c.Method)) continue;
      if (!out->Contacts.External) out->Contacts.External.emplace();
      out->Contacts.External->push_back(c);
      kept.push_back(c.Method);
    }
  }
  if (held.Contacts.Users) {
    for (const api::ContactGroupContactsUser& c : *held.Contacts.Users) {
      if (userMethodModelled(c.Method)) continue;
      if (!out->Contacts.Users) out->Contacts.Users.emplace();
      // The service fills a user's contact info from the user; it is not ours to send.
      out->Contacts.Users->push_back({"", c.Method, c.UserCID});
      kept.push_back(c.Method);
    }
  }
  return kept;
}

}  // namespace quorvane
