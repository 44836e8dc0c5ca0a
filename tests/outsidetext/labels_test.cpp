// Keywords, addresses, page text, log lines and file names come from outside: a page or a
// browser selection chooses them. Every label and message box of every window shows them as
// the text they are, never as markup that could load a file, follow a link or restyle a window.
#include "app/frmmain.h"
#include "dialogs/about/frmabout.h"
#include "dialogs/criteria/frmcriteria.h"
#include "dialogs/detail/frmdetail.h"
#include "dialogs/settings/frmsettings.h"
#include "dialogs/testurl/frmtesturl.h"
#include "dialogs/wizard/frmwizard.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "plugin/frmadd.h"
#include "tests/support/testenv.h"
#include "worker/popup/frmballoon.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Texts a page or a selection can bring.
const QString kHostile[] = {
    QStringLiteral("<img src=\"file:///nonexistent/picture.png\">"),
    QStringLiteral("<b>sale</b> & <i>more</i>"),
    QStringLiteral("<a href=\"file:///etc/passwd\">click here</a>"),
    QStringLiteral("<style>*{font-size:90px}</style>big"),
    QStringLiteral("&lt;not an entity&gt; &amp;"),
    QStringLiteral("<html><body><h1>page</h1></body></html>"),
};

// Labels of ours that are rich on purpose: links whose whole text is our own.
bool IsOwnLink(const QWidget& window, const QLabel& label) {
    // Both names must match, so a Label1 in another window gets no exemption.
    return window.objectName() == QLatin1String("frmAbout") &&
           label.objectName() == QLatin1String("Label1");
}

// Tells a failing label apart in the output as window/label "text", with the text cut to 40
// characters.
std::string Name(const QWidget& window, const QLabel& label) {
    return (window.objectName() + QLatin1Char('/') + label.objectName() + QStringLiteral(" \"") +
            label.text().left(40) + QLatin1Char('"'))
        .toStdString();
}

// Every label of the window shows plain text, but for our own links.
void ExpectEveryLabelPlain(const QWidget& window) {
    // The search goes through all levels of children, but finds only labels that exist now; one
    // that a window creates later is not covered.
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    // Without this a window with no labels would pass with nothing checked.
    EXPECT_FALSE(labels.isEmpty()) << window.objectName().toStdString();
    for (const QLabel* label : labels) {
        // Our own link must be rich, not merely may be. For the others Qt's default, AutoText,
        // fails as well, even if the label's present text has no markup, because a later text
        // could have some.
        if (IsOwnLink(window, *label))
            EXPECT_EQ(label->textFormat(), Qt::RichText);
        else
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << Name(window, *label);
    }
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override {
        // The windows get a temporary program folder, which lives as long as the fixture.
        platform::SetProgramFolder(folder.path());
        // This sink ignores both strings. It is set for the whole process, so TearDown has to take
        // it out again before other tests run.
        platform::SetMessageBoxSink([](const QString&, const QString&) {});
    }
    void TearDown() override { platform::ResetMessageBoxSink(); }
    testing_support::TempFolder folder;
};

} // namespace

TEST_F(OutsideText, EveryWindowShowsItsLabelsAsPlainText) {
    // The table holds factories and not windows, so each window is built under its own trace and
    // destroyed before the next one is made.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> windows[] = {
        {"main window", [] { return std::make_unique<frmMain>(); }},
        {"editor", [] { return std::make_unique<criteria::frmCriteria>(nullptr); }},
        {"wizard", [] { return std::make_unique<dialogs::wizard::frmwizard>(); }},
        {"options",
         [] {
             // The dialog goes with its owner, whose child it is.
             auto owner = std::make_unique<QWidget>();
             // The owner is returned instead of the dialog, and the search through its children
             // reaches the dialog's labels. The owner has no object name, so the trace is what
             // names this window in a failure.
             dialogs::frmSettings::Instance(owner.get());
             return owner;
         }},
        {"about", [] { return std::make_unique<about::frmAbout>(); }},
        {"detail", [] { return std::make_unique<frmDetail>(); }},
        {"address test", [] { return std::make_unique<frmTestURL>(); }},
        {"popup", [] { return std::make_unique<worker::popup::frmBalloon>("7", 0, "loaded"); }},
        {"add-on dialog", [] { return std::make_unique<plugin::frmAdd>(); }},
    };
    for (const auto& [name, make] : windows) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> window = make();
        // The unique_ptr owns the window; if closing it deleted it as well, it would be destroyed
        // twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        ExpectEveryLabelPlain(*window);
    }
}

