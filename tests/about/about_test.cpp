/*
 * Drives the About box and the main window's commands with mouse clicks, key presses and direct
 * calls, then checks what would have been opened, started or said. The fixture redirects the shell
 * opener, the program runner and the message box into three string lists, and the tests compare
 * those lists. Tests of the real opener take its hook away again and point PATH at a temporary
 * folder, so they decide which programs can be found. PATH and the hooks belong to the whole
 * process, which is why each test's set-up and tear-down save, replace and restore them.
 */
#include "app/frmmain.h"
#include "app/trayicon.h"
#include "dialogs/about/frmabout.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/runprogram.h"
#include "platform/shell.h"
#include "platform/userstore.h"
#include "store/settings.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using about::frmAbout;

// The About box against a temporary program folder, with the opener, the runner and the
// message box caught by the test.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder.path());
        platform::SetShellOpener([this](const QString& t) { opened << t; });
        // Notes the program and its arguments joined by a bar, so a start without arguments is
        // recorded as the path followed by "|". The result reports a successful start.
        platform::SetProgramRunner([this](const QString& program, const QStringList& args) {
            started << program + QLatin1Char('|') + args.join(QLatin1Char(' '));
            return platform::RunResult{true, 0, {}};
        });
        platform::SetMessageBoxSink(
            [this](const QString& text, const QString&) { messages << text; });
        // Tests here save their own SupportURL; removing it lets each test begin with the default
        // address.
        platform::DeleteSetting("Vantorel", "Settings", "SupportURL");
        savedPath = qgetenv("PATH");
    }
    // The hooks hold a pointer to this fixture, which is destroyed after the test, so they must be
    // gone before that. A box that is still loaded is deleted here as well; with none loaded the
    // delete does nothing.
    void TearDown() override {
        qputenv("PATH", savedPath);
        platform::ResetShellOpener();
        platform::ResetProgramRunner();
        platform::ResetMessageBoxSink();
        delete about::LoadedAbout();
    }

    testing_support::TempFolder folder;
    QStringList opened, started, messages;
    QByteArray savedPath;
};

// Fixed values, so that the label texts can be compared in full whatever version the build
// carries.
about::VersionInfo Version101() {
    about::VersionInfo v;
    v.CompanyName = "Tolvenar";
    v.Title = "Vantorel";
    v.LegalCopyright = "Copyright 2026 Tolvenar";
    v.FileDescription = "watches web pages.";
    v.Major = 1;
    v.Minor = 0;
    v.Revision = 1;
    return v;
}

// The title label joins maker, program and version: "Tolvenar", "Vantorel" and 1, 0, 1 become
// "Tolvenar Vantorel (1.0.1)". The description label puts the program's name before
// FileDescription.
TEST_F(AboutBox, CaptionAndLabelsComeFromTheVersionInformation) {
    frmAbout box(nullptr, Version101());
    EXPECT_EQ(box.windowTitle(), "About Vantorel");
    EXPECT_EQ(box.lblTitle->text(), "Tolvenar Vantorel (1.0.1)");
    EXPECT_EQ(box.lblDescription->text(), "Vantorel watches web pages.");
    EXPECT_EQ(box.lblCopyright->text(), "Copyright 2026 Tolvenar");
    EXPECT_TRUE(box.Label1->text().contains("View the End User License Agreement"));
    // The build's own version information names the maker and the program.
    const about::VersionInfo own = about::ProgramVersionInfo();
    EXPECT_EQ(own.CompanyName, "Tolvenar");
    EXPECT_EQ(own.Title, "Vantorel");
}

