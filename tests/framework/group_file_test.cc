// Group names resolve from the group file itself, as a static executable must.
#include "framework/group_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace framework {
namespace {

// A name must match the whole first field: plugin finds nothing although plugins begins with it.
// Of the two plugins lines the first counts, giving 4242.
TEST(GroupFile, FindsTheGIDOfTheNamedGroupOnly) {
  char path[] = "/tmp/qv-group-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which writes the file out and
  // closes it before the first lookup.
  std::ofstream(path) << "root:x:0:\n"
                         "broken line\n"
                         "bad:x:12a:\n"
                         "nogid:x::\n"
                         "plugins:x:4242:alice,bob\n"
                         "plugins:x:7:\n"
                         "plugins-old:x:99:\n";
  struct Case {
    const char* name;
    long want;  // -1: not found
  };
  // The GID 12a and the empty one count as not found, rather than as 12 or 0.
  for (const Case& c : {Case{"plugins", 4242}, Case{"root", 0}, Case{"plugin", -1}, Case{"bad", -1},
                        Case{"nogid", -1}, Case{"broken line", -1}}) {
    qv::Result<unsigned> got = GroupIDByName(c.name, path);
    if (c.want < 0) {
      EXPECT_EQ(got.status().message(), std::string("unknown socket group ") + c.name);
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.status().message();
      EXPECT_EQ(*got, static_cast<unsigned>(c.want)) << c.name;
    }
  }
  std::remove(path);
  // With the file gone the message also gives the path, which tells an unreadable file from a
  // missing group.
  EXPECT_EQ(GroupIDByName("plugins", path).status().message(),
            std::string("unknown socket group plugins: ") + path + " cannot be read");
}

TEST(GroupFile, TheSystemFileHoldsRoot) {
  qv::Result<unsigned> got = GroupIDByName("root");
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, 0u);
}

}  // namespace
}  // namespace framework
