#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Base64, StandardAlphabetPaddedAndNot) {
  struct Case {
    std::string in, padded, unpadded;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff", "+/8=", "+/8"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "QWxhZGRpbjpvcGVuIHNlc2FtZQ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padded);
    EXPECT_EQ(Base64Encode(c.in), c.padded);
    EXPECT_EQ(Base64EncodeNoPad(c.in), c.unpadded);
    for (const std::string& text : {c.padded, c.unpadded}) {
      auto back = Base64Decode(text);
      ASSERT_TRUE(back.ok()) << back.status().message();
      EXPECT_EQ(*back, c.in);
    }
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  struct Case {
    std::string in, error;
  } cases[] = {
      {"Zm9v-_", "illegal base64 data"},       {"Zm=v", "illegal base64 data"},
      {" Zm9v", "illegal base64 data"},        {"    Zm9v", "illegal base64 data"},
      {"Zm9v\n\n\n\n", "illegal base64 data"}, {"Zm9vY", "illegal base64 data: truncated"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Base64Decode(c.in);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().message(), c.error);
  }
}

}  // namespace
}  // namespace qv
