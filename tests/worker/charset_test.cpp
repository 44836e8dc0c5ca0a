/*
 * Checks the table of mail character sets, which is empty of a mail charset until InitCharset
 * fills it and is then read by row number as a display name and a code. One test samples rows and
 * the edges of the range; the other compares the whole table after a repeated fill.
 */
#include "worker/charset.h"

#include <gtest/gtest.h>

using worker::CharsetTable;

TEST(CharsetTable, FillsTheRowsMailUses) {
    CharsetTable t;
    EXPECT_TRUE(t.MailCharset().isEmpty());
    t.InitCharset();
    EXPECT_EQ(t.Name(26), "Western European(ISO)");
    EXPECT_EQ(t.Code(26), "iso-8859-1");
    // The mail charset after filling equals the code of row 26.
    EXPECT_EQ(t.MailCharset(), "iso-8859-1");
    EXPECT_EQ(t.Name(27), "Western European(Windows)");
    EXPECT_EQ(t.Code(27), "Windows-1252");
    EXPECT_EQ(t.Name(0), "Arabic(Windows)");
    EXPECT_EQ(t.Code(5), "GB18030");
    // Rows run from 0 to 27, so 28 and -1 are the nearest numbers outside; both give an empty
    // code.
    EXPECT_TRUE(t.Code(28).isEmpty());
    EXPECT_TRUE(t.Code(-1).isEmpty());
}

TEST(CharsetTable, FillingTwiceLeavesTheSameTwentyEightRowsInNameOrder) {
    // Position is the row number, and the comparison is exact, letter case included.
    const std::pair<const char*, const char*> rows[CharsetTable::kRows] = {
        {"Arabic(Windows)", "windows-1256"},
        {"Baltic(ISO)", "iso-8859-4"},
        {"Baltic(Windows)", "windows-1257"},
        {"Central Euporean(ISO)", "iso-8859-2"},
        {"Central Euporean(Windows)", "windows-1250"},
        {"Chinese Simplified(GB18030)", "GB18030"},
        {"Chinese Simplified(GB2312)", "gb2312"},
        {"Chinese Simplified(HZ)", "hz-gb-2312"},
        {"Chinese Traditional(Big5)", "big5"},
        {"Cyrillic(ISO)", "iso-8859-5"},
        {"Cyrillic(KOI8-R)", "koi8-r"},
        {"Cyrillic(KOI8-U)", "koi8-u"},
        {"Cyrillic(Windows)", "windows-1251"},
        {"Greek(ISO)", "iso-8859-7"},
        {"Greek(Windows)", "windows-1253"},
        {"Hebrew(Windows)", "windows-1255"},
        {"Japanese(JIS)", "iso-2022-jp"},
        {"Korean", "ks_c_5601-1987"},
        {"Korean(EUC)", "euc-kr"},
        {"Latin 9(ISO)", "iso-8859-15"},
        {"Thai(Windows)", "windows-874"},
        {"Turkish(ISO)", "iso-8859-9"},
        {"Turkish(Windows)", "windows-1254"},
        {"Unicode(UTF-7)", "utf-7"},
        {"Unicode(UTF-8)", "utf-8"},
        {"Vietnames(Windows)", "windows-1258"},
        {"Western European(ISO)", "iso-8859-1"},
        {"Western European(Windows)", "Windows-1252"},
    };
    CharsetTable t;
    t.InitCharset();
    t.InitCharset();
    for (int i = 0; i < CharsetTable::kRows; ++i) {
        EXPECT_EQ(t.Name(i), rows[i].first) << i;
        EXPECT_EQ(t.Code(i), rows[i].second) << i;
        // Row 0 has nothing before it. Strictly less also rules out duplicate names; "Korean" at
        // 17 sorts before "Korean(EUC)" at 18 because it is a prefix of it.
        if (i > 0) {
            EXPECT_LT(t.Name(i - 1), t.Name(i)) << i;
        }
    }
}
