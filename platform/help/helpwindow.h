#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

class QAbstractItemView;
class QHelpEngine;
class QLineEdit;
class QTabWidget;
class QTextBrowser;

namespace platform::help {

// What a help command opens: the table of contents, the index, or the full-text search page.
enum HelpCommand { kContents = 1, kIndex = 2, kSearch = 3 };

// The program's help window: the collection's contents, index and search beside the topic.
// A collection that is missing is said so in the window.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& collectionFile);
    ~HelpWindow() override;

    QString collectionFile() const { return collectionFile_; }
    // False when the collection or its topics could not be opened.
    bool helpFound() const { return found_; }
    // Brings the page of a command to the front; the search page runs no search.
    void showPage(int command);
    // Shows a topic of the collection, by its address or its file name ("templates.html").
    void showTopic(const QString& topic);

    QTabWidget* tabs() const { return tabs_; }
    QTextBrowser* browser() const { return browser_; }
    QHelpEngine* engine() const { return engine_; }
    QLineEdit* indexFilter() const { return indexFilter_; }
    // The index's keywords as the window shows them, narrowed to what was typed.
    QAbstractItemView* indexList() const { return indexList_; }

private:
    void buildPages();
    void openTopic(const QUrl& url);
    void showMissing(const QString& why);

    QString collectionFile_;
    bool found_ = false;
    QHelpEngine* engine_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QLineEdit* indexFilter_ = nullptr;
    QAbstractItemView* indexList_ = nullptr;
};

// Shows the program's one help window on the page of command (1 contents, 2 index, 3 search),
// opening it on collectionFile first, or again when it showed another collection.
HelpWindow* ShowHelp(const QString& collectionFile, int command);
// The open help window, or null.
HelpWindow* OpenHelpWindow();

} // namespace platform::help
