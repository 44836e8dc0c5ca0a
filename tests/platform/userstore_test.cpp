/*
 * Runs the settings store and the protection of values against real files in a temporary folder.
 * The fixture points XDG_CONFIG_HOME at that folder before each test, so the settings file, its
 * lock file and the key all land there and a test starts with none of them. Tests change settings
 * through the store's own calls, then either read them back the same way or look at the raw text
 * of the file; some write the raw text first, to stand for a file edited by hand. The variable
 * belongs to the whole process, so tests of this fixture cannot run side by side in one process.
 */
#include "platform/userstore.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

const QString kApp = QStringLiteral("StoreTest");

// Each test gets a configuration folder of its own.
class UserStore : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    QString settingsPath() const { return config_.path() + "/" + kApp + "/settings.ini"; }
    // Opened without text mode, so a carriage return left in the file would show in a comparison.
    // A file that cannot be opened gives an empty text.
    QString settingsText() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Replaces the whole file. The folder is made first because a test may call this before the
    // store has saved anything, and the bytes go out unchanged, CRLF line ends included.
    void writeSettings(const QByteArray& text) const {
        QDir().mkpath(config_.path() + "/" + kApp);
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The mask drops the file type bits, so the result compares directly with values such as 0600.
    // If stat fails, the zeroed structure gives mode 0 beside the reported failure.
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 0777;
    }

    testing_support::TempFolder config_;
    QByteArray saved_;
};

TEST_F(UserStore, ConfigFolderFollowsXdgConfigHomeAtEachCall) {
    EXPECT_EQ(ConfigFolder(kApp), config_.path() + "/" + kApp);
    testing_support::TempFolder other;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path()));
    EXPECT_EQ(ConfigFolder(kApp), other.path() + "/" + kApp);
    // With the variable gone the path falls back to .config in the home folder. TearDown sets the
    // variable again, so the test can leave it like this.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigFolder(kApp), QDir::homePath() + "/.config/" + kApp);
}

TEST_F(UserStore, MissingFileSectionOrKeyGivesDefault) {
    EXPECT_EQ(GetSetting(kApp, "Options", "Missing", "def"), "def");
    SaveSetting(kApp, "Options", "Present", "1");
    // The key exists, but in another section: a lookup must match both names.
    EXPECT_EQ(GetSetting(kApp, "Other", "Present", "def"), "def");
    EXPECT_EQ(GetSetting(kApp, "Options", "Missing", "def"), "def");
    EXPECT_EQ(GetSetting(kApp, "Options", "Present", "def"), "1");
    // An empty value is a value, not a missing key.
    SaveSetting(kApp, "Options", "Empty", "");
    EXPECT_EQ(GetSetting(kApp, "Options", "Empty", "def"), "");
}

TEST_F(UserStore, SectionAndKeyMatchWithoutRegardToCase) {
    SaveSetting(kApp, "Options", "SMTPServer", "mail.example");
    EXPECT_EQ(GetSetting(kApp, "OPTIONS", "smtpserver"), "mail.example");
    EXPECT_EQ(GetSetting(kApp, "options", "SmtpServer"), "mail.example");

    // Writing under other cases changes the same entry and keeps the names as first written.
    SaveSetting(kApp, "oPTIONS", "SMTPSERVER", "other.example");
    EXPECT_EQ(GetSetting(kApp, "Options", "SMTPServer"), "other.example");
    // Comparing the whole text also proves that the second save added neither a second section nor
    // a second key line.
    EXPECT_EQ(settingsText(), "[Options]\nSMTPServer=other.example\n");
}

TEST_F(UserStore, RewriteKeepsOtherKeysSectionsAndUnknownLines) {
    writeSettings("; written by hand\r\n"
                  "[General]\r\n"
                  "LogEvents=1\r\n"
                  "# a note\r\n"
                  "\r\n"
                  "[Options]\r\n"
                  "Port=25\r\n"
                  "a line of no kind\r\n");
    // Interval is new in an existing section, so it goes right after that section's last entry,
    // LogEvents, and not after the note and the blank line that follow. Port exists, so only its
    // value changes, from 25 to 587, and it keeps its spelling. New has no section yet and is
    // added at the end after a blank line. The rewrite also turns every CRLF into LF.
    SaveSetting(kApp, "general", "Interval", "5");
    SaveSetting(kApp, "Options", "port", "587");
    SaveSetting(kApp, "New", "Key", "v");
    EXPECT_EQ(settingsText(), "; written by hand\n"
                              "[General]\n"
                              "LogEvents=1\n"
                              "Interval=5\n"
                              "# a note\n"
                              "\n"
                              "[Options]\n"
                              "Port=587\n"
                              "a line of no kind\n"
                              "\n"
                              "[New]\n"
                              "Key=v\n");

    DeleteSetting(kApp, "GENERAL", "logevents");
    EXPECT_EQ(GetSetting(kApp, "General", "LogEvents", "gone"), "gone");
    EXPECT_EQ(GetSetting(kApp, "General", "Interval"), "5");
    // Without a key name the call is aimed at the section as a whole; the sections around it must
    // stay.
    DeleteSetting(kApp, "options");
    EXPECT_EQ(GetSetting(kApp, "Options", "Port", "gone"), "gone");
    EXPECT_EQ(GetSetting(kApp, "New", "Key"), "v");
    EXPECT_TRUE(settingsText().contains("; written by hand\n"));
}

