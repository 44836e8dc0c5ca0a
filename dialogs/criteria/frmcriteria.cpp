// The search editor's window: its controls in their places and its life on the GUI thread.
// What the controls do is in frmcriteria_actions.cpp.
#include "frmcriteria.h"

#include "dialogs/criteria/clsfrmcriteria.h"
#include "platform/gui/plaintext.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionGroupBox>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace criteria {
namespace {

// The colour sample: a filled circle.
// The colour sample: a circle filled with the palette's window colour (black at first).
class ColorSample : public QWidget {
public:
    // The colour is kept in the palette and not in a field, so setting another Window colour on
    // the widget is all it takes to change the circle.
    explicit ColorSample(QWidget* parent) : QWidget(parent) {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(palette().color(QPalette::Window));
        // The pen is one pixel wide and centred on the outline. In a 17 pixel square the ellipse
        // runs from 0.5 to 16.5, so the whole line stays inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// A frame whose title row holds a control of its own (a check box, an option pair); the style
// draws the frame's line below that row.
class TitledFrame : public QGroupBox {
public:
    TitledFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}
    // The height of the title row in pixels, asked of the style. QRect::bottom() is the last row
    // inside the rectangle, hence the 1: a label from 0 with height 16 has bottom 15 and gives 16.
    // initStyleOption is protected in QGroupBox, so this has to be a member of a subclass.
    int titleRow() const {
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        return style()
                   ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this)
                   .bottom() +
               1;
    }
};

// Returns the widget with its own type, so that making, naming and placing a control nest in one
// expression.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A maxLength of 0 keeps QLineEdit's own limit.
QLineEdit* TextBox(QWidget* parent, const char* name, int maxLength = 0) {
    auto* box = Named(new QLineEdit(parent), name);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    return box;
}

} // namespace

// Records the place in twips, relative to the widget's parent. applyPlaces() settles the scale
// once all places are known. Pass fit as false for controls whose width does not depend on a
// caption, such as text boxes and frames; applyPlaces() then does not measure them.
template <class W> W* frmCriteria::place(W* w, int left, int top, int width, int height, bool fit) {
    places_.Add(w, left, top, width, height, fit);
    return w;
}

// The order matters: the labels must exist before they are set to plain text, the places must be
// recorded before applyPlaces() scales them, and Load() comes last, when the controls are there.
// If anything here throws, the destructor does not run, so NewFormThread releases the host itself
// in that case.
frmCriteria::frmCriteria(EditorHost* host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      host_(host) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    setObjectName(QStringLiteral("frmCriteria"));
    setWindowTitle(QString::fromLatin1(kCaption));
    // Closing deletes the editor, but hiding does not: one hidden by OK or Cancel stays in
    // OpenEditors() until it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    platform::ShowLabelsAsPlainText(this);
    applyPlaces();
    Load();
}

// Runs on the GUI thread while the host belongs to another, so the host is not deleted directly;
// deleteLater() leaves that to the host's event loop.
frmCriteria::~frmCriteria() {
    // The host goes on its own thread; with it the editor's window and then its thread.
    if (host_)
        host_->deleteLater();
}

// This is the handle of the host's window, which carries the caption and the MAINHWND and OBJPTR
// properties, not that of this widget. It is 0 once the host is gone.
platform::HWND frmCriteria::hwnd() const {
    return host_ ? host_->hwnd() : 0;
}

