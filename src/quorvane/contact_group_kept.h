// The contacts of a contact group that the resource has no block for, which the
// service's own UI can make: external contacts of a method other than email,
// http, pagerduty, slack, sms, victorops and xmpp, and user contacts of a method
// other than email, irc, sms and xmpp. The read leaves them out of state; an
// update takes them from the group as the service holds it and sends them back
// as they are, so a change to anything else does not drop them.
//
// Pure functions on records, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/contact_group.h"

namespace quorvane {

// Whether a block of the resource reads the contact of this method.
bool externalMethodModelled(std::string_view method);
bool userMethodModelled(std::string_view method);

// Appends to *out the contacts of held that no block reads, in held's order
// (user contacts without the contact info the service fills in); returns their
// methods, one per contact kept.
std::vector<std::string> keepUnmodelledContacts(const api::ContactGroup& held,
                                                api::ContactGroup* out);

}  // namespace quorvane