// Clicks the same link twice, first without license.txt and then with it, so the file has to be
// looked for at each click and not when the box is built.
TEST_F(AboutBox, LicenceLinkOpensTheFileOrNamesTheFolder) {
    frmAbout box;
    box.show();
    // QLabel follows a link only when the click lands on its text, so the point lies close to the
    // left edge at half height.
    const QPoint onLink(5, box.Label1->height() / 2);

    QTest::mouseClick(box.Label1, Qt::LeftButton, {}, onLink);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "The license that is normally located in the directory " +
                               folder.path() +
                               " could not be found or is otherwise available. Please contact "
                               "Tolvenar for a copy of the license agreement.");
    // A missing file is never handed to the opener.
    EXPECT_TRUE(opened.isEmpty());

    QFile licence(folder.file("license.txt"));
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    licence.close();
    QTest::mouseClick(box.Label1, Qt::LeftButton, {}, onLink);
    // The folder's path begins with a slash, so the address has three slashes after "file:".
    EXPECT_EQ(opened, QStringList{"file://" + folder.path() + "/license.txt"});
    // Still the one message from the first click: a successful opening says nothing.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(AboutBox, LicenceLinkSaysSoWhenTheOpenerCannotStart) {
    QFile licence(folder.file("license.txt"));
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    licence.close();
    frmAbout box;
    box.show();
    // Puts the real opener back in place of the recording one. PATH then names only the temporary
    // folder, which holds the licence but no opener, so the start itself must fail.
    platform::ResetShellOpener();
    qputenv("PATH", folder.path().toLocal8Bit());
    QTest::mouseClick(box.Label1, Qt::LeftButton, {}, QPoint(5, box.Label1->height() / 2));
    ASSERT_EQ(messages.size(), 1);
    // Only the error number and the blank after it are fixed here; the wording is left open.
    EXPECT_TRUE(messages[0].startsWith("5 ")) << messages[0].toStdString();
}