// Makes each control under its parent, which owns it, and records its place. The signals are
// connected only at the end, so the initial setChecked() calls run no handler; moving the
// connections up would run handlers while later controls are still null.
void frmCriteria::buildControls() {
    // Search.
    frameSearch = place(Named(new QGroupBox(QStringLiteral("Search"), this), "frameSearch"), 120,
                        120, 6495, 1455, false);
    lblsearch = place(Named(new QLabel(QStringLiteral("Address:"), frameSearch), "lblsearch"), 120,
                      240, 615, 255);
    txturl = place(TextBox(frameSearch, "txturl"), 840, 240, 5535, 285, false);
    // The button covers the right end of the address box: both end at 6375 twips (840 + 5535 and
    // 5880 + 495). It is hidden, so the box shows in full.
    cmdtest = place(Named(new QPushButton(QStringLiteral("&Test"), frameSearch), "cmdtest"), 5880,
                    240, 495, 285);
    cmdtest->hide();
    Label1 = place(Named(new QLabel(QStringLiteral("for the keyword(s):"), frameSearch), "Label1"),
                   120, 600, 1335, 255);
    txtkeywords = place(TextBox(frameSearch, "txtkeywords", 255), 1560, 600, 3495, 285, false);
    chkCase = place(Named(new QCheckBox(QStringLiteral("Ignore Case"), frameSearch), "chkCase"),
                    5160, 600, 1215, 255);
    chkCase->setChecked(true);
    Label3 = place(Named(new QLabel(QStringLiteral("Wait:"), frameSearch), "Label3"), 120, 975, 495,
                   255);
    // Two characters limit the entry to 99; the unit comes from the list beside it.
    txtinterval = place(TextBox(frameSearch, "txtinterval", 2), 600, 960, 375, 285, false);
    cmbmultiplier =
        place(Named(new QComboBox(frameSearch), "cmbmultiplier"), 1080, 945, 1455, 315, false);
    cmbmultiplier->addItems({QStringLiteral("Seconds"), QStringLiteral("Minutes"),
                             QStringLiteral("Hours"), QStringLiteral("Days")});
    Label10 = place(Named(new QLabel(QStringLiteral("between attempts. "), frameSearch), "Label10"),
                    2640, 975, 1575, 255);
    Label11 = place(Named(new QLabel(QStringLiteral("Timeout:"), frameSearch), "Label11"), 4200,
                    975, 735, 255);
    txtTimeout = place(TextBox(frameSearch, "txtTimeout", 3), 4920, 960, 375, 285, false);
    txtTimeout->setText(QStringLiteral("20"));
    Label12 = place(Named(new QLabel(QStringLiteral("secs."), frameSearch), "Label12"), 5400, 975,
                    375, 255);

    // When the keyword(s) are found / not found.
    frameWhen = place(
        Named(new TitledFrame(QStringLiteral("When the keyword(s) are  "), this), "frameWhen"), 120,
        1680, 6495, 2715, false);
    // The option pair stands in the frame's title row, after its caption.
    optionPanel = place(Named(new QWidget(frameWhen), "optionPanel"), 2040, 0, 1935, 255, false);
    // Qt makes radio buttons exclude one another within one parent, so each pair on this form has
    // a panel of its own.
    Option1[0] = place(Named(new QRadioButton(QStringLiteral("found"), optionPanel), "Option1(0)"),
                       0, 0, 735, 195);
    Option1[1] =
        place(Named(new QRadioButton(QStringLiteral("not found"), optionPanel), "Option1(1)"), 840,
              0, 975, 195);
    Option1[0]->setChecked(true);
    chkDN = place(Named(new QCheckBox(QStringLiteral("Desktop Notification"), frameWhen), "chkDN"),
                  240, 240, 1815, 255);
    chkDN->setChecked(true);
    chkdeactivate = place(Named(new QCheckBox(QStringLiteral("Stop"), frameWhen), "chkdeactivate"),
                          2520, 240, 1455, 255);
    chkdelete = place(
        Named(new QCheckBox(QStringLiteral("Permanently Delete Search"), frameWhen), "chkdelete"),
        3960, 240, 2295, 255);
    chkdelete->hide();

    // The Email and Run check boxes are their frames' titles: a blank title keeps the style's
    // title row free for them, above the frame's line.
    frameEmail = place(Named(new TitledFrame(QStringLiteral(" "), frameWhen), "frameEmail"), 120,
                       540, 6255, 1395, false);
    chkemail = place(Named(new QCheckBox(QStringLiteral("Email"), frameEmail), "chkemail"), 120, 0,
                     735, 255);
    chkemail->setChecked(true);
    Label4 = place(Named(new QLabel(QStringLiteral("Recipients:"), frameEmail), "Label4"), 120, 315,
                   855, 255);
    txtemail = place(TextBox(frameEmail, "txtemail"), 1080, 300, 5055, 285, false);
    txtemail->setToolTip(QStringLiteral(
        "Recipients may be deliminated by semi-colons. (i.e. jdoe@example.com, John Doe; "
        "asmith@example.com, Ann Smith OR jdoe@example.com; asmith@example.com)"));
    Label9 = place(Named(new QLabel(QStringLiteral("Subject:"), frameEmail), "Label9"), 120, 660,
                   735, 255);
    txtemailsubject =
        place(TextBox(frameEmail, "txtemailsubject", 255), 1080, 660, 5055, 285, false);
    Label5 = place(Named(new QLabel(QStringLiteral("Email template:"), frameEmail), "Label5"), 120,
                   1020, 1335, 255);
    cmbtemplates =
        place(Named(new QComboBox(frameEmail), "cmbtemplates"), 1320, 1020, 4815, 315, false);

    frameRun = place(Named(new TitledFrame(QStringLiteral(" "), frameWhen), "frameRun"), 120, 1980,
                     6255, 675, false);
    chkrun =
        place(Named(new QCheckBox(QStringLiteral("Run"), frameRun), "chkrun"), 120, 0, 615, 255);
    txtrun = place(TextBox(frameRun, "txtrun", 255), 120, 300, 6015, 285, false);

    // Bottom row.
    chkactive = place(Named(new QCheckBox(QStringLiteral("Start Search"), this), "chkactive"), 120,
                      4500, 1215, 255);
    chkactive->setTristate(true); // grey: a stopped search
    chkactive->setChecked(true);
    chkactive->hide();
    // This hidden label is where the search id is kept; updateId() and setUpdateId() convert it
    // from and to text.
    updateid = place(Named(new QLabel(this), "updateid"), 1320, 4500, 495, 255, false);
    updateid->hide();
    cmdok =
        place(Named(new QPushButton(QStringLiteral("&Ok"), this), "cmdok"), 2760, 4500, 1215, 375);
    cmdcancel = place(Named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdcancel"), 4080,
                      4500, 1215, 375);
    cmdadvanced = place(Named(new QPushButton(QStringLiteral("&Advanced >>"), this), "cmdadvanced"),
                        5400, 4500, 1215, 375);

    // Advanced.
    frmAdvanced = place(Named(new QGroupBox(QStringLiteral("Advanced"), this), "frmAdvanced"), 6720,
                        120, 4215, 4755, false);
    advancedPanel =
        place(Named(new QWidget(frmAdvanced), "advancedPanel"), 120, 240, 3975, 4095, false);
    frameAs =
        place(Named(new QGroupBox(QStringLiteral("Perform Search as:"), advancedPanel), "frameAs"),
              0, 0, 3975, 1455, false);
    // Both search options must stay direct children of this panel to exclude each other, though
    // the UID and PWD frame stands between them.
    asPanel = place(Named(new QWidget(frameAs), "asPanel"), 120, 240, 3735, 1095, false);
    OptasIE[0] =
        place(Named(new QRadioButton(QStringLiteral("Raw HTTP Search"), asPanel), "OptasIE(0)"), 0,
              0, 2175, 255);
    frmauth = place(Named(new QGroupBox(asPanel), "frmauth"), 240, 240, 3495, 495, false);
    Label14 =
        place(Named(new QLabel(QStringLiteral("UID:"), frmauth), "Label14"), 120, 160, 375, 255);
    txtUID = place(TextBox(frmauth, "txtUID", 255), 480, 160, 1095, 285, false);
    Label15 =
        place(Named(new QLabel(QStringLiteral("PWD:"), frmauth), "Label15"), 1680, 160, 495, 255);
    txtPWD = place(TextBox(frmauth, "txtPWD", 255), 2160, 160, 1215, 285, false);
    txtPWD->setEchoMode(QLineEdit::Password);
    // The property takes a Unicode number; 42 is the asterisk.
    txtPWD->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    OptasIE[1] = place(
        Named(new QRadioButton(QStringLiteral("Browser Engine Search"), asPanel), "OptasIE(1)"), 0,
        840, 2295, 255);
    OptasIE[1]->setChecked(true);

    frmspace = place(
        Named(new QGroupBox(QStringLiteral("Ignore White Space?"), advancedPanel), "frmspace"), 0,
        1560, 3975, 1215, false);
    Label13 = place(
        Named(new QLabel(QStringLiteral("Keyword 'phone' should be found:"), frmspace), "Label13"),
        120, 240, 2415, 255);
    spacePanel = place(Named(new QWidget(frmspace), "spacePanel"), 120, 480, 3735, 615, false);
    OptSpace[0] =
        place(Named(new QRadioButton(QStringLiteral("ONLY when 'phone' is separated by spaces"),
                                     spacePanel),
                    "OptSpace(0)"),
              0, 0, 3735, 255);
    OptSpace[1] = place(
        Named(new QRadioButton(QStringLiteral("in derivatives (telephone, headphones, e-phone)"),
                               spacePanel),
              "OptSpace(1)"),
        0, 240, 3735, 375);
    OptSpace[1]->setChecked(true);
    chkunique =
        place(Named(new QCheckBox(QStringLiteral("Report All Instances, even if previously found."),
                                  advancedPanel),
                    "chkunique"),
              120, 2880, 3735, 255);
    chkunique->setChecked(true);
    chkclear =
        place(Named(new QCheckBox(QStringLiteral("Clear previously found instance informaton."),
                                  advancedPanel),
                    "chkclear"),
              120, 3120, 3495, 255);

    frmcolor = place(Named(new QGroupBox(QStringLiteral("Color"), advancedPanel), "frmcolor"), 0,
                     3360, 3975, 735, false);
    // Hiding the frame hides the sample, the button and the text box made in it below.
    frmcolor->hide();
    shpcolor = place(Named(new ColorSample(frmcolor), "shpcolor"), 720, 300, 255, 255, false);
    cmdColor = place(Named(new QPushButton(QStringLiteral("..."), frmcolor), "cmdColor"), 1200, 240,
                     615, 375);
    txtconnstr = place(TextBox(frmcolor, "txtconnstr"), 2040, 240, 975, 375, false);

    // Not given to place(): its width follows the view, so setViewWidth() sets its geometry.
    SB = Named(new QStatusBar(this), "SB");
    SB->setSizeGripEnabled(false);

    // The handlers. A check box or option raises its click also when code changes its value.
    connect(cmdok, &QPushButton::clicked, this, [this] { cmdokClick(); });
    connect(cmdcancel, &QPushButton::clicked, this, [this] { cmdcancelClick(); });
    connect(cmdadvanced, &QPushButton::clicked, this, [this] { cmdadvancedClick(); });
    connect(cmdColor, &QPushButton::clicked, this, [this] { cmdColorClick(); });
    connect(cmdtest, &QPushButton::clicked, this, [this] { cmdtestClick(); });
    // stateChanged comes only when the value really changes, so setting a box to the state it
    // already has does not run its handler.
    connect(chkemail, &QCheckBox::stateChanged, this, [this] { chkemailClick(); });
    connect(chkrun, &QCheckBox::stateChanged, this, [this] { chkrunClick(); });
    connect(chkunique, &QCheckBox::stateChanged, this, [this] { chkuniqueClick(); });
    for (int i = 0; i < 2; ++i) {
        // Switching the pair raises toggled on both buttons, false on the one left and true on the
        // one chosen. The test lets only the chosen one through, so choosing option 0 runs
        // OptasIEClick(0) once. The index is captured by value because i changes with the loop.
        connect(OptasIE[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                OptasIEClick(i);
        });
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                Option1Click(i);
        });
    }
    // The window is a plain QWidget and has no default button as a QDialog would, so Enter in this
    // box is wired to OK by hand.
    connect(txtkeywords, &QLineEdit::returnPressed, this, [this] { cmdokClick(); });
}

