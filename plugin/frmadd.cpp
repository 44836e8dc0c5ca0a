#include "plugin/frmadd.h"

#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "platform/runprogram.h"
#include "platform/userstore.h"
#include "plugin/nativehost.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "store/templatelist.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <stdexcept>

namespace plugin {
namespace {

// "Verdana" 8.25 point where the desktop has it, else the desktop's own family at that size,
// so the texts keep fitting the form's measures.
QFont VerdanaFont() {
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Verdana")))
        font.setFamily(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    return font;
}

// A failure of Add or Launch Full Application: its number, a blank and its description.
struct Failure : std::runtime_error {
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number(number) {}
    int number;
};

void ShowFailure(int number, const QString& description) {
    platform::MsgBox(QString::number(number) + u' ' + description,
                     QCoreApplication::applicationName());
}

// Our failures carry no Windows error number; the generic one of a failed call stands in.
constexpr int kGenericFailure = 5;

// A program file of the program folder as a command line word, quoted so that blanks or quotes
// in the folder's name stay part of it.
QString QuotedProgram(const QString& name) {
    QString path = platform::ProgramFolder() + u'/' + name;
    path.replace(u'\\', QStringLiteral("\\\\"));
    path.replace(u'"', QStringLiteral("\\\""));
    return u'"' + path + u'"';
}

void Start(const QString& commandLine) {
    const platform::RunResult r = platform::RunProgram(commandLine);
    if (r.started)
        return;
    if (r.error == ENOENT)
        throw Failure(53, QStringLiteral("File not found"));
    throw Failure(kGenericFailure, r.description);
}

// The file name of the template list's default entry. A search added here with Email ticked
// then finds its template, as one made in the editor does. When no file carries the default
// title, the shipped default's file name: the search mails as soon as that file is back.
QString DefaultTemplateFile() {
    dialogs::TemplateFileArray files;
    const int index = dialogs::DefaultTemplateIndex(dialogs::ListTemplates(files, {}));
    return index < 0 ? QStringLiteral("Default.htm") : files[static_cast<size_t>(index)];
}

} // namespace

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

frmAdd::frmAdd()
    // A fixed tool window: no minimize or maximize button, not in the task bar.
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    setObjectName(QStringLiteral("frmAdd"));
    setWindowTitle(QStringLiteral("Schedule URL Search"));
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    const QFont verdana = VerdanaFont();

    lblkeyword = new QLabel(QStringLiteral("Keyword(s):"), this);
    place(lblkeyword, 120, 120, 1095, 255);
    lblkeyword->setFont(verdana);

    txtkeyword = new QLineEdit(this);
    txtkeyword->setObjectName(QStringLiteral("txtkeyword"));
    place(txtkeyword, 1200, 120, 3015, 315);
    txtkeyword->setFont(verdana);
    // The selection is stored whole: the box holds as much as one message from the browser
    // can carry (a character takes at least one of its bytes).
    txtkeyword->setMaxLength(int(kMaxMessageBytes));

    cmdAdd = new QPushButton(QStringLiteral("Add"), this);
    place(cmdAdd, 4320, 120, 735, 375);
    cmdAdd->setFont(verdana);
    QPalette blue = cmdAdd->palette();
    blue.setColor(QPalette::Button, QColor(0, 0, 255));
    // Black on pure blue can hardly be read; the caption is white.
    blue.setColor(QPalette::ButtonText, Qt::white);
    cmdAdd->setPalette(blue);
    cmdAdd->setDefault(true);

    lbldetails = new LinkLabel(QStringLiteral("more..."), this);
    place(lbldetails, 240, 480, 735, 255);
    QFont link = verdana;
    link.setUnderline(true);
    lbldetails->setFont(link);
    QPalette blueText = lbldetails->palette();
    blueText.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lbldetails->setPalette(blueText);
    lbldetails->setCursor(Qt::PointingHandCursor);

    frmOptions = new QGroupBox(QStringLiteral("Search Options"), this);
    place(frmOptions, 120, 840, 4935, 975);
    frmOptions->setFont(verdana);

    Label1 = new QLabel(QStringLiteral("Check every: "), frmOptions);
    place(Label1, 120, 240, 1215, 255);
    Label1->setFont(verdana);

    // The other controls keep the desktop's font.
    const QFont desktop = QApplication::font();
    txtinterval = new QLineEdit(QStringLiteral("10"), frmOptions);
    place(txtinterval, 1560, 240, 495, 315);
    txtinterval->setFont(desktop);

