// Stored passwords: Argon2id hash texts and their costs.

#include <gtest/gtest.h>

#include "app/access/password_hash.h"
#include "app/services/settings.h"

namespace quarvel::test {
namespace {

// Checks password hashing and its costs without a database: a hash must verify its own password
// and no other, and the costs read from the settings decide when a stored hash has to be made
// again. Minimum costs are used for hashing here.
TEST(PasswordHashTest, HashesAreSaltedAndVerify) {
    const HashCost cost = HashCost::Minimum();
    const QString password = QStringLiteral("Recepção#2026");
    const std::string a = HashPassword(password, cost);
    const std::string b = HashPassword(password, cost);
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_NE(a, b) << "two hashes of one password share their salt";
    EXPECT_EQ(a.find("Recep"), std::string::npos);
    // The text has to fit the password column, which the access tests create with 255 characters.
    EXPECT_LE(a.size(), 128u);
    EXPECT_TRUE(VerifyPasswordHash(a, password));
    EXPECT_TRUE(VerifyPasswordHash(b, password));
    // Near misses: one letter in another case, the last character missing, and no text at all.
    for (const QString& wrong : {QStringLiteral("recepção#2026"), QStringLiteral("Recepção#202"), QString()})
        EXPECT_FALSE(VerifyPasswordHash(a, wrong)) << wrong.toStdString();
    // Texts that are not hashes never verify.
    for (const std::string& stored : {std::string(), std::string("hJ2Y"), a.substr(0, 20), std::string("$argon2i$x")})
        EXPECT_FALSE(VerifyPasswordHash(stored, password)) << stored;
}

TEST(PasswordHashTest, CostsComeFromTheSettingsAndAskForRehash) {
    MemorySettings settings;
    const HashCost interactive = HashCost::Interactive();
    HashCost cost = HashCost::FromSettings(settings);
    // With nothing set, both costs fall back to the interactive ones.
    EXPECT_EQ(cost.OpsLimit, interactive.OpsLimit);
    EXPECT_EQ(cost.MemLimit, interactive.MemLimit);
    settings.WriteString("Security", "HashOpsLimit", "0");
    settings.WriteString("Security", "HashMemLimit", "1");
    cost = HashCost::FromSettings(settings);
    EXPECT_EQ(cost.OpsLimit, HashCost::Minimum().OpsLimit) << "below the minimum counts as the minimum";
    EXPECT_EQ(cost.MemLimit, HashCost::Minimum().MemLimit);
    // Text that is not a number falls back to the interactive cost, unlike a number that is too
    // low, which is raised to the minimum.
    settings.WriteString("Security", "HashOpsLimit", "many");
    EXPECT_EQ(HashCost::FromSettings(settings).OpsLimit, interactive.OpsLimit);

    const std::string stored = HashPassword("segredo1", HashCost::Minimum());
    EXPECT_FALSE(NeedsRehash(stored, HashCost::Minimum()));
    EXPECT_TRUE(NeedsRehash(stored, HashCost{HashCost::Minimum().OpsLimit + 1, HashCost::Minimum().MemLimit}));
}

}  // namespace
}  // namespace quarvel::test
