// The status detail viewer: its openers, the line count, Save As and Print.
#include "app/frmmain.h"
#include "dialogs/detail/clsfrmdetail.h"
#include "dialogs/detail/frmdetail.h"
#include "platform/apartment.h"
#include "platform/commondialog/printer.h"
#include "platform/commondialog/savedialog.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

// A viewer counts as open only while it is visible, so one that Close has merely hidden drops out
// of this list although the object still exists.
QList<frmDetail*> OpenViewers() {
    QList<frmDetail*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<frmDetail*>(w); d && d->isVisible())
            found << d;
    return found;
}

// The text of a PDF file, one printed line a line.
QStringList PdfLines(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A failure becomes a one-line list, so the caller's comparison fails and shows the message;
    // nothing is asserted here.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {QStringLiteral("pdftotext failed: ") +
                QString::fromLocal8Bit(p.readAllStandardError())};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Margins, page breaks and blank lines are dropped, so a comparison says nothing about
    // indentation, empty lines or where a page ends.
    for (QString& l : lines)
        l = l.trimmed().remove(QLatin1Char('\f'));
    lines.removeAll(QString());
    return lines;
}

// Each test gets a new fixture and so its own temporary program folder. The save chooser, the
// printer factory and the open viewers outlive a fixture, so TearDown has to clear them or they
// would leak into the next test.
class Detail : public ::testing::Test {
protected:
    void SetUp() override { platform::SetProgramFolder(folder.path()); }
    void TearDown() override {
        platform::SetSaveChooser({});
        platform::SetPrinterFactory({});
        // Hidden viewers are collected too. A QPointer turns null if deleting one viewer takes
        // another with it, and deleting null does nothing.
        QList<QPointer<frmDetail>> viewers;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<frmDetail*>(w))
                viewers << d;
        qDeleteAll(viewers);
    }
    TempFolder folder;
};

TEST_F(Detail, MenuEntryOpensTheMainThreadsViewerEmptyAndStartsNoWorker) {
    frmMain main;
    const int apartments = platform::RunningApartments();
    main.mnudetailClick();
    ASSERT_EQ(OpenViewers().size(), 1);
    frmDetail* viewer = OpenViewers().constFirst();
    EXPECT_EQ(viewer->windowTitle(), "Status Detail");
    EXPECT_TRUE(viewer->text1->toPlainText().isEmpty());
    EXPECT_EQ(platform::RunningApartments(), apartments);

    // Close hides it, the command shows the same one again; the close box unloads it.
    viewer->mnuclose->trigger();
    EXPECT_TRUE(OpenViewers().isEmpty());
    main.mnudetailClick();
    EXPECT_EQ(OpenViewers(), QList<frmDetail*>{viewer});
    viewer->close();
    // Closing only schedules the deletion, and no event loop runs here, so the deferred delete is
    // delivered by hand. After this line the viewer pointer dangles and must not be used.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(OpenViewers().isEmpty());
    main.mnudetailClick();
    ASSERT_EQ(OpenViewers().size(), 1);
}

TEST_F(Detail, CreatingTheClassOpensAViewer) {
    platform::UnregisterClass(QString::fromLatin1(dialogs::kDetailProgId));
    dialogs::RegisterDetailClass();
    // The object is let go at once, so the viewer has to appear without it, and the apartment
    // count has to fall back to zero.
    platform::CreateObject(QString::fromLatin1(dialogs::kDetailProgId)).reset();
    ASSERT_TRUE(WaitFor([] { return OpenViewers().size() == 1; }, 5000));
    EXPECT_TRUE(OpenViewers().constFirst()->text1->toPlainText().isEmpty());
    EXPECT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 5000));
}

TEST_F(Detail, LineCountFollowsTheWrappingAndTheWindowSize) {
    // Two lines as text; the 400 characters do not fit the window's first width, so a count above
    // 2 shows that wrapped lines are counted.
    frmDetail viewer([] { return QString(20, QLatin1Char('x')) + "\n" + QString(400, 'y'); });
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const int narrow = viewer.lineCount();
    EXPECT_GT(narrow, 2);
    EXPECT_EQ(viewer.aGetLineCount->text(), "GetLineCount = " + QString::number(narrow));
    // The pieces carry no line breaks, so joining them gives 20 + 400 = 420 characters, with
    // nothing lost or doubled at a wrap.
    EXPECT_EQ(viewer.lines().join(QString()), QString(20, 'x') + QString(400, 'y'));

    const int narrowBox = viewer.text1->width();
    viewer.resize(viewer.width() * 3, viewer.height());
    EXPECT_GT(viewer.text1->width(), narrowBox * 2);
    EXPECT_LT(viewer.lineCount(), narrow);
    EXPECT_EQ(viewer.aGetLineCount->text(),
              "GetLineCount = " + QString::number(viewer.lineCount()));

    viewer.text1->setPlainText("one\ntwo\nthree");
    EXPECT_EQ(viewer.aGetLineCount->text(), "GetLineCount = 3");
}

