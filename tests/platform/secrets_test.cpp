/*
 * Tests ProtectData and UnprotectData, whose key file is found through QVM_HOME, pointed at a
 * fresh temp directory in SetUp. Any bytes round-trip, and each call gets a fresh nonce. The key
 * file is 32 bytes and readable by its owner only, and UnprotectData rejects a blob with any
 * changed byte or one made under another home's key. Loosening the key file's mode makes
 * ProtectData throw.
 */
#include "platform/secrets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "platform/env.h"
#include "support/test_env.h"

using namespace platform;

namespace {

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
  }
};

TEST_F(SecretsTest, RoundTripsAnyBytesAndKeepsTheKeyPrivate) {
  // Covers empty input, a zero byte and 0xFF kept by the explicit length 8, and a 100000-byte
  // input.
  for (const std::string& plain : {std::string(), std::string("ftp password"), std::string("\0\x01\xff zero", 8),
                                   std::string(100000, 'x')}) {
    const std::string blob = ProtectData(plain);
    // Only the "ftp password" case makes this check meaningful; the plain text must not appear in
    // the blob.
    EXPECT_EQ(blob.find("ftp password"), std::string::npos);
    EXPECT_EQ(UnprotectData(blob), plain);
  }
  EXPECT_NE(ProtectData("same"), ProtectData("same"));  // a fresh nonce each time
  struct stat st{};
  ASSERT_EQ(stat((DataDir() + "/protect.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(SecretsTest, AnyChangedByteIsDetected) {
  const std::string blob = ProtectData("account password");
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::string changed = blob;
    // Flipping the lowest bit of every byte in turn, the nonce included, must make every check
    // fail.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(UnprotectData(changed).has_value()) << "byte " << i;
  }
  EXPECT_FALSE(UnprotectData(blob.substr(0, blob.size() - 1)).has_value());
  EXPECT_FALSE(UnprotectData(blob + "x").has_value());
  EXPECT_FALSE(UnprotectData("").has_value());
  EXPECT_FALSE(UnprotectData("plain scrambled text").has_value());
}

TEST_F(SecretsTest, ABlobFromAnotherKeyFails) {
  const std::string blob = ProtectData("secret");
  // A new home gets a new key, so the old blob fails while a fresh one round-trips.
  setenv("QVM_HOME", qvtest::MakeTempDir("other-user").c_str(), 1);
  EXPECT_FALSE(UnprotectData(blob).has_value());
  EXPECT_EQ(UnprotectData(ProtectData("secret")), "secret");
}

TEST_F(SecretsTest, AKeyFileOthersCanReadIsRefused) {
  ProtectData("x");
  // 0644 lets group and others read the key, and the next use refuses it by throwing.
  chmod((DataDir() + "/protect.key").c_str(), 0644);
  EXPECT_THROW(ProtectData("x"), std::runtime_error);
}

}  // namespace
