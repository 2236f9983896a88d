#include "platform/secrets/secret_store.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tavo {
namespace {

// Run by scripts/with-keyring, which sets TAVO_KEYRING_HOME; the keyring-less case runs without it.
bool inKeyringSession() { return std::getenv("TAVO_KEYRING_HOME") != nullptr; }

// Whether any file under the folder holds the text.
bool anyFileHolds(const std::filesystem::path& folder, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        if (test::readFile(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(SecretStore, StoresReadsReplacesAndRemoves) {
    if (!inKeyringSession()) GTEST_SKIP() << "needs scripts/with-keyring";
    const std::string account = "test-account";
    secrets::remove(account);
    EXPECT_EQ(secrets::read(account), std::nullopt);
    EXPECT_FALSE(secrets::remove(account));

    secrets::store(account, "Tavo test", "first-secret-1234");
    EXPECT_EQ(secrets::read(account), "first-secret-1234");
    secrets::store(account, "Tavo test", "second-secret-\u00e9\u00e8 with space");
    EXPECT_EQ(secrets::read(account), "second-secret-\u00e9\u00e8 with space");
    // Accounts are kept apart.
    EXPECT_EQ(secrets::read("another-account"), std::nullopt);

    // The keyring keeps its items encrypted: the secret is in no file of the home folder.
    EXPECT_FALSE(anyFileHolds(std::getenv("TAVO_KEYRING_HOME"), "second-secret"));

    EXPECT_TRUE(secrets::remove(account));
    EXPECT_FALSE(secrets::remove(account));
    EXPECT_EQ(secrets::read(account), std::nullopt);
}

TEST(SecretStore, WithoutAKeyringNothingIsReadAndStoringFails) {
    if (inKeyringSession()) GTEST_SKIP() << "runs without a keyring";
    EXPECT_EQ(secrets::read("test-account"), std::nullopt);
    EXPECT_FALSE(secrets::remove("test-account"));
    try {
        secrets::store("test-account", "Tavo test", "never-stored-secret");
        FAIL() << "stored without a keyring";
    } catch (const secrets::Error& e) {
        EXPECT_NE(std::string(e.what()), "");
        EXPECT_EQ(std::string(e.what()).find("never-stored-secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavo
