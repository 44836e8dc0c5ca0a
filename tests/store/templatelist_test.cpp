/*
 * Checks the listing of email templates and the lookups on its result. A listing function returns
 * the display names and writes each one's file name into the same position of a TemplateFileArray,
 * so most checks are about the two staying in step. The fixture tests write files into a temporary
 * program folder and list them through the editor's or the wizard's function. The lookup tests
 * work on values filled in by hand, and the last test lists the built program folder. That folder
 * is a process-wide setting, so whoever changes it must put it back.
 */
#include "store/templatelist.h"

#include "platform/programfolder.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace dialogs;
using testing_support::TempFolder;

namespace {

// A program folder of its own for each test, with a templates folder unless told otherwise.
class TemplateListTest : public ::testing::Test {
protected:
    // The old folder is saved first because TearDown runs even when the assertion here fails; the
    // test body is then skipped.
    void SetUp() override {
        saved_ = platform::ProgramFolder();
        platform::SetProgramFolder(folder_.path());
        ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("templates")));
    }
    void TearDown() override { platform::SetProgramFolder(saved_); }

    // The file is closed when f goes out of scope, so its text is on disk before a listing reads
    // it. A failed ASSERT leaves only this helper, and the calling test goes on.
    void Write(const QString& name, const QByteArray& text) {
        QFile f(TemplateFolder() + u'/' + name);
        // Opened without the Text flag, so line ends such as the \r\n in windows.htm are written
        // exactly as given.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The listing as display name -> file name pairs (the folder's order is the file system's).
    static QMultiMap<QString, QString> Pairs(const QStringList& entries,
                                             const TemplateFileArray& files) {
        // A multimap keeps both "Twin" entries, which a plain map would merge into one.
        QMultiMap<QString, QString> pairs;
        // Only the slots that belong to an entry are read; those after them may hold anything.
        for (int i = 0; i < entries.size(); ++i)
            pairs.insert(entries.at(i), files[static_cast<size_t>(i)]);
        return pairs;
    }

    TempFolder folder_;
    QString saved_;
};

TEST_F(TemplateListTest, ListingRuleOverAFolderOfEdgeCases) {
    // A file can be left out in two ways: silently, or with a message when fails is set. Only
    // unclosed.htm and txt do the latter, so two messages are expected. Weekly.txt and Weekly.TXT
    // need a file system that tells case apart, or the second would overwrite the first.
    struct Case {
        const char* file;
        QByteArray text;
        const char* shown; // nullptr: not listed
        bool fails;
    } cases[] = {
        {"Weekly.txt", "any text", "Weekly", false},
        {"Weekly.TXT", "any text", nullptr, false},
        {"page.html", "<title>Page</title>", nullptr, false},
        {"notes", "<title>Notes</title>", nullptr, false},
        {"1234.tmp", "body of a send", nullptr, false},
        {"etmp.tmp", "", nullptr, false},
        {"status.htm", "<html>\n<TITLE>Status page</TITLE>\n<title>Later</title>\n", "Status page",
         false},
        {"case.htm", "<TiTlE>Keeps Its Case</TITLE> and more", "Keeps Its Case", false},
        {"windows.htm", "<html>\r\n<title>Windows lines</title>\r\n", "Windows lines", false},
        {"indented.htm", "  <title>Indented</title>\n", nullptr, false},
        {"other-tag.htm", "<head><title>After a tag</title></head>\n", nullptr, false},
        {"empty-title.htm", "<title></title>\n<title>Second</title>\n", nullptr, false},
        {"no-title.htm", "<html><body>Hi</body></html>\n", nullptr, false},
        {"unclosed.htm", "<title>Unclosed\n</title>\n", nullptr, true},
        {"txt", "name too short to cut", nullptr, true},
        {"Ümlaut.txt", "x", "Ümlaut", false},
        {"twin-a.htm", "<title>Twin</title>", "Twin", false},
        {"twin-b.htm", "<title>Twin</title>", "Twin", false},
    };
    QMultiMap<QString, QString> expected;
    int expectedFailures = 0;
    for (const Case& c : cases) {
        Write(QString::fromUtf8(c.file), c.text);
        if (c.shown)
            expected.insert(QString::fromUtf8(c.shown), QString::fromUtf8(c.file));
        expectedFailures += c.fails ? 1 : 0;
    }
    // A directory with a matching ending must not be listed. It is not in cases either, so the log
    // count below also shows that it is not logged.
    ASSERT_TRUE(QDir(TemplateFolder()).mkdir(QStringLiteral("folder.txt")));

    TemplateFileArray files;
    QStringList log;
    QStringList messages;
    int events = 0;
    // The callbacks receive the log lines, the error messages and a bare signal without arguments.
    const QStringList entries = LoadEditorTemplates(
        files, [&](const QString& line) { log << line; }, [&](const QString& m) { messages << m; },
        [&] { ++events; });

    EXPECT_EQ(Pairs(entries, files), expected);
    EXPECT_EQ(messages.size(), expectedFailures);
    for (const QString& m : messages)
        EXPECT_EQ(m, QStringLiteral("An email template found in ") + folder_.path() +
                         QStringLiteral("/templates does not appear to be valid.\r\n\r\n"));
    // Start, every file (also the skipped ones), end.
    ASSERT_EQ(log.size(), static_cast<int>(std::size(cases)) + 2);
    // The log line begins with a space and ends the folder with a slash; the message above has no
    // slash there.
    EXPECT_EQ(log.first(), QStringLiteral(" Loading Email Templates from ") + folder_.path() +
                               QStringLiteral("/templates/"));
    EXPECT_EQ(log.last(), QStringLiteral("Template Load Complete"));
    // This file is not in the listing, yet its name must be logged.
    EXPECT_TRUE(log.contains(QStringLiteral("1234.tmp")));
    // How often the signal comes is left open; it only has to come at least once.
    EXPECT_GT(events, 0);

    // The wizard lists the same, silently, and names the error in its message.
    TemplateFileArray wizardFiles;
    QStringList wizardMessages;
    const QStringList wizardEntries =
        LoadWizardTemplates(wizardFiles, [&](const QString& m) { wizardMessages << m; });
    EXPECT_EQ(Pairs(wizardEntries, wizardFiles), expected);
    EXPECT_EQ(wizardMessages.size(), expectedFailures);
    // Both failing files, the unclosed title and the name that is too short, give this same text.
    for (const QString& m : wizardMessages)
        EXPECT_EQ(m, QStringLiteral("5 Invalid procedure call or argument"));
}

// An empty folder is a normal result without messages. A missing one also gives an empty list, but
// with exactly one message, worded differently by the editor's and the wizard's listing.
TEST_F(TemplateListTest, EmptyAndMissingFolders) {
    TemplateFileArray files;
    QStringList log, messages;
    auto logTo = [&](const QString& l) { log << l; };
    auto show = [&](const QString& m) { messages << m; };
    EXPECT_TRUE(LoadEditorTemplates(files, logTo, show, {}).isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    ASSERT_TRUE(QDir(TemplateFolder()).removeRecursively());
    // Cleared so that the last line checked below comes from the second run.
    log.clear();
    EXPECT_TRUE(LoadEditorTemplates(files, logTo, show, {}).isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("An email template found in ")));
    // The closing line is logged even though the folder could not be read.
    EXPECT_EQ(log.last(), QStringLiteral("Template Load Complete"));

    messages.clear();
    EXPECT_TRUE(LoadWizardTemplates(files, show).isEmpty());
    EXPECT_EQ(messages, QStringList({QStringLiteral("76 Path not found")}));
}

