#include "app/frmmain.h"
#include "platform/help/helpwindow.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QLineEdit>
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
        platform::SetShellOpener([this](const QString& t) { opened << t; });
    }
    void TearDown() override {
        platform::ResetShellOpener();
        delete platform::help::OpenHelpWindow();
    }
    void InstallHelp() {
        QDir().mkpath(folder.file("Help"));
        for (const char* name : {"VTHelp.qch", "VTHelp.qhc"})
            ASSERT_TRUE(QFile::copy(testing_support::BinDir() + "/Help/" + name,
                                    folder.file(QString("Help/") + name)));
    }
    static QString Source(HelpWindow* w) { return w->browser()->source().toString(); }

    testing_support::TempFolder folder;
    QStringList opened;
};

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
    EXPECT_EQ(platform::help::OpenHelpWindow(), help);
    EXPECT_EQ(help->tabs()->currentIndex(), 1);

    // The search page opens without a search being run.
    QSignalSpy searching(help->engine()->searchEngine(), &QHelpSearchEngine::searchingStarted);
    w.mnuHelpClick(3);
    EXPECT_EQ(help->tabs()->currentIndex(), 2);
    EXPECT_TRUE(help->engine()->searchEngine()->queryWidget()->searchInput().isEmpty());
    QTest::qWait(200);
    EXPECT_EQ(searching.count(), 0);
    EXPECT_EQ(help->engine()->searchEngine()->searchResultCount(), 0);
}

TEST_F(Help, IndexAndSearchLeadToTopics) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 2);
    ASSERT_TRUE(help->helpFound());
    ASSERT_TRUE(testing_support::WaitFor(
        [&] { return help->engine()->indexModel()->rowCount() > 0; }, 10000));

    // Typing narrows the index; Enter opens the keyword's topic.
    QTest::keyClicks(help->indexFilter(), "placeholders");
    QTest::keyClick(help->indexFilter(), Qt::Key_Return);
    EXPECT_TRUE(Source(help).endsWith("/templates.html#placeholders"))
        << Source(help).toStdString();

    // The full-text search finds the topics that name a word, once its index is made.
    QHelpSearchEngine* search = help->engine()->searchEngine();
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    search->reindexDocumentation();
    ASSERT_TRUE(indexed.wait(30000));
    QSignalSpy finished(search, &QHelpSearchEngine::searchingFinished);
    search->search("hardinfo");
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_GE(search->searchResultCount(), 1);
    EXPECT_TRUE(search->searchResults(0, 10).first().url().toString().endsWith("/support.html"));
}

TEST_F(Help, EveryLinkOfTheTopicsLeadsSomewhere) {
    InstallHelp();
    HelpWindow* help = platform::help::ShowHelp(folder.file("Help/VTHelp.qhc"), 1);
    ASSERT_TRUE(help->helpFound());
    QHelpEngine* engine = help->engine();
    const QString ns = engine->registeredDocumentations().value(0);
    const QList<QUrl> pages = engine->files(ns, QString(), "html");
    ASSERT_GE(pages.size(), 12);
    const QRegularExpression link("href=\"([^\"]+)\"");
    for (const QUrl& page : pages) {
        const QString html = QString::fromUtf8(engine->fileData(page));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QUrl target = page.resolved(QUrl(it.next().captured(1)));
            SCOPED_TRACE((page.fileName() + " -> " + target.toString()).toStdString());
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
    emit help->browser()->anchorClicked(QUrl("https://www.example.org/"));
    EXPECT_EQ(opened, QStringList{"https://www.example.org/"});
}

TEST_F(Help, MissingHelpIsSaidInTheWindow) {
    frmMain w;
    w.mnuHelpClick(3);
    HelpWindow* help = platform::help::OpenHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->helpFound());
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
    ASSERT_TRUE(platform::help::OpenHelpWindow());
    EXPECT_TRUE(platform::help::OpenHelpWindow()->helpFound());
}

} // namespace