    cmbmultiplier = new QComboBox(frmOptions);
    place(cmbmultiplier, 2160, 240, 2175, 315);
    cmbmultiplier->setFont(desktop);

    chkreverse =
        new QCheckBox(QStringLiteral("Reverse Search (keyword not found on the page)"), frmOptions);
    place(chkreverse, 120, 600, 4575, 255);
    chkreverse->setFont(verdana);

    Frame1 = new QGroupBox(QStringLiteral("Notification Options"), this);
    place(Frame1, 120, 1920, 4935, 855);
    Frame1->setFont(verdana);

    chksystray = new QCheckBox(QStringLiteral("Desktop System Tray"), Frame1);
    place(chksystray, 240, 240, 1935, 255);
    chksystray->setFont(desktop);
    chksystray->setChecked(true);

    chkemail = new QCheckBox(QStringLiteral("Email: "), Frame1);
    place(chkemail, 240, 480, 735, 255);
    chkemail->setFont(desktop);

    txtemail = new QLineEdit(Frame1);
    place(txtemail, 1080, 480, 3735, 315);
    txtemail->setFont(desktop);

    // The address lies behind the notification frame: it is kept, not seen.
    lblurl = new QLabel(this);
    place(lblurl, 120, 2160, 4095, 255);
    lblurl->setTextFormat(Qt::PlainText);
    lblurl->lower();

    cmdfull = new QPushButton(QStringLiteral("Launch Full Application"), this);
    place(cmdfull, 2280, 2880, 2775, 375);
    cmdfull->setFont(verdana);
    cmdfull->setAutoDefault(false);
    platform::ShowLabelsAsPlainText(this);

    // The frames are opaque: the address label behind the notification frame stays unseen.
    for (QGroupBox* frame : {frmOptions, Frame1})
        frame->setAutoFillBackground(true);
    applyPlaces();

    connect(lbldetails, &LinkLabel::clicked, this, &frmAdd::lbldetailsClick);
    connect(cmdAdd, &QPushButton::clicked, this, &frmAdd::cmdAddClick);
    connect(cmdfull, &QPushButton::clicked, this, &frmAdd::cmdfullClick);