// 101 slots: a template that finds none is not listed, so every entry can be stored.
TEST_F(TemplateListTest, AtMost101EntriesEachWithItsFileName) {
    // Makes t000.txt to t104.txt, four files more than there are slots.
    for (int i = 0; i < 105; ++i)
        Write(QStringLiteral("t%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    TemplateFileArray files;
    const QStringList entries = LoadWizardTemplates(files, {});
    // An assertion rather than an expectation, because the loop below indexes files with positions
    // up to this size.
    ASSERT_EQ(entries.size(), kTemplateSlots);
    // Which 101 of the files are taken is left open. Only the pairing counts: entry "t007" must
    // have "t007.txt" in its slot.
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(files[static_cast<size_t>(i)], entries.at(i) + QStringLiteral(".txt"));
}

TEST_F(TemplateListTest, ANewListingOverwritesFromSlotZeroAndLeavesTheRest) {
    TemplateFileArray files;
    // Every slot gets a known old name, so it shows afterwards which ones the listing wrote.
    files.fill(QStringLiteral("old.txt"));
    Write(QStringLiteral("new.txt"), "x");
    ASSERT_EQ(LoadWizardTemplates(files, {}).size(), 1);
    EXPECT_EQ(files[0], QStringLiteral("new.txt"));
    // Old names stay behind the new ones, so callers must go by the number of entries and not by
    // which slots are filled.
    EXPECT_EQ(files[1], QStringLiteral("old.txt"));
}

// With the title at positions 0 and 2 the answer is 2. A title followed by a space does not match,
// and without a match, or without entries, the answer is -1.
TEST(TemplateDefault, SelectsTheLastEntryWithTheDefaultTitle) {
    const QString d = QString::fromLatin1(kDefaultTemplateTitle);
    struct Case {
        QStringList entries;
        int selected;
    } cases[] = {
        {{}, -1},
        {{d, QStringLiteral("Weekly")}, 0},
        {{QStringLiteral("Weekly"), d}, 1},
        {{d, QStringLiteral("x"), d}, 2},
        {{QStringLiteral("default html email template"), d + u' '}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultTemplateIndex(c.entries), c.selected) << c.entries.join('|').toStdString();
}

// The fallback "?" tells a missing value from an empty one. Slot 100 is the last and still
// unfilled, so it gives an empty string, while -1 and 101 lie outside the array and give no value.
TEST(TemplateLookups, PositionsAndFileNames) {
    TemplateFileArray files;
    files[0] = QStringLiteral("Weekly.txt");
    files[1] = QStringLiteral("status.htm");
    files[2] = QStringLiteral("Weekly.txt");

    EXPECT_EQ(GetFname(files, 1).value_or("?"), QStringLiteral("status.htm"));
    EXPECT_EQ(GetFname(files, 100).value_or("?"), QString());
    EXPECT_FALSE(GetFname(files, -1).has_value());
    EXPECT_FALSE(GetFname(files, 101).has_value());

    EXPECT_EQ(GetTemplateFname(files, 1, true).value_or("?"), QStringLiteral("status.htm"));
    // With false the index is not looked at: even -1 and 101 give "0" instead of no value.
    for (int index : {-1, 0, 1, 101})
        EXPECT_EQ(GetTemplateFname(files, index, false).value_or("?"), QStringLiteral("0"));
    EXPECT_FALSE(GetTemplateFname(files, -1, true).has_value());

    // The name is in slots 0 and 2, and the later one wins.
    EXPECT_EQ(TemplatePositionOf(files, QStringLiteral("Weekly.txt")), 2);
    EXPECT_EQ(TemplatePositionOf(files, QStringLiteral("weekly.txt")), -1);
    // Slots 3 to 100 are empty, but an empty name must not be found in them.
    EXPECT_EQ(TemplatePositionOf(files, QString()), -1);
    // "0" is what GetTemplateFname gives for false; no slot holds it here, so it leads to no
    // position.
    EXPECT_EQ(TemplatePositionOf(files, QStringLiteral("0")), -1);
}

// The templates the build puts into the program folder.
TEST(ShippedTemplates, ListWithTheDefaultEntry) {
    const QString saved = platform::ProgramFolder();
    platform::SetProgramFolder(QStringLiteral(VANTOREL_BUILT_PROGRAM_FOLDER));
    TemplateFileArray files;
    QStringList messages;
    const QStringList entries =
        LoadWizardTemplates(files, [&](const QString& m) { messages << m; });
    // Put back before the first check, because a failed ASSERT returns at once and would leave
    // later tests with this folder.
    platform::SetProgramFolder(saved);

    EXPECT_TRUE(messages.isEmpty());
    const int selected = DefaultTemplateIndex(entries);
    // The position is used as an index next, so -1 has to end the test here.
    ASSERT_GE(selected, 0) << entries.join('|').toStdString();
    EXPECT_EQ(files[static_cast<size_t>(selected)], QStringLiteral("Default.htm"));
    const int text = static_cast<int>(entries.indexOf(QStringLiteral("Plain text email template")));
    ASSERT_GE(text, 0);
    EXPECT_EQ(files[static_cast<size_t>(text)], QStringLiteral("Plain text email template.txt"));
}

} // namespace
