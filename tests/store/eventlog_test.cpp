/*
 * Checks the event log, from the text of single lines to the file on disk, and the list of recent
 * lines kept for a log box. The file tests share a fixture that points the program folder at a
 * fresh temporary folder, so the log path, which follows that folder, differs for each test. They
 * write through StartLog and AppendLogRecord and compare the raw bytes of the file. The log box
 * tests need no file, since that function takes the old text and returns the new one.
 */
#include "store/eventlog.h"
#include "platform/programfolder.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class EventLog : public ::testing::Test {
protected:
    // The program folder is a setting of the whole process, so it is set again before each test,
    // also after one that pointed it elsewhere.
    void SetUp() override { platform::SetProgramFolder(folder.path()); }
    // A missing file reads as empty, so this alone cannot tell it from an empty one.
    QByteArray Contents() {
        QFile f(store::LogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QByteArray& bytes) {
        QFile f(store::LogFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    testing_support::TempFolder folder;
    // The one-digit hour shows the two time forms apart: 9:05:03 AM in the header and 09:05:03 in
    // event lines.
    const QDateTime today{QDate(2026, 12, 17), QTime(9, 5, 3)};
    const QByteArray header = "12/17/2026 9:05:03 AM\r\nLogging Events -- Startup\r\n";
};

} // namespace

TEST_F(EventLog, PathIsTheProgramFolder) {
    EXPECT_EQ(store::LogFilePath(), folder.file("Vantorel.log"));
}

// The first line decides: if it holds today's date, the header is added after the old text,
// otherwise the old text is dropped. A date further down does not count, as the case with an empty
// first line shows, and a log dated tomorrow goes as well.
TEST_F(EventLog, DayStartKeepsOnlyALogOfToday) {
    struct Case {
        const char* name;
        QByteArray before;
        bool kept;
    } cases[] = {
        {"no file", QByteArray(), false},
        {"empty file", "", false},
        {"today", "12/17/2026 6:00:00 AM\r\nLogging Events -- Startup\r\n", true},
        {"yesterday", "12/16/2026 11:59:59 PM\r\nLogging Events -- Startup\r\n", false},
        {"tomorrow", "12/18/2026 0:00:01 AM\r\n", false},
        {"event line first", "\"09:00:00 Exit.\"\r\n", false},
        {"empty first line", "\r\n12/17/2026 6:00:00 AM\r\n", false},
    };
    for (const Case& c : cases) {
        QFile::remove(store::LogFilePath());
        // A null array means that no file is made, while "" is empty but not null and makes an
        // empty file.
        if (!c.before.isNull())
            Write(c.before);
        store::StartLog(today);
        EXPECT_EQ(Contents(), (c.kept ? c.before : QByteArray()) + header) << c.name;
    }
}

TEST_F(EventLog, LineForms) {
    // Event text loses its leading blanks; worker text below keeps blanks on both sides.
    EXPECT_EQ(store::EventLineText(today, QStringLiteral("   Exit.")), "09:05:03 Exit.");
    EXPECT_EQ(store::EventLineText(QDateTime(QDate(2026, 1, 2), QTime(21, 5, 9)), "a \"q\""),
              "21:05:09 a \"q\"");
    EXPECT_EQ(store::WorkerLineText(today, "4711", "  7 running "),
              "12/17/2026 9:05:03 AM Trd: 4711   7 running ");
    // The record is wrapped in quotes and ended with CR LF, but quotes inside it are not doubled,
    // so they cannot be used to find the end of a record.
    store::AppendLogRecord(QStringLiteral("21:05:09 Exit. \"quoted\""));
    EXPECT_EQ(Contents(), "\"21:05:09 Exit. \"quoted\"\"\r\n");
}

// Text from outside (a keyword, an address, a server's reply) may hold line breaks and other
// control characters: each call stays one record, and what they were stays readable.
TEST_F(EventLog, ControlCharactersInTheTextAreShownAsEscapes) {
    struct Case {
        const char* name;
        QString text;
        QByteArray written;
    } cases[] = {
        {"forged record", QStringLiteral("keyword\r\n\"12/17/2026 9:00:00 AM Trd: 1 Exit."),
         "keyword\\r\\n\"12/17/2026 9:00:00 AM Trd: 1 Exit."},
        {"lone line feed", QStringLiteral("a\nb"), "a\\nb"},
        {"lone carriage return", QStringLiteral("a\rb"), "a\\rb"},
        {"tab", QStringLiteral("a\tb"), "a\\tb"},
        {"nul", QString(QStringLiteral("a%1b")).arg(QChar(0)), "a\\x00b"},
        {"terminal escape", QStringLiteral("\x1b[2Jx"), "\\x1b[2Jx"},
        {"delete", QStringLiteral("a\x7f"), "a\\x7f"},
        {"next line", QString(QStringLiteral("a%1b")).arg(QChar(0x85)), "a\\x85b"},
        {"line separator", QString(QStringLiteral("a%1b")).arg(QChar(0x2028)), "a\\u2028b"},
        {"paragraph separator", QString(QStringLiteral("a%1b")).arg(QChar(0x2029)), "a\\u2029b"},
        {"plain text unchanged", QStringLiteral("C:\\dir \"q\" \u00e9"), "C:\\dir \"q\" \xc3\xa9"},
    };
    for (const Case& c : cases) {
        QFile::remove(store::LogFilePath());
        store::AppendLogRecord(c.text);
        EXPECT_EQ(Contents(), '"' + c.written + "\"\r\n") << c.name;
    }
}

TEST_F(EventLog, FileIsReadableOnlyByTheUser) {
    // With this mask a newly made file would normally be readable by everybody (0644), so 0600
    // shows that the log code narrows the rights itself. The mask belongs to the whole process and
    // is put back at the end.
    const mode_t oldMask = ::umask(022);
    const auto modeOf = [] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(store::LogFilePath()).constData(), &st), 0);
        // Keeps the permission bits and drops the file type that st_mode also holds.
        return st.st_mode & 0777;
    };
    store::AppendLogRecord("first line makes the file");
    EXPECT_EQ(modeOf(), 0600u);
    QFile::remove(store::LogFilePath());
    store::StartLog(today);
    EXPECT_EQ(modeOf(), 0600u);
    // A log left readable by everybody (as older builds made it) is closed at the day start,
    // whether it goes on or starts anew.
    for (const QByteArray& before : {QByteArray("12/17/2026 6:00:00 AM\r\n"), QByteArray("old\r\n")}) {
        // The first text carries today's date and is continued, the second does not and is
        // replaced, so both ways through StartLog are covered.
        Write(before);
        ASSERT_TRUE(QFile::setPermissions(store::LogFilePath(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));
        store::StartLog(today);
        EXPECT_EQ(modeOf(), 0600u) << before.constData();
    }
    ::umask(oldMask);
}

