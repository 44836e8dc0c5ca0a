// Qt's values in failure messages read as text. This file includes no printer itself: it sees
// them as every test source does.
#include <QStringList>
#include <QVariant>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using testing::PrintToString;

// Each value is printed while the table is built, so a row holds two finished strings and the loop
// only compares them. The rows keep apart what could look alike: a null QString from an empty one,
// an int from a qlonglong, and a variant that holds a list from the list itself.
TEST(QtPrinters, StringsAndVariantsPrintAsText) {
    const struct {
        std::string printed;
        std::string expected;
    } cases[] = {
        {PrintToString(QString("big sale")), "\"big sale\""},
        {PrintToString(QString()), "null QString"},
        {PrintToString(QString("")), "\"\""},
        {PrintToString(QString("Grüße \"quoted\"\t\\\n")), "\"Grüße \\\"quoted\\\"\\t\\\\\\n\""},
        {PrintToString(QChar(' ')), "' ' (U+0020)"},
        {PrintToString(QByteArray("a\0b", 3)), "\"a\\x00b\""},
        {PrintToString(QStringList{"a", "b"}), "{ \"a\", \"b\" }"},
        {PrintToString(QVariant()), "QVariant()"},
        {PrintToString(QVariant("F")), "QVariant(QString, \"F\")"},
        {PrintToString(QVariant(3)), "QVariant(int, 3)"},
        {PrintToString(QVariant(qint64(3))), "QVariant(qlonglong, 3)"},
        {PrintToString(QVariant(true)), "QVariant(bool, true)"},
        {PrintToString(QVariant(QMetaType::fromType<QString>())), "QVariant(QString, null)"},
        {PrintToString(QVariantList{1, "F"}), "{ QVariant(int, 1), QVariant(QString, \"F\") }"},
        {PrintToString(QVariant(QVariantList{1, "F"})),
         "QVariant(QVariantList, { QVariant(int, 1), QVariant(QString, \"F\") })"},
        {PrintToString(QVariantMap{{"VLactive", 3}}), "{ \"VLactive\": QVariant(int, 3) }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

// EXPECT_NONFATAL_FAILURE passes when the statement inside it fails once, without ending the test,
// and the given text occurs in the failure message. The inner comparisons therefore have to be
// unequal.
TEST(QtPrinters, AFailedComparisonShowsBothSidesAsText) {
    // The quote right before the word matters: the right side prints as "not found", so the text
    // searched for can come from the left side alone.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QString("found"), QString("not found")),
                            "Which is: \"found\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QVariant(3), QVariant("F")),
                            "Which is: QVariant(QString, \"F\")");
    // A C string beside them shows its text, not its address.
    const char* status = "F";
    // An empty variant differs from "F", which gives the failure whose text is looked at.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QVariant(), status), "Which is: \"F\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QString("NF"), status), "Which is: \"F\"");
}

} // namespace