TEST_F(UserStore, AnyTextRoundTrips) {
    // Each value holds something the file format itself uses: line breaks, backslashes, equals
    // signs, brackets, semicolons, quotes or blanks at the ends. The one with a NUL is built with
    // its length of 6, since a plain C string would end after "nul".
    const QStringList values = {
        "back\\slash",     "C:\\new\\raw",
        "two\nlines",      "crlf\r\nend",
        "\\n literally",   "trailing \\",
        "  blanks kept  ", "a=b=c",
        "[Section]",       "; not a comment",
        "Grüße, ✓ and 𝄞",  QString::fromUtf8("nul\0in", 6),
        "\"quoted\" 'x'",  "",
        " ",               "\t",
        "\" x\"",          "\"\" x \"\"",
        "\"\"",            "\"",
        "\\s\\t",          "  \"in quotes\"",
    };
    // All values are saved into one section before any is read, so a value that spoiled the file
    // would also show up in its neighbours. The key After, written last, catches damage that runs
    // on past the final value.
    for (int i = 0; i < values.size(); ++i)
        SaveSetting(kApp, "Values", QString("K%1").arg(i), values[i]);
    SaveSetting(kApp, "Values", "After", "still here");
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(GetSetting(kApp, "Values", QString("K%1").arg(i), "missing"), values[i])
            << "value " << i;
    EXPECT_EQ(GetSetting(kApp, "Values", "After"), "still here");
}

TEST_F(UserStore, KeysAndValuesAreReadWithoutTheBlanksAroundThem) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"a=b", "b"},
        {"a = b", "b"},
        {"a\t=\tb ", "b"},
        {"  a  =  b\t\r", "b"},
        {"a= ", ""},
        {"a =", ""},
        {"a = two  inner\tblanks ", "two  inner\tblanks"},
        {"a = b = c", "b = c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line z=after shows that trimming the blanks, tabs and carriage return at the end of
        // the first line does not reach into the next one.
        writeSettings(QByteArray("[S]\n") + c.line + "\nz=after\n");
        EXPECT_EQ(GetSetting(kApp, "S", "a", "missing"), c.value);
        EXPECT_EQ(GetSetting(kApp, "S", "z", "missing"), "after");
    }
    // What the program writes stays as it was; blanks at the ends of a value are written so
    // that they are read back.
    writeSettings("");
    // Blanks inside a value need no quotes, so plain is written bare. Blanks at the ends would be
    // trimmed on reading, so padded is put in double quotes.
    SaveSetting(kApp, "S", "plain", "two  words");
    SaveSetting(kApp, "S", "padded", " \tpadded\t ");
    EXPECT_EQ(GetSetting(kApp, "S", "padded"), " \tpadded\t ");
    EXPECT_TRUE(settingsText().contains("\npadded=\" \tpadded\t \"\n"))
        << settingsText().toStdString();
    EXPECT_TRUE(settingsText().startsWith("[S]\nplain=two  words\n"))
        << settingsText().toStdString();
}

