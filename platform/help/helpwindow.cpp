#include "helpwindow.h"

#include "platform/shell.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

namespace platform::help {
namespace {

QPointer<HelpWindow> g_window;

// A text browser that reads the collection's own pages and hands every other address to the
// desktop (a web page opens in the user's browser).
class TopicBrowser : public QTextBrowser {
public:
    TopicBrowser(QHelpEngine* engine, QWidget* parent) : QTextBrowser(parent), engine_(engine) {
        setOpenLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
            const QUrl url = source().resolved(link);
            if (url.scheme() == QLatin1String("qthelp"))
                setSource(url);
            else
                ShellExecute(url.toString());
        });
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = source().resolved(name);
        if (engine_ && url.scheme() == QLatin1String("qthelp"))
            return engine_->fileData(url);
        return QTextBrowser::loadResource(type, name);
    }

private:
    QHelpEngine* engine_;
};

// Text as the index compares it: without regard to case, hyphens or blanks, so that "email"
// finds "E-mail" and "e mail" finds "Email".
QString Folded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != u'-' && !c.isSpace())
            out += c.toCaseFolded();
    return out;
}

// The index's keywords that hold the typed text.
class IndexFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setTyped(const QString& typed) {
        typed_ = Folded(typed);
        invalidateFilter();
    }
    // The entry Enter opens: the first that begins with the typed text, else the first shown.
    QModelIndex best() const {
        for (int i = 0; i < rowCount(); ++i)
            if (Folded(index(i, 0).data().toString()).startsWith(typed_))
                return index(i, 0);
        return index(0, 0);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        return Folded(sourceModel()->index(row, 0, parent).data().toString()).contains(typed_);
    }

private:
    QString typed_;
};

QWidget* Page(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    return page;
}

} // namespace

HelpWindow::HelpWindow(const QString& collectionFile)
    : QWidget(nullptr, Qt::Window), collectionFile_(collectionFile) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QApplication::applicationName() + QStringLiteral(" Help"));
    resize(940, 620);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));

    // The collection and its topics must both be there: an engine opened on a missing
    // collection would make an empty one.
    const QFileInfo collection(collectionFile);
    const QString topics = collection.path() + QLatin1Char('/') + collection.completeBaseName() +
                           QStringLiteral(".qch");
    if (collection.isFile() && QFileInfo(topics).isFile()) {
        engine_ = new QHelpEngine(collectionFile, this);
        // The collection is only read. (The words of the search are indexed beside it.)
        engine_->setReadOnly(true);
        found_ = engine_->setupData() && !engine_->registeredDocumentations().isEmpty();
    }
    browser_ = new TopicBrowser(engine_, this);
    browser_->setObjectName(QStringLiteral("topic"));

    if (found_) {
        buildPages();
    } else {
        for (const char* name : {"&Contents", "&Index", "&Search"})
            tabs_->addTab(new QWidget(tabs_), QString::fromLatin1(name));
        tabs_->setEnabled(false);
        showMissing(engine_ ? engine_->error() : QString());
    }

    // Back and Forward walk the topics shown, as in a web browser (also Alt+Left, Alt+Right).
    auto* back =
        new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("&Back"), this);
    back->setObjectName(QStringLiteral("back"));
    auto* forward = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward),
                                    QStringLiteral("&Forward"), this);
    forward->setObjectName(QStringLiteral("forward"));
    for (QPushButton* b : {back, forward}) {
        b->setEnabled(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    connect(backKey, &QShortcut::activated, browser_, &QTextBrowser::backward);
    auto* forwardKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    connect(forwardKey, &QShortcut::activated, browser_, &QTextBrowser::forward);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch(1);
    auto* topicPane = new QWidget(this);
    auto* topicLayout = new QVBoxLayout(topicPane);
    topicLayout->setContentsMargins(0, 0, 0, 0);
    topicLayout->addLayout(buttons);
    topicLayout->addWidget(browser_);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(tabs_);
    splitter->addWidget(topicPane);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 660});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::buildPages() {
    // The contents: one click on an entry opens its topic (Enter too).
    QHelpContentWidget* contents = engine_->contentWidget();
    contents->setObjectName(QStringLiteral("contents"));
    const auto openEntry = [this](const QModelIndex& entry) {
        if (QHelpContentItem* item = engine_->contentModel()->contentItemAt(entry))
            openTopic(item->url());
    };
    connect(contents, &QAbstractItemView::clicked, this, openEntry);
    connect(contents, &QAbstractItemView::activated, this, openEntry);
    tabs_->addTab(Page(tabs_, {contents}), QStringLiteral("&Contents"));

    // The index: type to narrow it, Enter or a click opens the topic.
    auto* lookFor = new QLabel(QStringLiteral("&Look for:"), tabs_);
    indexFilter_ = new QLineEdit(tabs_);
    indexFilter_->setObjectName(QStringLiteral("indexFilter"));
    lookFor->setBuddy(indexFilter_);
    auto* keywords = new IndexFilter(this);
    keywords->setSourceModel(engine_->indexModel());
    auto* index = new QListView(tabs_);
    index->setObjectName(QStringLiteral("index"));
    index->setModel(keywords);
    index->setEditTriggers(QAbstractItemView::NoEditTriggers);
    index->setUniformItemSizes(true);
    indexList_ = index;
    const auto openKeyword = [this](const QModelIndex& entry) {
        const QList<QHelpLink> links = engine_->documentsForKeyword(entry.data().toString());
        if (!links.isEmpty())
            openTopic(links.first().url);
    };
    connect(indexFilter_, &QLineEdit::textChanged, keywords, [keywords, index](const QString& t) {
        keywords->setTyped(t);
        index->setCurrentIndex(keywords->best());
    });
    connect(indexFilter_, &QLineEdit::returnPressed, index, [index, openKeyword] {
        if (index->currentIndex().isValid())
            openKeyword(index->currentIndex());
    });
    connect(index, &QAbstractItemView::clicked, this, openKeyword);
    connect(index, &QAbstractItemView::activated, this, openKeyword);
    QWidget* indexPage = Page(tabs_, {lookFor, indexFilter_, index});
    indexPage->setFocusProxy(indexFilter_);
    tabs_->addTab(indexPage, QStringLiteral("&Index"));

    // Full-text search: the words typed, then Search; the topics found open with a click.
    QHelpSearchEngine* search = engine_->searchEngine();
    QHelpSearchQueryWidget* query = search->queryWidget();
    query->setObjectName(QStringLiteral("query"));
    QHelpSearchResultWidget* results = search->resultWidget();
    results->setObjectName(QStringLiteral("results"));
    connect(query, &QHelpSearchQueryWidget::search, search,
            [search, query] { search->search(query->searchInput()); });
    connect(results, &QHelpSearchResultWidget::requestShowLink, this,
            [this](const QUrl& url) { openTopic(url); });
    QWidget* searchPage = Page(tabs_, {query, results});
    searchPage->setFocusProxy(query);
    tabs_->addTab(searchPage, QStringLiteral("&Search"));
    // The index of the words is made (or brought up to date) in the background.
    search->scheduleIndexDocumentation();

    // The first topic of the contents is the start page.
    connect(engine_->contentModel(), &QHelpContentModel::contentsCreated, this, [this, contents] {
        contents->expandToDepth(0);
        if (browser_->source().isEmpty())
            if (QHelpContentItem* home =
                    engine_->contentModel()->contentItemAt(engine_->contentModel()->index(0, 0)))
                browser_->setSource(home->url());
    });
}

