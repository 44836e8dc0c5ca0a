#include "worker/charset.h"

#include <QThread>
#include <gtest/gtest.h>

using worker::CharsetTable;

TEST(CharsetTable, FillsTheRowsMailUses) {
    CharsetTable t;
    EXPECT_TRUE(t.MailCharset().isEmpty());
    t.InitCharset();
    EXPECT_EQ(t.Name(26), "Western European(ISO)");
    EXPECT_EQ(t.Code(26), "iso-8859-1");
    EXPECT_EQ(t.MailCharset(), "iso-8859-1");
    EXPECT_EQ(t.Name(27), "Western European(Windows)");
    EXPECT_EQ(t.Code(27), "Windows-1252");
    EXPECT_EQ(t.Name(0), "Arabic(Windows)");
    EXPECT_EQ(t.Code(5), "GB18030");
    EXPECT_TRUE(t.Code(28).isEmpty());
    EXPECT_TRUE(t.Code(-1).isEmpty());
}

TEST(CharsetTable, RowsAreSortedByNameAndFillingTwiceChangesNothing) {
    CharsetTable t;
    t.InitCharset();
    for (int i = 1; i < CharsetTable::kRows; ++i)
        EXPECT_LT(t.Name(i - 1), t.Name(i)) << i;
    CharsetTable again = t;
    again.InitCharset();
    for (int i = 0; i < CharsetTable::kRows; ++i) {
        EXPECT_EQ(again.Name(i), t.Name(i));
        EXPECT_EQ(again.Code(i), t.Code(i));
    }
}

TEST(CharsetTable, EachThreadFillsItsOwn) {
    CharsetTable main;
    main.InitCharset();
    QString other;
    std::unique_ptr<QThread> t(QThread::create([&] {
        CharsetTable mine;
        mine.InitCharset();
        other = mine.MailCharset();
    }));
    t->start();
    ASSERT_TRUE(t->wait(5000));
    EXPECT_EQ(other, "iso-8859-1");
    EXPECT_EQ(main.MailCharset(), "iso-8859-1");
}