TEST_F(EventLog, AppendFailsWhenTheFileCannotBeWritten) {
    // The folder is never created, so opening the log in it must fail.
    platform::SetProgramFolder(folder.file("missing-folder"));
    EXPECT_THROW(store::AppendLogRecord("x"), store::LogError);
    EXPECT_THROW(store::StartLog(today), store::LogError);
}

TEST_F(EventLog, ConcurrentAppendsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Repeating the text makes each record longer, which gives a split write more chance
            // to show.
            for (int i = 0; i < 200; ++i)
                store::AppendLogRecord(QStringLiteral("thread %1 line %2 ").arg(t).arg(i).repeated(5));
        });
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = Contents().split('\n');
    // 8 threads with 200 records each give 1600 lines, and splitting after the last line feed adds
    // one empty piece: 1601. The loop below leaves that piece out.
    ASSERT_EQ(lines.size(), 8 * 200 + 1);
    for (int i = 0; i < lines.size() - 1; ++i) {
        // The split removes only the line feed, so the carriage return is still at the end of each
        // line.
        ASSERT_TRUE(lines[i].startsWith('"') && lines[i].endsWith("\"\r")) << lines[i].constData();
    }
}

TEST(LogBox, NewestFirstCutAndShortened) {
    EXPECT_EQ(store::AddLogBoxLine(QString(), "a"), "a\r\n");
    EXPECT_EQ(store::AddLogBoxLine("old\r\n", "new"), "new\r\nold\r\n");
    const QString long200(200, QChar('x'));
    // The limit is 110 characters: 200 are cut to 110 and marked with " ...", while a line of
    // exactly 110 stays as it is.
    EXPECT_EQ(store::AddLogBoxLine(QString(), long200), QString(110, QChar('x')) + " ...\r\n");
    const QString line110(110, QChar('y'));
    EXPECT_EQ(store::AddLogBoxLine(QString(), line110), line110 + "\r\n");
    // A box above 60000 characters is cut to its first 50000, the newest ones, before the new line
    // goes in front.
    const QString box60001 = QString(50000, QChar('n')) + QString(10001, QChar('o'));
    EXPECT_EQ(store::AddLogBoxLine(box60001, "z"), "z\r\n" + QString(50000, QChar('n')));
    const QString box60000(60000, QChar('k'));
    // Exactly 60000 is not yet too long, so nothing is cut: 60000 plus "z" and CR LF makes 60003.
    EXPECT_EQ(store::AddLogBoxLine(box60000, "z").size(), 60003);
}
