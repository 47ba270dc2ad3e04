// Knowledge file signatures: keys and signatures made per run by the `minisign` program, checked
// by the engine's own verifier, with Debian's `minisign -Vm` as the second opinion.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>

#include "knowledge/sign/minisign.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

std::string encode64(const std::string& bytes) {
  std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  return b64;
}

class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(::testing::TempDir()) / "signatures");
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    key_ = new testing::TestKey(testing::make_key(*dir_, "trusted"));
    other_ = new testing::TestKey(testing::make_key(*dir_, "other"));
  }
  void SetUp() override { test_seam::use_knowledge_public_key(key_->public_base64); }
  void TearDown() override { test_seam::use_knowledge_public_key(""); }

  // A signed English pack at dir/name, its signature beside it.
  fs::path signed_pack(const std::string& name, const std::string& lang = "en") {
    const fs::path path = *dir_ / name;
    testing::write_pack(path, lang);
    testing::sign_file(*key_, path, path_with_suffix(path, ".sig"));
    return path;
  }

  static std::string verify_error(const fs::path& file, const fs::path& sig, bool is_pack, const fs::path& dest) {
    const auto r = verify_pack_signature(file, sig, is_pack, dest);
    return r ? std::string("ok") : r.error();
  }

  static inline fs::path* dir_ = nullptr;
  static inline testing::TestKey* key_ = nullptr;
  static inline testing::TestKey* other_ = nullptr;
};

TEST_F(Signatures, GoodPackAndItsLanguage) {
  const auto pack = signed_pack("en-good.db");
  const auto sig = path_with_suffix(pack, ".sig");
  EXPECT_TRUE(testing::minisign_accepts(*key_, pack, sig));
  const auto info = verify_pack_signature(pack, sig, true, *dir_ / "en.db");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->lang, "en");
  EXPECT_EQ(verify_error(pack, sig, true, *dir_ / "fr.db"), "pack is for another language");
  EXPECT_EQ(verify_error(pack, sig, true, *dir_ / "en.sqlite"), "pack is for another language");
  EXPECT_EQ(verify_error(pack, sig, true, *dir_ / ".db"), "pack is for another language");
  // The signature matched, so the structural check decides: an English pack is no facts file.
  EXPECT_EQ(verify_error(pack, sig, false, *dir_ / "facts.db"), "wrong kind: knowledge");
}

TEST_F(Signatures, FactsFileHasNoLanguageTest) {
  const fs::path facts = *dir_ / "facts-x.db";
  testing::write_facts(facts);
  testing::sign_file(*key_, facts, path_with_suffix(facts, ".sig"));
  EXPECT_EQ(verify_error(facts, path_with_suffix(facts, ".sig"), false, *dir_ / "facts.db"), "ok");
}

TEST_F(Signatures, SignatureFileForms) {
  const auto pack = signed_pack("en-forms.db");
  const std::string text = testing::read_file(path_with_suffix(pack, ".sig"));
  const std::string b64 = encode64(text);
  std::string wrapped;
  for (std::size_t i = 0; i < b64.size(); i += 60) wrapped += b64.substr(i, 60) + "\n";
  const std::pair<const char*, std::string> forms[] = {
      {"text", text}, {"padded text", "\n\n   " + text + "\n  "}, {"base64", b64}, {"wrapped base64", wrapped}};
  for (const auto& [name, content] : forms) {
    const auto sig = *dir_ / "forms.sig";
    testing::write_file(sig, content);
    EXPECT_EQ(verify_error(pack, sig, true, *dir_ / "en.db"), "ok") << name;
  }
}