TEST_F(UserStore, HandWrittenValuesReadAsWritten) {
    // Only the line breaks and the backslash the store has always escaped are decoded; a value
    // wholly in double quotes is its inside only when that inside begins or ends with a blank,
    // which is how the program writes such values.
    struct Case {
        // Two pairs of cases mark the borders. A doubled backslash becomes one while the single
        // one in \share stays, so \\server\share reads as \server\share. And "" padded "" loses
        // just its outer quotes, because the value " padded " with its own quotes must be
        // storable, while ""twice"" has no blank next to its quotes and stays whole.
        const char* line;
        const char* value;
    } cases[] = {
        {R"(SMTPPassword=pa\ss\tword)", R"(pa\ss\tword)"},
        {R"(PlayFile=C:\sounds\tada.wav)", R"(C:\sounds\tada.wav)"},
        {R"(PlayFile=\sounds\tada.wav\t)", R"(\sounds\tada.wav\t)"},
        {R"(p=\s\spadded\s)", R"(\s\spadded\s)"},
        {R"(p=\\server\share)", R"(\server\share)"},
        {R"(p=two\nlines)", "two\nlines"},
        {R"(p="quoted")", R"("quoted")"},
        {R"(p=""twice"")", R"(""twice"")"},
        {R"(p="Smith, John" <j@x.test>)", R"("Smith, John" <j@x.test>)"},
        {R"(p=")", R"(")"},
        {R"(p="")", R"("")"},
        {R"(p= " padded " )", " padded "},
        {R"(p="\tx")", R"("\tx")"},
        {"p=\"\tx\"", "\tx"},
        {R"(p="" padded "")", R"(" padded ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeSettings(QByteArray("[S]\n") + c.line + "\n");
        // The key is whatever stands before the first equals sign, as values may hold more of
        // them.
        const QString key = QString(c.line).section('=', 0, 0).trimmed();
        EXPECT_EQ(GetSetting(kApp, "S", key, "missing").toStdString(), c.value);
    }
}

TEST_F(UserStore, FilesArePrivateToTheUser) {
    SaveSetting(kApp, "Options", "Key", "v");
    EXPECT_EQ(modeOf(settingsPath()), 0600u);
    EXPECT_EQ(modeOf(config_.path() + "/" + kApp), 0700u);
    // No temporary file is left beside it.
    const QStringList left = QDir(config_.path() + "/" + kApp).entryList(QDir::Files);
    // The lock file stays after a save. QDir sorts by name by default, so the list can be compared
    // as a whole.
    EXPECT_EQ(left, QStringList({"settings.ini", "settings.ini.lock"}));
}

TEST_F(UserStore, NamesThatWouldBreakTheFileAreRefused) {
    // Lines are split at the first equals sign, so key a=b with value v would read back as key a
    // with value b=v. A line break would split the entry in two, and a closing bracket would end
    // the section header early. The last check makes sure no such entry a was stored.
    EXPECT_THROW(SaveSetting(kApp, "Options", "a=b", "v"), StoreError);
    EXPECT_THROW(SaveSetting(kApp, "Options", "two\nlines", "v"), StoreError);
    EXPECT_THROW(SaveSetting(kApp, "Op]tions", "Key", "v"), StoreError);
    EXPECT_THROW(SaveSetting(kApp, "", "Key", "v"), StoreError);
    EXPECT_EQ(GetSetting(kApp, "Options", "a", "none"), "none");
}

TEST_F(UserStore, UnreadableStoreGivesDefaultAndIsNotOverwritten) {
    // A folder in place of the file cannot be read by anyone, root included.
    ASSERT_TRUE(QDir().mkpath(settingsPath()));
    EXPECT_EQ(GetSetting(kApp, "Options", "Key", "def"), "def");
    // Caught by hand rather than with EXPECT_THROW, because the message must also name the file
    // that could not be used.
    try {
        SaveSetting(kApp, "Options", "Key", "v");
        FAIL() << "no StoreError";
    } catch (const StoreError& e) {
        EXPECT_TRUE(QString(e.what()).contains("settings.ini")) << e.what();
    }
    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
}

TEST_F(UserStore, ConcurrentWritersLoseNoKey) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // All 8 x 25 = 200 keys share one file, so each save has to carry over what the other
            // threads wrote. Two saves that started from the same old text would lose one of the
            // keys.
            for (int k = 0; k < kKeys; ++k)
                SaveSetting(kApp, "Shared", QString("T%1K%2").arg(t).arg(k), QString::number(k));
        });
    // Readers meanwhile see whole files only.
    for (int i = 0; i < 200; ++i)
        GetSetting(kApp, "Shared", "T0K0");
    for (auto& th : threads)
        th.join();
    // Every key is looked up in lower case, so this also relies on names matching without regard
    // to case.
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(GetSetting(kApp, "shared", QString("t%1k%2").arg(t).arg(k), "lost"),
                      QString::number(k))
                << "thread " << t << " key " << k;
}

