/*
 * Tests the help window with the built help files: its tabs, index filter, full-text search,
 * history, links and the message shown when the files are missing. Most tests first copy the help
 * into a temporary program folder with InstallHelp, then open the window through a menu command or
 * ShowHelp. Contents and index fill in asynchronously, so tests wait for rows or for the start
 * page before relying on them. Addresses handed to the desktop end up in a list that a test can
 * compare.
 */
#include "app/frmmain.h"
#include "platform/help/helpwindow.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

using platform::help::HelpWindow;

// A program folder of its own with the built help in Help/, so that each test's search index
// is its own.
class Help : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder.path());
        // The lambda captures this fixture, so TearDown has to reset the opener before the fixture
        // is gone.
        platform::SetShellOpener([this](const QString& t) { opened << t; });
    }
    void TearDown() override {
        platform::ResetShellOpener();
        // The window goes before the temporary folder, a member that is destroyed after TearDown.
        // With no window open this deletes null, which does nothing.
        delete platform::help::OpenHelpWindow();
    }
    // The .qhc collection refers to the .qch with the pages, so both are copied side by side.
    // QFile::copy does not overwrite, so a second call in the same test would fail.
    void InstallHelp() {
        QDir().mkpath(folder.file("Help"));
        for (const char* name : {"VTHelp.qch", "VTHelp.qhc"})
            ASSERT_TRUE(QFile::copy(testing_support::BinDir() + "/Help/" + name,
                                    folder.file(QString("Help/") + name)));
    }
    // The full address of the page shown, with its fragment. Tests compare only its end, so they
    // do not depend on the help's namespace.
    static QString Source(HelpWindow* w) { return w->browser()->source().toString(); }

    testing_support::TempFolder folder;
    QStringList opened;
};

// Command n selects tab n - 1: 1 gives the contents at tab 0, 2 the index at tab 1 and 3 the
// search at tab 2.
TEST_F(Help, EachCommandOpensTheOneWindowOnItsPage) {
    InstallHelp();
    frmMain w;
    w.mnuHelpClick(1);
    HelpWindow* help = platform::help::OpenHelpWindow();
    ASSERT_TRUE(help);
    ASSERT_TRUE(help->helpFound());
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->tabs()->currentIndex(), 0);
    // The contents fill in and the start page shows.
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return Source(help).endsWith("/index.html"); }, 10000));
    EXPECT_GT(help->engine()->contentModel()->rowCount(), 0);
    EXPECT_EQ(help->browser()->documentTitle(), "Vantorel Help");

    w.mnuHelpClick(2);
    // The same pointer shows that the second command reused the window instead of opening another.
    EXPECT_EQ(platform::help::OpenHelpWindow(), help);
    EXPECT_EQ(help->tabs()->currentIndex(), 1);

    // The search page opens without a search being run.
    QSignalSpy searching(help->engine()->searchEngine(), &QHelpSearchEngine::searchingStarted);
    w.mnuHelpClick(3);
    EXPECT_EQ(help->tabs()->currentIndex(), 2);
    EXPECT_TRUE(help->engine()->searchEngine()->queryWidget()->searchInput().isEmpty());
    // A search started late would only show after some event handling, so the test gives it 200 ms
    // before it counts none.
    QTest::qWait(200);
    EXPECT_EQ(searching.count(), 0);
    EXPECT_EQ(help->engine()->searchEngine()->searchResultCount(), 0);
}

TEST_F(Help, IndexAndSearchLeadToTopics) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 2);
    ASSERT_TRUE(help->helpFound());
    // The filter needs entries to work on, so typing waits until the index has rows.
    ASSERT_TRUE(testing_support::WaitFor(
        [&] { return help->engine()->indexModel()->rowCount() > 0; }, 10000));

    // Typing narrows the index; Enter opens the keyword's topic.
    QTest::keyClicks(help->indexFilter(), "placeholders");
    QTest::keyClick(help->indexFilter(), Qt::Key_Return);
    EXPECT_TRUE(Source(help).endsWith("/templates.html#placeholders"))
        << Source(help).toStdString();

    // The full-text search finds the topics that name a word, once the window's indexing in
    // the background has made its index (a search before that finds nothing).
    QHelpSearchEngine* search = help->engine()->searchEngine();
    QSignalSpy finished(search, &QHelpSearchEngine::searchingFinished);
    QElapsedTimer waited;
    waited.start();
    // Each round runs one search and waits for its end. The loop stops at the first hit, or after
    // a search that ends more than 30 s from the start; the check below then decides. The pause
    // gives the indexing time between rounds.
    for (;;) {
        finished.clear();
        search->search("hardinfo");
        ASSERT_TRUE(finished.wait(10000));
        if (search->searchResultCount() > 0 || waited.elapsed() > 30000)
            break;
        QTest::qWait(200);
    }
    // An assertion rather than an expectation, because first() below must not be called on an
    // empty list.
    ASSERT_GE(search->searchResultCount(), 1);
    EXPECT_TRUE(search->searchResults(0, 10).first().url().toString().endsWith("/support.html"));
}