TEST_F(Signatures, Refusals) {
  const auto pack = signed_pack("en-refused.db");
  const auto sig = path_with_suffix(pack, ".sig");
  const auto dest = *dir_ / "en.db";

  const auto other_sig = *dir_ / "other.sig";
  testing::sign_file(*other_, pack, other_sig);
  EXPECT_EQ(verify_error(pack, other_sig, true, dest),
            "signature: The signature was created with a different key than the one provided");
  EXPECT_FALSE(testing::minisign_accepts(*key_, pack, other_sig));
  EXPECT_TRUE(testing::minisign_accepts(*other_, pack, other_sig));

  const auto legacy_sig = *dir_ / "legacy.sig";
  testing::sign_file(*key_, pack, legacy_sig, true);
  EXPECT_EQ(verify_error(pack, legacy_sig, true, dest), "signature: " + std::string(minisign::kLegacyIncremental));
  EXPECT_FALSE(testing::minisign_accepts(*key_, pack, legacy_sig));

  const auto flipped = *dir_ / "en-flipped.db";
  std::string bytes = testing::read_file(pack);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  testing::write_file(flipped, bytes);
  EXPECT_EQ(verify_error(flipped, sig, true, dest), "signature does not match: The signature verification failed");
  EXPECT_FALSE(testing::minisign_accepts(*key_, flipped, sig));

  // A changed trusted comment breaks the global signature.
  std::string text = testing::read_file(sig);
  const auto at = text.find("\ntrusted comment: ");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 18, "x");
  const auto comment_sig = *dir_ / "comment.sig";
  testing::write_file(comment_sig, text);
  EXPECT_EQ(verify_error(pack, comment_sig, true, dest), "signature does not match: The signature verification failed");
  // A whole-buffer check of the legacy form (the self-update's) still reads it.
  const auto key = minisign::read_public_key(testing::read_file(key_->public_file));
  const auto legacy = minisign::read_signature(testing::read_file(legacy_sig));
  ASSERT_TRUE(key && legacy);
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_TRUE(minisign::verify(*key, *legacy, testing::read_file(pack)));
  EXPECT_EQ(minisign::verify(*key, *legacy, "other bytes").error(), minisign::kVerificationFailed);
  EXPECT_FALSE(testing::minisign_accepts(*key_, pack, comment_sig));

  EXPECT_EQ(verify_error(pack, *dir_ / "absent.sig", true, dest), "signature file: No such file or directory");
  testing::write_file(*dir_ / "latin1.sig", "\xff\xfe");
  EXPECT_EQ(verify_error(pack, *dir_ / "latin1.sig", true, dest).rfind("signature file: ", 0), 0u);
  testing::write_file(*dir_ / "junk.sig", "QU*D");
  EXPECT_EQ(verify_error(pack, *dir_ / "junk.sig", true, dest), "base64: invalid character");
  testing::write_file(*dir_ / "binary.sig", encode64("\xff\xfe\xfd"));
  EXPECT_EQ(verify_error(pack, *dir_ / "binary.sig", true, dest), "signature: not text");
  testing::write_file(*dir_ / "short.sig", "untrusted comment: x\nRWQ=\n");
  EXPECT_EQ(verify_error(pack, *dir_ / "short.sig", true, dest), "signature: Invalid encoding in minisign data");
  EXPECT_EQ(verify_error(*dir_ / "absent.db", sig, true, dest), "open: No such file or directory");

  test_seam::use_knowledge_public_key("Q");
  EXPECT_EQ(verify_error(pack, sig, true, dest), "base64: truncated");
  test_seam::use_knowledge_public_key(encode64("\xff"));
  EXPECT_EQ(verify_error(pack, sig, true, dest), "public key: not text");
  test_seam::use_knowledge_public_key(encode64("untrusted comment: x\nAAAA\n"));
  EXPECT_EQ(verify_error(pack, sig, true, dest), "public key: Invalid encoding in minisign data");
}

TEST_F(Signatures, GoodSignatureOnABrokenPackFailsTheCheck) {
  const fs::path path = *dir_ / "en-broken.db";
  testing::write_pack(path, "en", {.meta = {{"schema", "2"}}});
  testing::sign_file(*key_, path, path_with_suffix(path, ".sig"));
  EXPECT_EQ(verify_error(path, path_with_suffix(path, ".sig"), true, *dir_ / "en.db"), "schema 2, this Vireth reads 1");
}

TEST(Base64Decode, Cases) {
  const std::pair<const char*, const char*> good[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QUI", "AB"}, {"QQ==", "A"}, {"QQ", "A"}, {"QU\nJD\r\n", "ABC"}, {"", ""}};
  for (const auto& [in, out] : good) {
    const auto r = base64_decode(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(*r, out) << in;
  }
  const std::pair<const char*, const char*> bad[] = {{"Q", "base64: truncated"},
                                                     {"QQ==QQ", "base64: data after padding"},
                                                     {"QQ= \n Q", "base64: data after padding"},
                                                     {"QU*D", "base64: invalid character"}};
  for (const auto& [in, error] : bad) EXPECT_EQ(base64_decode(in).error(), error) << in;
}

TEST(PathWithSuffix, AppendsToTheLastName) {
  EXPECT_EQ(path_with_suffix("/k/en.db", ".prev.sig"), std::filesystem::path("/k/en.db.prev.sig"));
}

}  // namespace
}  // namespace vireth::knowledge