void HelpWindow::openTopic(const QUrl& url) {
    // A second click on the topic shown adds nothing to Back.
    if (url != browser_->source())
        browser_->setSource(url);
}

void HelpWindow::showMissing(const QString& why) {
    const QFileInfo collection(collectionFile_);
    QString text =
        QStringLiteral("<h2>The help could not be found</h2><p>The help files %1 and %2 belong in "
                       "the folder <b>%3</b>, but they are missing or cannot be read there. "
                       "Install the program again to get its help back.</p>")
            .arg(collection.fileName().toHtmlEscaped(),
                 (collection.completeBaseName() + QStringLiteral(".qch")).toHtmlEscaped(),
                 collection.absolutePath().toHtmlEscaped());
    if (!why.isEmpty())
        text += QStringLiteral("<p>%1</p>").arg(why.toHtmlEscaped());
    browser_->setHtml(text);
}

void HelpWindow::showPage(int command) {
    const int page = command == kIndex ? 1 : command == kSearch ? 2 : 0;
    tabs_->setCurrentIndex(page);
    if (found_)
        tabs_->currentWidget()->setFocus();
}

void HelpWindow::showTopic(const QString& topic) {
    if (!found_)
        return;
    QUrl url(topic);
    if (url.scheme() != QLatin1String("qthelp")) {
        // A file name of the collection's own folder.
        const QStringList docs = engine_->registeredDocumentations();
        for (const QUrl& file : engine_->files(docs.first(), QString(), QStringLiteral("html")))
            if (file.fileName() == url.path())
                url = file;
    }
    browser_->setSource(url);
}

HelpWindow* ShowHelp(const QString& collectionFile, int command) {
    // Another collection, or one that was missing and may be there now: open it afresh.
    if (g_window && (g_window->collectionFile() != collectionFile || !g_window->helpFound()))
        delete g_window;
    if (!g_window)
        g_window = new HelpWindow(collectionFile);
    g_window->showPage(command);
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

HelpWindow* OpenHelpWindow() {
    return g_window;
}

} // namespace platform::help
