/*
 * Checks how the store reads truth values from text, saves and fetches named settings, and builds
 * its database connection string. The last two tests share the settings store: each saves a value
 * and reads it back.
 */
#include "store/settings.h"
#include "platform/programfolder.h"

#include <gtest/gtest.h>

TEST(Settings, BooleanReading) {
    struct Case {
        const char* text;
        int expected; // -1 cannot be read
    } cases[] = {{"True", 1},  {"true", 1}, {"TRUE", 1}, {"False", 0}, {"false", 0}, {"0", 0},
                 {"1", 1},     {"-1", 1},   {"2.5", 1},  {"", -1},     {"yes", -1},  {"0x", -1}};
    for (const Case& c : cases) {
        // ReadBoolean reports unreadable text as an empty optional, ToBoolean by throwing; "2.5"
        // must read as true, "yes" as neither.
        const auto v = store::ReadBoolean(c.text);
        if (c.expected < 0) {
            EXPECT_FALSE(v.has_value()) << c.text;
            EXPECT_THROW(store::ToBoolean(c.text), std::runtime_error) << c.text;
        } else {
            ASSERT_TRUE(v.has_value()) << c.text;
            EXPECT_EQ(*v, c.expected == 1) << c.text;
        }
    }
}

TEST(Settings, SectionAndKeyWithoutRegardToCase) {
    store::SaveSetting(QStringLiteral("SMTPHost"), QStringLiteral("127.0.0.1:2525"));
    EXPECT_EQ(store::GetSetting(QStringLiteral("smtphost")), "127.0.0.1:2525");
    EXPECT_EQ(store::GetSetting(QStringLiteral("NoSuchKey"), QStringLiteral("dflt")), "dflt");
}

TEST(Settings, ConnectionStringDefaultsToTheProgramFolder) {
    // The default has to be checked before the save below replaces it.
    EXPECT_EQ(store::ConnectionString(),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + platform::ProgramFolder() +
                  "/db.mdb;Persist Security Info=True");
    store::SaveSetting(QStringLiteral("ConnectionString"), QStringLiteral("Data Source=/x/y.db"));
    EXPECT_EQ(store::ConnectionString(), "Data Source=/x/y.db");
    // Replaces the override with the lookup result of a key no test here saves.
    store::SaveSetting(QStringLiteral("ConnectionString"), store::GetSetting("nothing"));
}