TEST_F(UserStore, AChangeByAnotherProcessIsSeenAtTheNextRead) {
    // Another process rewrites the file in place (same inode, same size), at once after the
    // read; then again after a read of a file that had not changed for a while, putting the
    // old modification time back.
    const auto rewrite = [this](const char* text, const QString& touch) {
        QProcess p;
        // The path is handed to the shell as $0, which spares quoting it inside the script. The
        // text keeps \n as two characters, which printf turns into a line break. The redirection
        // truncates the existing file instead of replacing it, so the inode stays, and one, two,
        // old and new are all three letters long, so the size stays too.
        p.start("/bin/sh",
                {"-c", "printf '" + QString(text) + "' > \"$0\" && " + touch, settingsPath()});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0);
    };
    writeSettings("[S]\nK=one\n");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "one");
    rewrite("[S]\\nK=two\\n", "true");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "two");

    rewrite("[S]\\nK=old\\n", "touch -d @1000000000 \"$0\"");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "old");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "old");
    // Inode, size and modification time now all equal those of the file just read twice. A cached
    // copy checked against these three alone would still answer "old"; the file's change time does
    // differ, as touch cannot set it back.
    rewrite("[S]\\nK=new\\n", "touch -d @1000000000 \"$0\"");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "new");

    // A saved value and a removed file are seen too.
    SaveSetting(kApp, "S", "K", "saved");
    EXPECT_EQ(GetSetting(kApp, "S", "K"), "saved");
    QFile::remove(settingsPath());
    EXPECT_EQ(GetSetting(kApp, "S", "K", "gone"), "gone");
}

TEST_F(UserStore, ProtectedValuesRoundTripAndHideTheClearText) {
    const QString secret = QStringLiteral("pa$$wörd 'with' \"quotes\"");
    const QString stored = Protect(secret);
    EXPECT_TRUE(IsProtected(stored));
    EXPECT_TRUE(stored.startsWith("vtp1:"));
    EXPECT_FALSE(stored.contains(secret));
    EXPECT_FALSE(stored.contains("pa$$"));
    // Equal passwords therefore cannot be recognised by equal stored texts.
    EXPECT_NE(Protect(secret), stored) << "every protection draws a new nonce";
    EXPECT_EQ(Unprotect(stored), secret);

    // Through the store, as a password is kept.
    SaveSetting(kApp, "Options", "SMTPPassword", stored);
    EXPECT_FALSE(settingsText().contains("pa$$"));
    EXPECT_EQ(Unprotect(GetSetting(kApp, "Options", "SMTPPassword")), secret);

    // The key lies in the folder of Vantorel, not of kApp, yet still inside the test's own
    // configuration folder.
    const QString keyPath = ConfigFolder("Vantorel") + "/key";
    EXPECT_EQ(QFileInfo(keyPath).size(), 32);
    EXPECT_EQ(modeOf(keyPath), 0600u);
}

TEST_F(UserStore, ClearTextIsStillReadAndDamagedValuesGiveEmpty) {
    EXPECT_EQ(Unprotect("plain password"), "plain password");
    EXPECT_EQ(Unprotect(""), "");
    EXPECT_FALSE(IsProtected("plain password"));

    const QString stored = Protect("secret");
    // Skips the five characters of the prefix "vtp1:" to reach the raw bytes. The nonce takes
    // bytes 0 to 11, so offset 12 is the first byte of the cipher text. Flipping a single bit in
    // any of the three parts must make the whole value unreadable, not just garble it.
    QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
    for (int at : {0, 12, int(raw.size()) - 1}) { // nonce, cipher text, tag
        QByteArray bad = raw;
        bad[at] = char(bad[at] ^ 0x01);
        EXPECT_EQ(Unprotect("vtp1:" + QString::fromLatin1(bad.toBase64())), "") << "byte " << at;
    }
    EXPECT_EQ(Unprotect("vtp1:not base64 at all!"), "");
    // Still valid base64, but cut to 20 bytes: the nonce and a few bytes after it.
    EXPECT_EQ(Unprotect("vtp1:" + QString::fromLatin1(raw.left(20).toBase64())), "");

    // Another user's key (here: a new key) cannot open it either.
    QFile::remove(ConfigFolder("Vantorel") + "/key");
    EXPECT_EQ(Unprotect(stored), "");
}

TEST_F(UserStore, RacingProtectorsShareOneKey) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and no element moves.
    std::vector<QString> stored(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&stored, i] { stored[i] = Protect(QString("secret %1").arg(i)); });
    for (auto& th : threads)
        th.join();
    // No key exists at the start, so the threads compete to create it. Had two of them used
    // different keys, the values protected with the one not kept would come back empty here.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Unprotect(stored[i]), QString("secret %1").arg(i));
    EXPECT_EQ(QDir(ConfigFolder("Vantorel")).entryList(QDir::Files), QStringList({"key"}));
}

} // namespace
