// Tests of the version comparison.
#include <gtest/gtest.h>

#include "startup/updater/version_compare.h"

namespace vireth::auto_update {
namespace {

TEST(VersionCompare, Table) {
  const struct {
    std::string_view a, b;
    Newer newer;
  } cases[] = {
      {"1.2.10", "1.2.9", Newer::yes},      {"1.2.9", "1.2.10", Newer::no},
      {"1.2", "1.2.0", Newer::no},          {"1.2.0.1", "1.2", Newer::yes},
      {"v2.0", "1.9", Newer::yes},          {"vv2", "1", Newer::yes},
      {"1.3.0-beta", "1.3.0", Newer::no},   {"1.3.1+build.7", "1.3.0", Newer::yes},
      {" 0.9.1\n", "0.9.0", Newer::yes},    {"0.9.0", "0.9.1", Newer::no},
      {"1.x", "1.0", Newer::unknown},   {"", "1.0", Newer::unknown},
      {"1..2", "1.0", Newer::unknown},  {"1.0", "v", Newer::unknown},
      {"1.-2", "1.0", Newer::unknown},         {"18446744073709551616", "1", Newer::unknown},
      {"18446744073709551615", "1", Newer::yes}, {"1.0.", "1.0", Newer::unknown},
      // Numbers, not texts; a pre-release counts as its release.
      {"1.2.10", "1.2.3", Newer::yes},      {"1.3.0-beta.2", "1.3.0", Newer::no},
      {"v1.3.0-beta.2", "1.3.0", Newer::no}, {"1.3.0", "1.3.0-beta.2", Newer::no},
  };
  for (const auto& c : cases) EXPECT_EQ(version_is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vireth::auto_update