TEST_F(AboutBox, LicenceLinkSaysSoWhenTheOpenerStartsButFails) {
    QFile licence(folder.file("license.txt"));
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    licence.close();
    // A stand-in for the desktop's opener, alone on PATH, that fails as xdg-open does when no
    // program is found for the file (exit code 3).
    QFile opener(folder.file("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script stores its first argument in given.txt and ends with code 3. It gets by with the
    // shell's built-in echo and an absolute path to sh, as PATH holds nothing else.
    opener.write(
        QString("#!/bin/sh\necho \"$1\" > '%1'\nexit 3\n").arg(folder.file("given.txt")).toUtf8());
    // Closed before it is run: Linux refuses to execute a file that is still open for writing.
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    frmAbout box;
    box.show();
    platform::ResetShellOpener();
    qputenv("PATH", folder.path().toLocal8Bit());
    QTest::mouseClick(box.Label1, Qt::LeftButton, {}, QPoint(5, box.Label1->height() / 2));
    // The exit code is known only once the script has ended, so the message is waited for, unlike
    // in the test where the opener cannot start.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !messages.isEmpty(); }, 20000));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "5 The desktop's opener xdg-open could not open \"file://" +
                               folder.path() +
                               "/license.txt\": a program it needs could not be found (exit "
                               "code 3).");
    QFile given(folder.file("given.txt"));
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    // The line feed comes from echo. The whole address in "$1" shows that it was passed as a
    // single argument.
    EXPECT_EQ(given.readAll(), ("file://" + folder.path() + "/license.txt\n").toUtf8());
}

TEST_F(AboutBox, SystemInfoStartsTheFirstProgramFoundOnPath) {
    struct Case {
        QStringList programs; // executables in the first PATH folder
        QStringList later;    // executables in the second
        QString expected;     // started program's name, empty: the message
    };
    // The rows fix the order of preference: hardinfo2, then hardinfo, then kinfocenter. The fourth
    // shows that this order outranks the order of folders: hardinfo2 in the second folder wins
    // over kinfocenter in the first.
    const Case cases[] = {
        {{}, {}, {}},
        {{"kinfocenter"}, {}, "kinfocenter"},
        {{"hardinfo", "kinfocenter"}, {}, "hardinfo"},
        {{"kinfocenter"}, {"hardinfo2"}, "hardinfo2"},
        {{"hardinfo2", "hardinfo", "kinfocenter"}, {}, "hardinfo2"},
    };
    for (const Case& c : cases) {
        testing_support::TempFolder first, second;
        auto put = [](const testing_support::TempFolder& dir, const QStringList& names) {
            for (const QString& name : names) {
                QFile f(dir.file(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("#!/bin/sh\n");
                f.close();
                f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        };
        put(first, c.programs);
        put(second, c.later);
        // A file of the right name that is not executable is passed over.
        QFile plain(first.file("hardinfo2"));
        // Skipped when the row already made an executable hardinfo2, since opening that for
        // writing would empty it. In the fourth row the plain file sits in the first folder, so
        // the search has to go on to the second.
        if (!plain.exists() && plain.open(QIODevice::WriteOnly))
            plain.close();
        qputenv("PATH", (first.path() + ":" + second.path()).toLocal8Bit());
        // Both lists belong to the fixture and would carry one row's results into the next.
        started.clear();
        messages.clear();

        frmAbout box;
        box.show();
        QTest::mouseClick(box.cmdSysInfo, Qt::LeftButton);
        SCOPED_TRACE((c.programs.join(",") + " / " + c.later.join(",")).toStdString());
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(started.isEmpty());
            EXPECT_EQ(messages, QStringList{"System Information Is Unavailable At This Time"});
        } else {
            // The started path must name the folder that really holds the executable, not just the
            // right program.
            const QString where = c.programs.contains(c.expected) ? first.path() : second.path();
            EXPECT_EQ(started, QStringList{where + "/" + c.expected + "|"});
            EXPECT_TRUE(messages.isEmpty());
        }
    }

    // A program that is found but does not start is unavailable too.
    testing_support::TempFolder dir;
    QFile f(dir.file("hardinfo"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    qputenv("PATH", dir.path().toLocal8Bit());
    // The file passes the search because it is executable, and the runner then reports a failed
    // start with error 13. This separates "found" from "started".
    platform::SetProgramRunner([](const QString&, const QStringList&) {
        return platform::RunResult{false, 13, "Permission denied"};
    });
    messages.clear();
    frmAbout box;
    box.StartSysInfo();
    EXPECT_EQ(messages, QStringList{"System Information Is Unavailable At This Time"});
}

TEST_F(AboutBox, TechSupportOpensTheSupportAddress) {
    frmAbout box;
    box.show();
    box.activateWindow();
    // Qt gives shortcuts only to the active window, so the access key below would be lost without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    QTest::mouseClick(box.cmdtechsupport, Qt::LeftButton);
    // Saved while the box is open: the second opening must use it, so the address is read at each
    // click.
    store::SaveSetting("SupportURL", "https://help.vantorel.test/ask");
    // The access key clicks the button a moment later, as a mouse click would look.
    QTest::keyClick(box.windowHandle(), Qt::Key_T, Qt::AltModifier);
    // The result is not tested here, because the comparison below also fails when the second
    // address is missing and then prints what did arrive.
    testing_support::WaitFor([&] { return opened.size() == 2; }, 2000);
    EXPECT_EQ(opened,
              (QStringList{"https://support.tolvenar.example/", "https://help.vantorel.test/ask"}));
}

TEST_F(AboutBox, OneBoxShownModelessOkAndEscUnloadIt) {
    frmMain w;
    w.mnuaboutClick();
    // A QPointer turns null when its object is destroyed, which lets the test tell a deleted box
    // from a hidden one.
    QPointer<frmAbout> first = about::LoadedAbout();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->focusWidget(), first->cmdok);
    w.mnuaboutClick();
    // The second command finds the loaded box and uses it again instead of making another.
    EXPECT_EQ(about::LoadedAbout(), first.data());

    // Enter is Ok: the box goes, and the next showing loads a new one.
    QTest::keyClick(first.data(), Qt::Key_Return);
    ASSERT_TRUE(testing_support::WaitFor([&] { return first.isNull(); }, 2000));
    w.mnuaboutClick();
    QPointer<frmAbout> second = about::LoadedAbout();
    ASSERT_TRUE(second);
    QTest::keyClick(second.data(), Qt::Key_Escape);
    EXPECT_TRUE(testing_support::WaitFor([&] { return second.isNull(); }, 2000));

    // The tray menu's About shows it too.
    MainTray tray(w);
    tray.mnupopabout()->trigger();
    ASSERT_TRUE(about::LoadedAbout());
    EXPECT_TRUE(about::LoadedAbout()->isVisible());
}

TEST_F(AboutBox, TechnicalSupportCommandOpensTheSetting) {
    frmMain w;
    w.mnuHelpTSClick();
    // The blanks around the address must be trimmed before it is opened.
    store::SaveSetting("SupportURL", "  https://help.vantorel.test/  ");
    w.mnuHelpTSClick();
    EXPECT_EQ(opened,
              (QStringList{"https://support.tolvenar.example/", "https://help.vantorel.test/"}));
}

} // namespace
