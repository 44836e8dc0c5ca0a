/*
 * Checks the desktop entry that starts the program at login: how its command is quoted and how its
 * state is read back. The fixture points XDG_CONFIG_HOME at a temporary folder, so path, writing
 * and reading all concern an entry of the test's own. The tests write through WriteAutostart,
 * where 0 means success, or straight into the file, and then look at its text or state.
 */
#include "platform/autostart.h"

#include "platform/programfolder.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        savedFolder_ = ProgramFolder();
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", saved_);
        SetProgramFolder(savedFolder_);
    }
    QByteArray EntryText() const {
        QFile f(AutostartEntryPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    testing_support::TempFolder config_;
    QByteArray saved_;
    QString savedFolder_;
};

TEST_F(Autostart, ExecQuotesAnOddProgramFolder) {
    SetProgramFolder(R"(/opt/my "odd" $dir 100% a\b)");
    EXPECT_EQ(AutostartEntryPath(), config_.path() + "/autostart/Vantorel.desktop");
    // Quotes, dollar signs and backslashes each get a backslash and % is doubled, so a\b becomes
    // a\\b here and a\\\\b in the file.
    EXPECT_EQ(AutostartCommand(), R"("/opt/my \"odd\" \$dir 100%% a\\b/vantorel" /background)");
    ASSERT_EQ(WriteAutostart(true), 0);
    // In the file the value's own backslashes are escaped once more.
    EXPECT_TRUE(
        EntryText().contains(R"(Exec="/opt/my \\"odd\\" \\$dir 100%% a\\\\b/vantorel" /background)"
                             "\n"));
    // Icon is a path and not a command: quotes, $ and % stay as they are, and only the backslash
    // is doubled.
    EXPECT_TRUE(EntryText().contains(R"(Icon=/opt/my "odd" $dir 100% a\\b/vantorel.png)"
                                     "\n"));
}

TEST_F(Autostart, StatesFollowTheFile) {
    EXPECT_EQ(ReadAutostart(), AutostartState::Missing);
    // Switching off leaves an entry behind that reads as Disabled, which differs from having no
    // file.
    ASSERT_EQ(WriteAutostart(false), 0);
    EXPECT_EQ(ReadAutostart(), AutostartState::Disabled);
    ASSERT_EQ(WriteAutostart(true), 0);
    EXPECT_EQ(ReadAutostart(), AutostartState::Enabled);
    // Only the Desktop Entry group counts; an empty file is no entry.
    QFile f(AutostartEntryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n");
    f.close();
    EXPECT_EQ(ReadAutostart(), AutostartState::Enabled);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
    EXPECT_EQ(ReadAutostart(), AutostartState::Missing);
}

} // namespace
