/*
 * Shows a block of page text in a window where it can be read, saved as a file or printed. The
 * constructor builds the controls and then loads the text, taken from the source function it was
 * given or else from the worker window of the current thread. Each change of the text or of the
 * box's size makes the window count the wrapped lines again for a hidden label. Printing uses
 * those same wrapped lines, while saving writes the text without the wrapping.
 */
#include "frmdetail.h"

#include "platform/commondialog/printer.h"
#include "platform/commondialog/savedialog.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "worker/frmevent.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>

using platform::TwipsToPixels;

namespace {
// The text box keeps these margins inside the window, as the window is sized.
constexpr int kLeft = TwipsToPixels(120);
constexpr int kTop = TwipsToPixels(480);

// A text box that says when it has taken a new size, after it wrapped its text again.
class TextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class wraps the text to the new width first; a callback run before it would
        // count the old lines.
        QPlainTextEdit::resizeEvent(event);
        if (resized)
            resized();
    }
};
} // namespace

frmDetail::frmDetail(PageTextSource source) : source_(std::move(source)) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    setObjectName(QStringLiteral("frmDetail"));
    setAttribute(Qt::WA_DeleteOnClose); // the close box unloads; Close only hides
    setWindowTitle(QStringLiteral("Status Detail"));
    setCaption(windowTitle());

    mnufile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuSave = mnufile->addAction(QStringLiteral("&Save As"), this, &frmDetail::mnuSaveClick);
    mnuprint = mnufile->addAction(QStringLiteral("&Print"), this, &frmDetail::mnuprintClick);
    mnuclose = mnufile->addAction(QStringLiteral("&Close"), this, &frmDetail::mnucloseClick);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    lblURL = new QLabel(central);
    lblURL->setGeometry(TwipsToPixels(120), 0, TwipsToPixels(7335), TwipsToPixels(255));
    last = new QLabel(central);
    last->setGeometry(TwipsToPixels(120), TwipsToPixels(240), TwipsToPixels(3135),
                      TwipsToPixels(255));
    aGetLineCount = new QLabel(central);
    aGetLineCount->hide();
    platform::ShowLabelsAsPlainText(this);
    Command1 = new QPushButton(QStringLiteral("Command1"), central);
    Command1->hide();
    auto* box = new TextBox(central);
    box->resized = [this] { TakeLineCount(); };
    // text1 is set before the first setGeometry, since TakeLineCount, reached through the resize
    // callback, works through this pointer.
    text1 = box;
    text1->setObjectName(QStringLiteral("text1"));
    text1->setGeometry(kLeft, kTop, TwipsToPixels(7335), TwipsToPixels(5295));
    text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Connected before Load, so the first text is counted too.
    connect(text1, &QPlainTextEdit::textChanged, this, &frmDetail::TakeLineCount);

    resize(TwipsToPixels(7590), TwipsToPixels(5880));
    text1->setFocus();
    Load();
}

void frmDetail::Load() {
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
    filldetail();
}

// A given source wins over the worker window. With neither, the empty text replaces whatever the
// box showed.
void frmDetail::filldetail() {
    QString text;
    if (source_) {
        text = source_();
    } else if (worker::frmevent* w = worker::frmevent::OfThisThread()) {
        text = w->txthtml;
    }
    text1->setPlainText(text);
}

frmDetail* frmDetail::MainInstance() {
    // The pointer turns null when the close box deletes the window, and the next call makes a new
    // one. After the Close command the window is merely hidden and comes back as the same object.
    static QPointer<frmDetail> instance;
    if (!instance)
        instance = new frmDetail();
    return instance;
}

void frmDetail::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QWidget* area = centralWidget();
    // In a window too small to leave the box a positive size, the box keeps its last geometry.
    if (area && area->width() > 2 * kLeft && area->height() > kTop + kLeft)
        text1->setGeometry(kLeft, kTop, area->width() - 2 * kLeft, area->height() - kTop - kLeft);
    // The box takes the line count again once it has wrapped its text at the new size.
}

QStringList frmDetail::lines() const {
    QStringList result;
    QTextDocument* doc = text1->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Lays the block out at the box's width when it has not been yet.
        layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        const QString text = block.text();
        // A block without laid out lines still counts as one line, with its whole text.
        if (!lines || lines->lineCount() == 0) {
            result << text;
            continue;
        }
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            // Start and length count within the block: "abcdef" wrapped after four characters
            // gives 0 and 4 for "abcd", then 4 and 2 for "ef".
            result << text.mid(line.textStart(), line.textLength());
        }
    }
    return result;
}

void frmDetail::TakeLineCount() {
    aGetLineCount->setText(QStringLiteral("GetLineCount = ") + QString::number(lineCount()));
}

void frmDetail::mnuSaveClick() {
    const QString path = platform::ShowSave(this, platform::ProgramFolder(), QStringLiteral("htm"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // The flush is part of the test because write may just fill a buffer; a full disk can show up
    // there first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text1->toPlainText().toUtf8()) < 0 || !file.flush()) {
        platform::MsgBox(QStringLiteral("Unable to save ") + path + QStringLiteral(": ") +
                             file.errorString(),
                         QCoreApplication::applicationName());
    }
}

// Prints the lines as the box wraps them, each cut at kPrintLineChars: of a line of 100 characters
// the first 80 are printed.
void frmDetail::mnuprintClick() {
    platform::LinePrinter printer;
    for (const QString& line : lines())
        printer.Print(line.left(kPrintLineChars));
    if (!printer.EndDoc())
        platform::MsgBox(QStringLiteral("Unable to print: no printer is available."),
                         QCoreApplication::applicationName());
}

void frmDetail::mnucloseClick() {
    // Hiding does not trigger the deletion that closing does, so the window and its text stay in
    // memory.
    hide();
}
