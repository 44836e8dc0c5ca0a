/*
 * Splits command lines into words and reads the program's switches from them. ReadSwitches takes
 * the list that GetCommandLine returns, including its empty element zero, so the switch tests run
 * both in a row.
 */
#include "store/commandline.h"

#include <gtest/gtest.h>

using store::GetCommandLine;
using store::ReadSwitches;

TEST(GetCommandLine, SplitsAtBlanksAndTabsWithEmptyElementZero) {
    EXPECT_EQ(GetCommandLine(QString()), QStringList{QString()});
    EXPECT_EQ(GetCommandLine(QStringLiteral("  \t ")), QStringList{QString()});
    EXPECT_EQ(GetCommandLine(QStringLiteral(" /a\t\t/b  c ")),
              (QStringList{QString(), "/a", "/b", "c"}));
}

// A quoted path with a blank falls into two words, and the quote marks stay part of them.
TEST(GetCommandLine, QuotesHaveNoMeaning) {
    EXPECT_EQ(GetCommandLine(QStringLiteral("\"/my path\" \"/front\"")),
              (QStringList{QString(), "\"/my", "path\"", "\"/front\""}));
}

TEST(GetCommandLine, StopsAtMaxArgs) {
    QStringList words;
    // The switch is word 22, past the default limit of 20, so it is dropped: 21 elements remain,
    // the empty one and a1 to a20.
    for (int i = 1; i <= 25; ++i)
        words << (i == 22 ? QStringLiteral("/background") : QStringLiteral("a%1").arg(i));
    const QStringList args = GetCommandLine(words.join(' '));
    ASSERT_EQ(args.size(), 21);
    EXPECT_EQ(args.last(), "a20");
    EXPECT_FALSE(ReadSwitches(args).background);
    EXPECT_EQ(GetCommandLine(QStringLiteral("a b c"), 2), (QStringList{QString(), "a", "b"}));
}

// Letter case does not matter, and the later of /background and /front wins. A switch in quotes is
// not recognised, as the quotes belong to the word.
TEST(ReadSwitches, CaseAndOrder) {
    struct Case {
        const char* line;
        bool background;
        bool sendConfig;
    } cases[] = {
        {"", false, false},
        {"/BACKGROUND", true, false},
        {"/Front", false, false},
        {"/background /front", false, false},
        {"/front /background", true, false},
        {"\"/background\"", false, false},
        {"-SendConfig extra", false, true},
        {"/other -x", false, false},
    };
    for (const Case& c : cases) {
        const auto s = ReadSwitches(GetCommandLine(QString::fromLatin1(c.line)));
        EXPECT_EQ(s.background, c.background) << c.line;
        EXPECT_EQ(s.sendConfig, c.sendConfig) << c.line;
    }
}
