/*
 * Checks where the Graph token is looked for, in what order, and how storing and deleting behave
 * with and without a keyring. Tests that need a keyring start and end with an empty one, while the
 * last test runs only when there is none, so a single run skips one group or the other. The
 * variable reaches the store through the switches, so each change to it is followed by useSwitches
 * before the next lookup.
 */
#include "engine/ig/token_store.h"

#include "engine/ig/graph_client.h"
#include "engine/model/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavo {
namespace {

// Runs inside scripts/with-keyring: a private, empty keyring that the test may fill and clear.
class TokenStoreRun : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "needs scripts/with-keyring";
        unsetenv("TAVO_IG_TOKEN");
        useSwitches(Switches::fromEnvironment());
        TokenStore::remove();
    }
    void TearDown() override {
        unsetenv("TAVO_IG_TOKEN");
        useSwitches(Switches::fromEnvironment());
        TokenStore::remove();
    }
};

TEST_F(TokenStoreRun, NothingStoredNothingFound) {
    EXPECT_EQ(TokenStore::token(), std::nullopt);
    EXPECT_EQ(TokenStore::source(), std::nullopt);
    EXPECT_EQ(IGTokenKeyring::get(), std::nullopt);
    EXPECT_FALSE(TokenStore::remove());
    try {
        // Without a token of its own the client asks the store, so with nothing stored it must
        // fail on creation, not at the first request.
        GraphClient client(std::nullopt, "v26.0");
        FAIL() << "created without a token";
    } catch (const IGError& e) {
        EXPECT_EQ(e.kind(), IGError::Case::noToken);
    }
}

TEST_F(TokenStoreRun, StoreReplaceAndDelete) {
    TokenStore::store("EAAG-first");
    TokenStore::store("EAAG-second");
    EXPECT_EQ(IGTokenKeyring::get(), "EAAG-second");
    EXPECT_EQ(TokenStore::token(), "EAAG-second");
    EXPECT_EQ(TokenStore::source(), "keyring");
    EXPECT_NO_THROW(GraphClient(std::nullopt, "v26.0"));
    EXPECT_TRUE(TokenStore::remove());
    EXPECT_FALSE(TokenStore::remove());  // one item only: nothing is left
    EXPECT_EQ(TokenStore::token(), std::nullopt);
}

TEST_F(TokenStoreRun, TheEnvironmentWinsUnlessEmpty) {
    TokenStore::store("EAAG-keyring");
    setenv("TAVO_IG_TOKEN", "EAAG-environment", 1);
    useSwitches(Switches::fromEnvironment());
    EXPECT_EQ(TokenStore::token(), "EAAG-environment");
    EXPECT_EQ(TokenStore::source(), "TAVO_IG_TOKEN");
    // Set but empty counts as not set, so the lookup falls through to the keyring instead of
    // returning an empty token.
    setenv("TAVO_IG_TOKEN", "", 1);
    useSwitches(Switches::fromEnvironment());
    EXPECT_EQ(TokenStore::token(), "EAAG-keyring");
    EXPECT_EQ(TokenStore::source(), "keyring");
    // Deleting leaves the variable alone; it still supplies a token.
    setenv("TAVO_IG_TOKEN", "EAAG-environment", 1);
    useSwitches(Switches::fromEnvironment());
    EXPECT_TRUE(TokenStore::remove());
    EXPECT_EQ(TokenStore::token(), "EAAG-environment");
    EXPECT_STREQ(std::getenv("TAVO_IG_TOKEN"), "EAAG-environment");
}

TEST(TokenStoreWithoutAKeyring, StoringIsRefusedAndNothingIsFound) {
    if (std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "runs without a keyring";
    unsetenv("TAVO_IG_TOKEN");
    useSwitches(Switches::fromEnvironment());
    EXPECT_EQ(TokenStore::token(), std::nullopt);
    EXPECT_FALSE(TokenStore::remove());
    try {
        TokenStore::store("EAAG-never-stored");
        FAIL() << "stored without a keyring";
    } catch (const IGError& e) {
        EXPECT_EQ(e.kind(), IGError::Case::refused);
        // rfind from position 0 can match only at the start, so this checks the prefix; the reason
        // follows inside the brackets.
        EXPECT_EQ(e.description().rfind("couldn't save to the keyring (", 0), 0u) << e.description();
        EXPECT_EQ(e.description().back(), ')');
        // The error text must not carry the token that could not be saved.
        EXPECT_EQ(e.description().find("EAAG-never-stored"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavo
