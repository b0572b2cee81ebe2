// The one rule that keeps secrets out of log lines and error texts.
//
// Every line the provider writes and every error text it hands to Terraform goes
// through MaskSecrets. The text keeps its shape (a bug report stays readable);
// only the secret parts become "********":
//  - the value of a member whose key names a secret, in JSON or in the quoted
//    maps the formatter prints ("key":"value", "key": 42, "key": {...});
//  - key=value pairs whose key names a secret, as in DSN texts and URL queries
//    (password=..., password='...');
//  - user information in URLs (scheme://user:pass@host keeps the user; a lone
//    user part, often a token, is masked whole) and in "user:pass@host" DSNs;
//  - all of the above inside quoted texts, however deeply escaped (a JSON text
//    quoted in a message, a URL inside a JSON member).
// A key names a secret when it contains, ASCII case ignored, password, passwd,
// passphrase, secret, token, key, community, credential, authorization or cookie,
// is "header_" followed by a name (a check configuration's header member,
// whatever the header is called), or is one of the services' own secret members
// (webhook_url, submission_url).
//
// Besides the key rule, every text handed to RememberSecretValue (the values of
// attributes a schema marks sensitive) is masked wherever it appears, inside a
// longer word too, at every level of quoting. Texts shorter than
// kMinSecretValueLength are not remembered: they would mask ordinary words and
// numbers all over every line, and the key rule still covers them where a key
// names a secret.
//
// Thread-safety: everything here may run at once from any threads. Remembered
// texts stay for the life of the process.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kSecretMask = "********";

inline constexpr size_t kMinSecretValueLength = 4;

bool IsSecretKey(std::string_view key);

std::string MaskSecrets(std::string_view text);

// From now on, value is masked wherever it appears (see above).
void RememberSecretValue(std::string_view value);

// Tests only: forgets every remembered value.
void ForgetSecretValuesForTesting();

}  // namespace qv