// The index is read as a user types: "email" finds the E-mail entries as "E-mail" does, and
// its entries are words, not the names of settings keys.
TEST_F(Help, IndexFindsWhatAUserTypes) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 2);
    ASSERT_TRUE(help->helpFound());
    QHelpIndexModel* index = help->engine()->indexModel();
    ASSERT_TRUE(testing_support::WaitFor([&] { return index->rowCount() > 0; }, 10000));
    // Matches a small letter followed by a capital, as in "fooBar" at "oB", or two capitals
    // followed by a small letter, as in "ABCode" at "BCo". "E-mail" matches neither, because the
    // hyphen separates its letters.
    const QRegularExpression keyName("[a-z][A-Z]|[A-Z]{2}[a-z]");
    for (int i = 0; i < index->rowCount(); ++i) {
        const QString keyword = index->data(index->index(i, 0), Qt::DisplayRole).toString();
        EXPECT_FALSE(keyword.contains(keyName)) << keyword.toStdString();
    }

    QAbstractItemView* shown = help->indexList();
    // Reads the rows from the model of the list view, so the result is what the list offers after
    // filtering, not the whole index.
    auto entries = [&] {
        QStringList out;
        for (int i = 0; i < shown->model()->rowCount(); ++i)
            out << shown->model()->index(i, 0).data().toString();
        return out;
    };
    for (const char* typed : {"email", "E-mail", "e-mail", "EMAIL"}) {
        SCOPED_TRACE(typed);
        // keyClicks adds to the text already in the field, so each spelling starts from an empty
        // filter.
        help->indexFilter()->clear();
        QTest::keyClicks(help->indexFilter(), typed);
        const QStringList found = entries();
        EXPECT_TRUE(found.contains("E-mail notification")) << found.join('|').toStdString();
        EXPECT_TRUE(found.contains("Configure e-mail")) << found.join('|').toStdString();
        // Without this check an unfiltered list would pass too, since it also holds both e-mail
        // entries.
        EXPECT_FALSE(found.contains("Licence"));
    }
    help->indexFilter()->clear();
    QTest::keyClicks(help->indexFilter(), "email server");
    QTest::keyClick(help->indexFilter(), Qt::Key_Return);
    EXPECT_TRUE(Source(help).endsWith("/options.html#email")) << Source(help).toStdString();
    // A click on an entry opens its topic too.
    help->indexFilter()->clear();
    QTest::keyClicks(help->indexFilter(), "placeholders");
    // Exactly one entry must be left, so that the click on row 0 below is known to hit
    // "Placeholders".
    ASSERT_EQ(entries(), QStringList{"Placeholders"});
    // Item views take mouse events on their viewport, and visualRect gives its result in viewport
    // coordinates.
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, {},
                      shown->visualRect(shown->model()->index(0, 0)).center());
    EXPECT_TRUE(Source(help).endsWith("/templates.html#placeholders"))
        << Source(help).toStdString();
}

// One click on an entry of the contents opens its topic; Back and Forward (buttons, Alt+Left,
// Alt+Right) walk the topics shown.
TEST_F(Help, ContentsOpenWithOneClickAndBackAndForwardWalkTheTopics) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 1);
    ASSERT_TRUE(help->helpFound());
    // The start page has to be shown before the first click, as it is the first step of the
    // history that Back returns to later.
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return Source(help).endsWith("/index.html"); }, 10000));
    QHelpContentWidget* contents = help->engine()->contentWidget();
    QPushButton* back = help->findChild<QPushButton*>("back");
    QPushButton* forward = help->findChild<QPushButton*>("forward");
    ASSERT_TRUE(back && forward);
    EXPECT_EQ(back->text(), "&Back");
    EXPECT_EQ(forward->text(), "&Forward");
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    // Finds an entry by title among the children of the first top-level entry and clicks it as a
    // user would. It scrolls there first, because an entry outside the visible area cannot be hit.
    // An unknown title is recorded as a failure, so a renamed topic does not pass unnoticed.
    auto clickEntry = [&](const QString& title) {
        QHelpContentModel* model = help->engine()->contentModel();
        const QModelIndex top = model->index(0, 0);
        for (int i = 0; i < model->rowCount(top); ++i) {
            const QModelIndex entry = model->index(i, 0, top);
            if (model->data(entry, Qt::DisplayRole).toString() == title) {
                contents->scrollTo(entry);
                QTest::mouseClick(contents->viewport(), Qt::LeftButton, {},
                                  contents->visualRect(entry).center());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
    };
    clickEntry("The search editor");
    EXPECT_TRUE(Source(help).endsWith("/editor.html")) << Source(help).toStdString();
    clickEntry("Notifications");
    EXPECT_TRUE(Source(help).endsWith("/notifications.html")) << Source(help).toStdString();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    // The history is now index, editor, notifications, with the last one shown. Two steps back
    // reach index, where Back is disabled, and one step forward ends on editor, where the key
    // checks below begin.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(Source(help).endsWith("/editor.html"));
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(Source(help).endsWith("/index.html"));
    EXPECT_FALSE(back->isEnabled());
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_TRUE(Source(help).endsWith("/editor.html"));

    // The keys, wherever the focus is in the window.
    help->activateWindow();
    // Keyboard focus only takes effect in an active window, so the key presses wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    // Each round goes forward to notifications and back to editor, so the second widget starts
    // from the same place as the first.
    for (QWidget* focus : QList<QWidget*>{contents, help->browser()}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Right, Qt::AltModifier);
        EXPECT_TRUE(Source(help).endsWith("/notifications.html")) << Source(help).toStdString();
        QTest::keyClick(focus, Qt::Key_Left, Qt::AltModifier);
        EXPECT_TRUE(Source(help).endsWith("/editor.html")) << Source(help).toStdString();
    }
}