// Finds one scale for the whole form, applies it, then corrects what stands in title rows. Those
// corrections and the view width must follow Apply(), since they work on the scaled sizes.
void frmCriteria::applyPlaces() {
    // Forms are drawn at 15 twips a pixel for a small system font. The desktop's font is
    // usually larger, so the whole form grows evenly until every caption fits its place.
    places_.ResetScale();
    for (const platform::TwipsPlaces::Place& p : places_.places()) {
        if (!p.fit)
            continue;
        // At 15 twips a pixel a place of 1215 twips is 81 pixels wide, so a caption that needs 90
        // calls for a larger scale.
        int need = p.widget->sizeHint().width();
        // A button's size hint includes the style's own margins and minimum width, which would
        // enlarge the form without need, so the text plus 12 pixels is used. The & only marks the
        // shortcut key and takes no room; it is removed from a copy, not from the button.
        if (auto* button = qobject_cast<QPushButton*>(p.widget))
            need = button->fontMetrics().horizontalAdvance(button->text().remove(u'&')) + 12;
        places_.Need(need, p.twips.width());
    }
    // The frame's caption ends where the option pair on its line begins.
    const int captionNeed = frameWhen->fontMetrics().horizontalAdvance(frameWhen->title()) + 16;
    // 2040 is the left edge of optionPanel in buildControls(), and the two must change together.
    // The loop above does not measure this caption because the frame is placed with fit false.
    places_.Need(captionNeed, 2040);
    places_.Apply();
    // A frame's title row is as high as the style makes it: what stands in it keeps above the
    // frame's line.
    for (QWidget* title : std::initializer_list<QWidget*>{chkemail, chkrun, optionPanel}) {
        // The cast is unchecked: it holds because frameEmail, frameRun and frameWhen are made as
        // TitledFrame, although their fields are declared QGroupBox. Moving one of these three
        // widgets to another kind of parent would break it.
        const int row = static_cast<TitledFrame*>(title->parentWidget())->titleRow();
        // Only ever shrinks: with a title row of 14 pixels a box 17 high becomes 14, and with a
        // row of 20 it stays 17.
        title->resize(title->width(), std::min(title->height(), row));
    }
    // The panel may just have been made lower, and a child taller than its parent is cut off at
    // the bottom.
    for (QRadioButton* option : Option1)
        option->resize(option->width(), std::min(option->height(), optionPanel->height()));
    setViewWidth(kSimpleWidth);
}

