/*
 * Fills a fixed table of mail charsets and hands out its texts by row number. InitCharset has to
 * run first, since the rows start out as empty strings. Name and Code check the row themselves, so
 * a caller may pass a number from outside the table.
 */
#include "charset.h"

namespace worker {

void CharsetTable::InitCharset() {
    // The order matters: kMailRow picks its charset by position, counted from 0, so row 26 must
    // stay the iso-8859-1 entry. A row inserted above it needs both kMailRow and kRows raised.
    static const char* const kTable[kRows][2] = {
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
    for (int i = 0; i < kRows; ++i) {
        rows_[i].name = QString::fromLatin1(kTable[i][0]);
        rows_[i].code = QString::fromLatin1(kTable[i][1]);
    }
}

QString CharsetTable::Name(int row) const {
    return row >= 0 && row < kRows ? rows_[row].name : QString();
}

QString CharsetTable::Code(int row) const {
    return row >= 0 && row < kRows ? rows_[row].code : QString();
}

} // namespace worker
