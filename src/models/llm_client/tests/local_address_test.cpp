// The local-address rule over a table of addresses: what passes, and what is refused.
#include "models/llm_client/local_address.h"

#include <gtest/gtest.h>

namespace vireth::llm_client {
namespace {

TEST(LocalAddress, AddressesOnThisComputerPassInTheirNormalForm) {
  const struct {
    const char* address;
    const char* serialized;
  } cases[] = {
      {"http://localhost:11434/v1/chat/completions", "http://localhost:11434/v1/chat/completions"},
      {"HTTP://LOCALHOST/v1", "http://localhost/v1"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/"},
      {"https://127.0.0.1:443", "https://127.0.0.1/"},
      {"http://127.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:9000/v1", "http://[::1]:9000/v1"},
      {"http://[::1]/a/./b/../c", "http://[::1]/a/c"},
      {"http://localhost:80/v1?x=1", "http://localhost/v1?x=1"},
      {"http://localhost/a%20b/", "http://localhost/a%20b/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_local_address(c.address);
    ASSERT_TRUE(parsed.has_value()) << c.address;
    EXPECT_EQ(parsed->serialized, c.serialized) << c.address;
    EXPECT_TRUE(check_local_address(c.address).has_value()) << c.address;
  }
}

TEST(LocalAddress, EverythingElseIsRefusedWithTheOneMessage) {
  const char* cases[] = {
      "",
      "/chat/completions",
      "http://127.0.0.2/",
      "http://0.0.0.0/",
      "http://localhost./",
      "http://127.0.0.1./",
      "http://192.168.1.10/",
      "http://10.0.0.1:11434/v1",
      "http://[::2]/",
      "http://[::ffff:127.0.0.1]/",
      "http://example.com/",
      "http://localhost.example.com/",
      "ftp://localhost/",
      "file:///etc/passwd",
      "http:localhost/",
      "http://",
      "http://localhost:65536/",
      "http://localhost:12ab/",
      // Forms that two URL parsers may read differently.
      "http://user:secret@localhost/",
      "http://localhost@evil.example/",
      "http://evil.example\\@localhost/",
      "http://localhost\\evil.example/",
      "http://%6c%6f%63%61%6c%68%6f%73%74/",
      "http://127.0.0.1%2f@evil.example/",
      "http://local host/",
      "http://localhost/v1/%2e%2e/admin",
      "http://localhost/v1/%2E/x",
      "http://[::1%25lo]/",
      "http://localhost/\tx",
      "http://localhost/\xC3\xA9",
      "http://256.0.0.1/",
      "http://1.2.3.4.5/",
  };
  for (const char* address : cases) {
    auto result = check_local_address(address);
    ASSERT_FALSE(result.has_value()) << address;
    EXPECT_EQ(result.error(), kRefusedMessage) << address;
  }
}

TEST(LocalAddress, QueryIsRedactedForLogs) {
  auto parsed = parse_local_address("http://localhost:1/v1?key=secret#frag");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->redacted, "http://localhost:1/v1?[redacted]#[redacted]");
  EXPECT_EQ(parsed->serialized, "http://localhost:1/v1?key=secret#frag");
}

TEST(LocalAddress, RequestAddressDropsEveryTrailingSlash) {
  EXPECT_EQ(chat_completions_address("http://localhost/v1"), "http://localhost/v1/chat/completions");
  EXPECT_EQ(chat_completions_address("http://localhost/v1/"), "http://localhost/v1/chat/completions");
  EXPECT_EQ(chat_completions_address("http://localhost/v1//"), "http://localhost/v1/chat/completions");
}

}  // namespace
}  // namespace vireth::llm_client
