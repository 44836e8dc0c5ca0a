/*
 * Tests how a command line is split into words and how RunIt starts a program from them, first
 * with a substituted runner, then with real files and processes. RunIt reports a failed start
 * through the callback that fills lines_, so an empty lines_ means nothing was refused. Tests that
 * set no runner start real programs, which is why the fixture resets it after each test.
 */
#include "platform/runprogram.h"
#include "tests/support/testenv.h"
#include "worker/runit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

using platform::SplitCommandLine;
using testing_support::TempFolder;
using testing_support::WaitFor;

// Shell characters stay plain text: "prog a;rm -rf x" is four words, the second being "a;rm". An
// empty pair of quotes still makes a word, and an unclosed quote runs to the end of the line.
TEST(SplitCommandLine, QuotesGroupAndNoShellRuns) {
    struct Case {
        QString line;
        QStringList words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"notepad", {"notepad"}},
        {"  /usr/bin/gedit   /tmp/a.txt ", {"/usr/bin/gedit", "/tmp/a.txt"}},
        {"\"/opt/my tools/run\" \"a b\" c", {"/opt/my tools/run", "a b", "c"}},
        {"prog 'it is' \"say \\\"hi\\\"\"", {"prog", "it is", "say \"hi\""}},
        {"prog it\\ is", {"prog", "it is"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog a;rm -rf x", {"prog", "a;rm", "-rf", "x"}},
        {"prog $(id) `id` *", {"prog", "$(id)", "`id`", "*"}},
        {"prog \"unclosed quote", {"prog", "unclosed quote"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line.toStdString();
}

class RunItTest : public ::testing::Test {
protected:
    void TearDown() override { platform::ResetProgramRunner(); }
    QStringList lines_;
    std::function<void(const QString&)> log_ = [this](const QString& l) { lines_ << l; };
};

// Only a line with no characters is passed over silently; one of blanks is logged as a failure, as
// the last case of FilesThatAreNoProgramAreNotStarted shows.
TEST_F(RunItTest, EmptyLineStartsNothingAndLogsNothing) {
    bool called = false;
    platform::SetProgramRunner([&](const QString&, const QStringList&) {
        called = true;
        return platform::RunResult{true, 0, {}};
    });
    worker::RunIt("", log_);
    EXPECT_FALSE(called);
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(RunItTest, HandsProgramAndArgumentsToTheRunner) {
    QString program;
    QStringList args;
    platform::SetProgramRunner([&](const QString& p, const QStringList& a) {
        program = p;
        args = a;
        return platform::RunResult{true, 0, {}};
    });
    worker::RunIt("\"/opt/x y/viewer\" /home/u/report.pdf", log_);
    EXPECT_EQ(program, "/opt/x y/viewer");
    EXPECT_EQ(args, QStringList{"/home/u/report.pdf"});
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(RunItTest, StartsARealProgramWithItsArgumentWithoutWaiting) {
    TempFolder dir;
    const QString marker = dir.file("made by the program");
    // The program sleeps before it leaves its mark, so a caller that waited would see it.
    const QString script = dir.file("slow marker.sh");
    {
        // The inner block closes the file before the start: that flushes the script, and Linux
        // refuses to execute a file still open for writing.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nsleep 0.5\ntouch \"$1\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    worker::RunIt("\"" + script + "\" \"" + marker + "\"", log_);
    // Has to run within the script's half second of sleep; the poll below then allows ten seconds
    // for the mark.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(lines_.isEmpty()) << lines_.join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 10000));
}

TEST_F(RunItTest, ProgramsOnThePathAreFound) {
    TempFolder dir;
    const QString marker = dir.file("m");
    // The name has no slash, so it must be looked up on the path. The marker is unquoted and stays
    // one argument only while the temporary folder's path has no spaces.
    worker::RunIt("touch " + marker, log_);
    EXPECT_TRUE(lines_.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 10000));
}

TEST_F(RunItTest, FilesThatAreNoProgramAreNotStarted) {
    TempFolder dir;
    const QString text = dir.file("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text is a valid shell command, so a fallback to a shell would betray itself by
        // creating that file in the current folder.
        f.write("touch should-not-exist\n");
    }
    const QString executableText = dir.file("marked.txt");
    QFile::copy(text, executableText);
    // With the execute bit but no "#!" line, the copy gets past the permission check and fails on
    // its format: 8 below, where the plain text file and the folder give 13 and missing names give
    // 2.
    QFile::setPermissions(executableText, QFile::ReadOwner | QFile::ExeOwner);

    struct Case {
        QString line;
        QString logStart;
    } cases[] = {
        {text, " Unable to Run:" + text + "\r\n\r\n13:"},
        {executableText, " Unable to Run:" + executableText + "\r\n\r\n8:"},
        {dir.file("missing"), " Unable to Run:" + dir.file("missing") + "\r\n\r\n2:"},
        {"no-such-program-anywhere x", " Unable to Run:no-such-program-anywhere x\r\n\r\n2:"},
        {dir.path(), " Unable to Run:" + dir.path() + "\r\n\r\n13:"},
        {"   ", " Unable to Run:   \r\n\r\n2:"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the size of 1 counts this case's line alone.
        lines_.clear();
        worker::RunIt(c.line, log_);
        ASSERT_EQ(lines_.size(), 1) << c.line.toStdString();
        EXPECT_TRUE(lines_[0].startsWith(c.logStart)) << lines_[0].toStdString();
        EXPECT_GT(lines_[0].size(), c.logStart.size()); // the description follows
    }
    // The condition is never true, so this is a plain pause of 200 ms that gives a wrongly started
    // shell time to leave its file.
    WaitFor([] { return false; }, 200);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("should-not-exist")));
}