// Works on the page data in the help engine rather than on clicks, so it covers links that no
// other test opens.
TEST_F(Help, EveryLinkOfTheTopicsLeadsSomewhere) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 1);
    ASSERT_TRUE(help->helpFound());
    QHelpEngine* engine = help->engine();
    const QString ns = engine->registeredDocumentations().value(0);
    const QList<QUrl> pages = engine->files(ns, QString(), "html");
    // The lower bound keeps the loop from passing simply because no pages were found.
    ASSERT_GE(pages.size(), 12);
    const QRegularExpression link("href=\"([^\"]+)\"");
    for (const QUrl& page : pages) {
        const QString html = QString::fromUtf8(engine->fileData(page));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            // Links are relative to their page. On options.html, "#email" resolves to options.html
            // with the fragment "email", and "index.html" to its neighbour.
            const QUrl target = page.resolved(QUrl(it.next().captured(1)));
            SCOPED_TRACE((page.fileName() + " -> " + target.toString()).toStdString());
            // The fragment is cut off because the engine looks up files, not places in them. It is
            // then searched for as a name="..." attribute in the target; an id attribute would not
            // count.
            const QByteArray data = engine->fileData(target.adjusted(QUrl::RemoveFragment));
            ASSERT_FALSE(data.isEmpty());
            if (target.hasFragment()) {
                EXPECT_TRUE(data.contains(("name=\"" + target.fragment() + "\"").toUtf8()));
            }
        }
    }
    // The keywords of the index lead to topics as well.
    QHelpIndexModel* index = engine->indexModel();
    ASSERT_TRUE(testing_support::WaitFor([&] { return index->rowCount() > 0; }, 10000));
    for (int i = 0; i < index->rowCount(); ++i) {
        const QString keyword = index->data(index->index(i, 0), Qt::DisplayRole).toString();
        SCOPED_TRACE(keyword.toStdString());
        const QList<QHelpLink> docs = engine->documentsForKeyword(keyword);
        // One topic per keyword is required: none would leave docs[0] without an element, and two
        // would leave open which one is meant.
        ASSERT_EQ(docs.size(), 1);
        EXPECT_FALSE(engine->fileData(docs[0].url.adjusted(QUrl::RemoveFragment)).isEmpty());
    }
}

TEST_F(Help, LinksOutsideTheHelpGoToTheDesktop) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 1);
    help->showTopic("getting-started.html");
    EXPECT_TRUE(Source(help).endsWith("/getting-started.html"));
    help->browser()->setHtml("<a href=\"https://www.example.org/\">out</a>");
    // The signal is emitted directly, so the test does not depend on where the link is drawn. The
    // recorded list must then hold this one address and nothing else.
    emit help->browser()->anchorClicked(QUrl("https://www.example.org/"));
    EXPECT_EQ(opened, QStringList{"https://www.example.org/"});
}

// InstallHelp is left out at first, so the program folder has no Help folder when the command
// runs.
TEST_F(Help, MissingHelpIsSaidInTheWindow) {
    frmMain w;
    w.mnuHelpClick(3);
    HelpWindow* help = platform::help::OpenHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->helpFound());
    // The search tab is still selected as the command asked, though the tabs are disabled without
    // help.
    EXPECT_EQ(help->tabs()->currentIndex(), 2);
    EXPECT_FALSE(help->tabs()->isEnabled());
    const QString text = help->browser()->toPlainText();
    EXPECT_TRUE(text.contains("The help could not be found")) << text.toStdString();
    EXPECT_TRUE(text.contains(folder.file("Help"))) << text.toStdString();
    // No empty collection is left behind.
    EXPECT_FALSE(QFile::exists(folder.file("Help/VTHelp.qhc")));

    // Once the help is there, the next command opens it.
    InstallHelp();
    w.mnuHelpClick(1);
    // The window is asked for again instead of using the earlier pointer, since the command may
    // have replaced it.
    ASSERT_TRUE(platform::help::OpenHelpWindow());
    EXPECT_TRUE(platform::help::OpenHelpWindow()->helpFound());
}

} // namespace
