#include "engine/ig/graph_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavo {
namespace {

// Runs inside scripts/with-keyring: a private, empty keyring that the test may fill and clear.
class TokenStore : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "needs scripts/with-keyring";
        unsetenv("TAVO_IG_TOKEN");
        Instagram::deleteToken();
    }
    void TearDown() override {
        unsetenv("TAVO_IG_TOKEN");
        Instagram::deleteToken();
    }
};

TEST_F(TokenStore, NothingStoredNothingFound) {
    EXPECT_EQ(Instagram::storedToken(), std::nullopt);
    EXPECT_EQ(Instagram::tokenSource(), std::nullopt);
    EXPECT_EQ(IGKeychain::get(), std::nullopt);
    EXPECT_FALSE(Instagram::deleteToken());
    try {
        Instagram client(std::nullopt, "v26.0");
        FAIL() << "created without a token";
    } catch (const IGError& e) {
        EXPECT_EQ(e.kind(), IGError::Case::noToken);
    }
}

TEST_F(TokenStore, StoreReplaceAndDelete) {
    Instagram::storeToken("EAAG-first");
    Instagram::storeToken("EAAG-second");
    EXPECT_EQ(IGKeychain::get(), "EAAG-second");
    EXPECT_EQ(Instagram::storedToken(), "EAAG-second");
    EXPECT_EQ(Instagram::tokenSource(), "keyring");
    EXPECT_NO_THROW(Instagram(std::nullopt, "v26.0"));
    EXPECT_TRUE(Instagram::deleteToken());
    EXPECT_FALSE(Instagram::deleteToken());  // one item only: nothing is left
    EXPECT_EQ(Instagram::storedToken(), std::nullopt);
}

TEST_F(TokenStore, TheEnvironmentWinsUnlessEmpty) {
    Instagram::storeToken("EAAG-keyring");
    setenv("TAVO_IG_TOKEN", "EAAG-environment", 1);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-environment");
    EXPECT_EQ(Instagram::tokenSource(), "TAVO_IG_TOKEN");
    setenv("TAVO_IG_TOKEN", "", 1);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-keyring");
    EXPECT_EQ(Instagram::tokenSource(), "keyring");
    // Deleting leaves the variable alone; it still supplies a token.
    setenv("TAVO_IG_TOKEN", "EAAG-environment", 1);
    EXPECT_TRUE(Instagram::deleteToken());
    EXPECT_EQ(Instagram::storedToken(), "EAAG-environment");
    EXPECT_STREQ(std::getenv("TAVO_IG_TOKEN"), "EAAG-environment");
}

TEST(TokenStoreWithoutAKeyring, StoringIsRefusedAndNothingIsFound) {
    if (std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "runs without a keyring";
    unsetenv("TAVO_IG_TOKEN");
    EXPECT_EQ(Instagram::storedToken(), std::nullopt);
    EXPECT_FALSE(Instagram::deleteToken());
    try {
        Instagram::storeToken("EAAG-never-stored");
        FAIL() << "stored without a keyring";
    } catch (const IGError& e) {
        EXPECT_EQ(e.kind(), IGError::Case::refused);
        EXPECT_EQ(e.description().rfind("couldn't save to the keyring (", 0), 0u) << e.description();
        EXPECT_EQ(e.description().back(), ')');
        EXPECT_EQ(e.description().find("EAAG-never-stored"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavo
