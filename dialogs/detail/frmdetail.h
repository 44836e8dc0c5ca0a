#pragma once
#include "platform/window.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The status detail viewer: shows the page text of the worker window of its thread and saves
// or prints it. Nothing in the program's own windows opens it: the main window's Status Detail
// entry is hidden, and nothing creates its class "Vantorel.CLSFRMDetail".
class frmDetail : public QMainWindow, public platform::Window {
    Q_OBJECT
public:
    // Where filldetail takes the text from. Empty: the worker window of the calling thread,
    // or an empty text when that thread has none.
    using PageTextSource = std::function<QString()>;

    explicit frmDetail(PageTextSource source = {});

    // text1 = the page text of the worker window of this window's thread.
    void filldetail();

    // The main thread's viewer, as the menu command shows it: made on first use, and made
    // again after its close box unloaded it.
    static frmDetail* MainInstance();

    // The text box's lines as it wraps them, and their number.
    QStringList lines() const;
    int lineCount() const { return static_cast<int>(lines().size()); }

    // Menu commands.
    void mnuSaveClick();
    void mnuprintClick();
    void mnucloseClick();

    // Controls.
    QPlainTextEdit* text1 = nullptr;
    QLabel* lblURL = nullptr;
    QLabel* last = nullptr;
    QLabel* aGetLineCount = nullptr;
    QPushButton* Command1 = nullptr;
    QMenu* mnufile = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuprint = nullptr;
    QAction* mnuclose = nullptr;

    // A printed line holds at most this many characters.
    static constexpr int kPrintLineChars = 80;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load();
    void TakeLineCount();

    PageTextSource source_;
};