// Switches between the simple and the advanced view. It converts with the current scale, so it
// must run after Apply().
void frmCriteria::setViewWidth(int twips) {
    viewWidthTwips_ = twips;
    const auto px = [this](int t) { return places_.Px(t); };
    // The simple view shows only the left part; the right part is not reached by Tab then.
    frmAdvanced->setVisible(twips > kSimpleWidth);
    setFixedSize(px(twips), px(kHeight));
    // The bar fills the 375 twips from 4890 to 5265. Subtracting the two converted values, rather
    // than converting 375, makes it end exactly at the window's bottom edge whatever the rounding.
    SB->setGeometry(0, px(kStatusTop), px(twips), px(kHeight) - px(kStatusTop));
}

void frmCriteria::widenToShow(QLineEdit* box) {
    // A box that was never placed has no width to start from and is left as it is.
    const platform::TwipsPlaces::Place* place = places_.Find(box);
    if (!place)
        return;
    // Starts from the recorded place and not from the current width, so a box widened for a long
    // text goes back when a shorter one follows.
    const int made = places_.Px(place->twips.width());
    // Qt sizes a box for 17 x's: the same sum for the text in their place, and the cursor's
    // pixel, shows the text whole.
    const QFontMetrics fm = box->fontMetrics();
    // With a hint of 142 pixels and an x of 7, the frame and margins take 142 - 119 = 23; a text
    // of 100 pixels then needs 23 + 100 + 1 = 124.
    const int need = box->sizeHint().width() - 17 * fm.horizontalAdvance(u'x') +
                     fm.horizontalAdvance(box->text()) + 1;
    box->resize(std::max(made, need), box->height());
}

// Derived from the width last set, so there is no separate flag to keep in step.
bool frmCriteria::advancedView() const {
    return viewWidthTwips_ > kSimpleWidth;
}

void frmCriteria::closeEvent(QCloseEvent* event) {
    // The close box closes the editor without saving.
    event->accept();
}

// Gets the keys that the focused control leaves unhandled. Esc takes Cancel's path, which hides
// the editor, and not closeEvent(), which ends it.
void frmCriteria::keyPressEvent(QKeyEvent* event) {
    // Esc leaves the editor as Cancel does, as in any dialog.
    if (event->key() == Qt::Key_Escape) {
        cmdcancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// An empty label converts to 0, which is the id of a new search.
qint64 frmCriteria::updateId() const {
    return updateid->text().toLongLong();
}

// NewFormThread calls this after the constructor and before fillCriteria(), so the launcher's id
// is not yet set while Load() runs.
void frmCriteria::setUpdateId(qint64 id) {
    updateid->setText(QString::number(id));
}

} // namespace criteria