TEST_F(Detail, SaveAsWritesTheTextAsUtf8WithTheDefaultExtension) {
    const QString text = QStringLiteral("<p>Grüße – 5 €</p>\nzweite Zeile");
    frmDetail viewer([&] { return text; });
    QString askedFolder, askedExtension;
    // The chooser captures this by reference, so assigning it later decides what the next Save As
    // gets. The first name has no extension and must end up as report.htm.
    QString answer = folder.file("report");
    platform::SetSaveChooser([&](QWidget*, const QString& start, const QString& extension) {
        askedFolder = start;
        askedExtension = extension;
        return answer;
    });
    // An older, longer file of that name is replaced.
    QFile old(folder.file("report.htm"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // 500 bytes against 37 of new text: leftovers of the old file would show up in the byte
    // comparison below.
    old.write(QByteArray(500, 'z'));
    old.close();

    // By the keyboard: Alt+F, then S.
    viewer.show();
    // Alt+F reaches the menu only in an active window, and the popup must be up before S is sent
    // to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    QTest::keyClick(&viewer, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
    EXPECT_EQ(askedFolder, platform::ProgramFolder());
    EXPECT_EQ(askedExtension, "htm");
    QFile saved(folder.file("report.htm"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), text.toUtf8());

    // A name with an extension keeps it; a cancelled dialog writes nothing.
    answer = folder.file("page.txt");
    viewer.mnuSave->trigger();
    EXPECT_TRUE(QFile::exists(folder.file("page.txt")));
    answer.clear();
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    viewer.mnuSave->trigger();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), before);

    // A file that cannot be made is reported, and the viewer stays.
    QStringList messages;
    platform::SetMessageBoxSink([&](const QString& text, const QString&) { messages << text; });
    answer = folder.file("no such folder/page.htm");
    viewer.mnuSave->trigger();
    // Reset before the ASSERT: a failing ASSERT returns from the test and would leave a sink that
    // refers to the destroyed messages list.
    platform::ResetMessageBoxSink();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Unable to save " + answer)) << messages[0].toStdString();
}

TEST_F(Detail, PrintCutsEachLineTo80Characters) {
    QString digits;
    // Twelve blocks of ten, 0abcdefghi to 9abcdefghi and then 0 and 1 again, so the cut at 80
    // falls right after the block that starts with 7.
    for (int i = 0; i < 12; ++i)
        digits += QStringLiteral("%1abcdefghi").arg(i % 10);
    ASSERT_EQ(digits.size(), 120);
    frmDetail viewer([&] { return QStringLiteral("first line\n") + digits + "\nlast line"; });
    // Wide enough that the box does not wrap the long line.
    viewer.resize(1600, 400);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_EQ(viewer.lineCount(), 3);

    const QString pdf = folder.file("printed.pdf");
    platform::SetPrinterFactory([&] {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    viewer.mnuprint->trigger();
    EXPECT_EQ(PdfLines(pdf), (QStringList{"first line", digits.left(80), "last line"}));

    // At the window's own width the long line wraps, and each line as shown is printed.
    viewer.resize(platform::TwipsToPixels(7590), 400);
    QApplication::processEvents();
    // Read once pending events have settled the layout. The comparison below holds only while no
    // wrapped piece is longer than 80 characters, as a longer one would be cut in print.
    const QStringList shown = viewer.lines();
    ASSERT_GT(shown.size(), 3);
    viewer.mnuprint->trigger();
    QStringList expected;
    for (const QString& l : shown)
        expected << l.trimmed();
    EXPECT_EQ(PdfLines(pdf), expected);

    // Without a printer the user is told so.
    QStringList messages;
    platform::SetMessageBoxSink([&](const QString& text, const QString&) { messages << text; });
    // A null printer from the factory stands for no printer at all; printing must then end in this
    // one message.
    platform::SetPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
    viewer.mnuprint->trigger();
    platform::ResetMessageBoxSink();
    EXPECT_EQ(messages, QStringList{"Unable to print: no printer is available."});
}

} // namespace