    setTabOrder(txtkeyword, cmdAdd);
    setTabOrder(cmdAdd, txtinterval);
    setTabOrder(txtinterval, cmbmultiplier);
    setTabOrder(cmbmultiplier, chkreverse);
    setTabOrder(chkreverse, chksystray);
    setTabOrder(chksystray, chkemail);
    setTabOrder(chkemail, txtemail);
    setTabOrder(txtemail, cmdfull);
    txtkeyword->setFocus();
    Load();
}

void frmAdd::place(QWidget* w, int left, int top, int width, int height) {
    places_.Add(w, left, top, width, height);
}

void frmAdd::applyPlaces() {
    // The form is drawn at 15 twips a pixel for a small system font. The desktop's font is
    // usually larger, so the whole form grows evenly until every text fits its control: a
    // caption its width, a line of text its height.
    places_.ResetScale();
    // Measured with the style's fonts, as the window will show them.
    ensurePolished();
    for (const platform::TwipsPlaces::Place& p : places_.places())
        p.widget->ensurePolished();
    for (const platform::TwipsPlaces::Place& p : places_.places()) {
        if (p.widget == lblurl)
            continue;
        const QFontMetrics fm = p.widget->fontMetrics();
        int need = 0;
        if (auto* button = qobject_cast<QPushButton*>(p.widget))
            need = fm.horizontalAdvance(button->text()) + 12;
        else if (auto* frame = qobject_cast<QGroupBox*>(p.widget))
            need = fm.horizontalAdvance(frame->title()) + 16;
        else if (qobject_cast<QLabel*>(p.widget) || qobject_cast<QCheckBox*>(p.widget))
            need = p.widget->sizeHint().width();
        places_.Need(need, p.twips.width());
        places_.Need(fm.height(), p.twips.height());
    }
    places_.Apply();
    // The controls reach the form's right edge; the window keeps the left margin there too.
    int right = kWidthTwips - kFrameWidthTwips;
    for (const platform::TwipsPlaces::Place& p : places_.places()) {
        if (p.widget->parentWidget() == this)
            right = std::max(right, p.twips.right() + 1 + kMarginTwips);
    }
    clientWidthTwips_ = right;
    SetHeightTwips(heightTwips_);
}

void frmAdd::SetHeightTwips(int twips) {
    heightTwips_ = twips;
    setFixedSize(px(clientWidthTwips_), px(twips - kFrameHeightTwips));
}

int frmAdd::HeightTwips() const {
    return heightTwips_;
}

void frmAdd::Load() {
    SetHeightTwips(kCollapsedHeightTwips);
    lbldetails->setText(QStringLiteral("more..."));
    const QString seconds =
        platform::GetSetting(QStringLiteral("Tamblewick"), QStringLiteral("Settings"),
                             QString::fromLatin1(store::setting::EnableSeconds.key),
                             QString::fromLatin1(store::setting::EnableSeconds.def));
    cmbmultiplier->clear();
    if (seconds.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        cmbmultiplier->addItem(QStringLiteral("Seconds"));
    cmbmultiplier->addItems(
        {QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
    cmbmultiplier->setCurrentIndex(0);
}

void frmAdd::lbldetailsClick() {
    if (lbldetails->text() == QLatin1String("more...")) {
        SetHeightTwips(kExpandedHeightTwips);
        lbldetails->setText(QStringLiteral("less"));
    } else {
        SetHeightTwips(kCollapsedHeightTwips);
        lbldetails->setText(QStringLiteral("more..."));
    }
}

void frmAdd::cmdAddClick() {
    try {
        const QString connectionString = store::ConnectionString();
        if (connectionString.isEmpty())
            return;
        std::unique_ptr<platform::db::Connection> db;
        try {
            db = store::Connect(connectionString);
        } catch (const std::exception& e) {
            throw Failure(kGenericFailure, QString::fromUtf8(e.what()));
        }
        const QString address = lblurl->text();
        const QString keyword = txtkeyword->text();
        if (address.isEmpty() || keyword.isEmpty())
            return;
        const QString intervalText = txtinterval->text().trimmed();
        bool whole = false;
        const qlonglong interval = intervalText.toLongLong(&whole);
        // A whole number the scheduler cannot read would store a search that never runs: it is
        // refused as too large, as a number that does not fit at all is.
        static const QRegularExpression kSignedDigits(QStringLiteral("^[+-]?[0-9]+$"));
        if (!whole && !kSignedDigits.match(intervalText).hasMatch())
            throw Failure(13, QStringLiteral("Type mismatch"));
        if (!whole || !store::IsReadableInterval(interval))
            throw Failure(6, QStringLiteral("Overflow"));
        try {
            db->Execute(
                QStringLiteral(
                    "INSERT INTO search (VLignorecase, VLURL, VLfind, VLemail, VLactive,"
                    " VLinterval, VLmultiplier, VLdeactivate, VLdelete, VLchkrun, VLchkemail,"
                    " VLemailtemplate, VLruntext, VLchkunique, VLfindtoggle, VLEmailSubject, VLDN,"
                    " VLsearchtimeout, VLasie, VLwhitespace)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {1,
                 address,
                 keyword,
                 txtemail->text(),
                 int(store::Active),
                 int(interval),
                 cmbmultiplier->currentText(),
                 0,
                 0,
                 0,
                 chkemail->isChecked() ? 1 : 0,
                 DefaultTemplateFile(),
                 QString(),
                 1,
                 chkreverse->isChecked() ? 1 : 0,
                 QStringLiteral("Search Event Notification"),
                 chksystray->isChecked() ? 1 : 0,
                 20,
                 1,
                 0});
        } catch (const std::exception& e) {
            throw Failure(kGenericFailure, QString::fromUtf8(e.what()));
        }
        db->Close();
        // The program started in the background: a running one ends at once and finds the
        // new row at its next pass.
        Start(QuotedProgram(QStringLiteral("vantorel")) + QStringLiteral(" /background"));
        added_ = true;
        hide();
    } catch (const Failure& f) {
        ShowFailure(f.number, QString::fromUtf8(f.what()));
    }
}

void frmAdd::cmdfullClick() {
    if (!QFile::exists(platform::ProgramFolder() + QStringLiteral("/vantorel")))
        return;
    try {
        Start(QuotedProgram(QStringLiteral("vantorel")) + QStringLiteral(" /front"));
    } catch (const Failure& f) {
        ShowFailure(f.number, QString::fromUtf8(f.what()));
    }
}

} // namespace plugin