TEST_F(OutsideText, StatusPanelsAddressesAndCaptionsShowTheTextAsItIs) {
    // The four windows stay alive for the whole test, as the functions below hold references to
    // them and each label is used again for every text.
    frmMain main;
    frmTestURL test;
    plugin::frmAdd add;
    frmDetail detail;
    // Each function puts the text on its surface and returns the label that shows it, so that one
    // loop can check them all.
    const std::pair<const char*, std::function<QLabel*(const QString&)>> surfaces[] = {
        {"status panel 1",
         [&](const QString& text) {
             main.UpdatePanel(text);
             // The panel may take the text a little later. The result of the wait is not used: if
             // the time runs out, the text comparison in the loop fails.
             testing_support::WaitFor([&] { return main.panelText(1) == text.left(70); }, 2000);
             return main.findChild<QLabel*>("panel1");
         }},
        {"address test",
         [&](const QString& text) {
             test.lblurl->setText(text);
             return test.lblurl;
         }},
        {"add-on dialog address",
         [&](const QString& text) {
             add.lblurl->setText(text);
             return add.lblurl;
         }},
        {"detail viewer address",
         [&](const QString& text) {
             detail.lblURL->setText(text);
             return detail.lblURL;
         }},
    };
    for (const auto& [name, show] : surfaces) {
        for (const QString& text : kHostile) {
            QLabel* label = show(text);
            ASSERT_NE(label, nullptr) << name;
            // This is the check that tells markup from text: text() gives back the string that was
            // set, whatever the format.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name << ": " << text.toStdString();
            // Only the status panel cuts its text, at 70 characters; left(-1) returns the whole
            // string. The longest text here has 43 characters, so all of them arrive whole.
            EXPECT_EQ(label->text(), text.left(label == main.findChild<QLabel*>("panel1") ? 70 : -1))
                << name;
        }
    }
}

TEST_F(OutsideText, MessageBoxesShowTheirTextAsPlainText) {
    for (const QString& text : kHostile) {
        // Covers a plain notice with one button and a question with two. The box is only built and
        // never shown, so nothing waits for an answer.
        for (QMessageBox::StandardButtons buttons :
             {QMessageBox::StandardButtons(QMessageBox::Ok), QMessageBox::Yes | QMessageBox::No}) {
            std::unique_ptr<QMessageBox> box =
                platform::NewMessageBox(QMessageBox::Critical, text, text, buttons);
            EXPECT_EQ(box->textFormat(), Qt::PlainText) << text.toStdString();
            EXPECT_EQ(box->text(), text);
            // Qt gives this object name to the label inside a message box that draws the text.
            // Checking it as well as the box shows that the format has reached the label; if the
            // name were not found, the test would stop here instead of passing.
            const QLabel* shown = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->textFormat(), Qt::PlainText);
            EXPECT_EQ(shown->text(), text);
        }
    }
}

TEST(PlainTextLabels, LabelsLeftToGuessBecomePlainAndOwnLinksStay) {
    QWidget window;
    // A new QLabel has the format AutoText, which guesses from the text whether it is markup.
    auto* guessing = new QLabel(QStringLiteral("<b>x</b>"), &window);
    // Sits one level deeper, inside a child widget, so a pass over direct children alone would
    // miss it. The window owns all these labels through their parents.
    auto* nested = new QLabel(new QWidget(&window));
    auto* link = new QLabel(QStringLiteral("<a href=\"x\">ours</a>"), &window);
    // The explicit format is what spares this label, so it has to be set before the call below.
    link->setTextFormat(Qt::RichText);
    platform::ShowLabelsAsPlainText(&window);
    EXPECT_EQ(guessing->textFormat(), Qt::PlainText);
    EXPECT_EQ(nested->textFormat(), Qt::PlainText);
    EXPECT_EQ(link->textFormat(), Qt::RichText);
}
