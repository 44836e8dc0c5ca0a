#pragma once
#include "dialogs/wizard/frmwizard.h"
#include "platform/db.h"
#include "store/mainform.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// The main window as a wizard sees it: records the calls it gets.
class RecordingMain : public MainForm {
public:
    void EventUpdated(const QString& pdata) override {
        QMutexLocker lock(&mutex);
        updates << pdata;
    }
    void UpdatePanel(const QString&) override {}
    QStringList Updates() {
        QMutexLocker lock(&mutex);
        return updates;
    }

private:
    QMutex mutex;
    QStringList updates;
};

// A temporary program folder with two templates, a database in it, no settings, and the
// message boxes and the Yes/No question caught by the test.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteTemplate(const QString& name, const QByteArray& text);
    std::unique_ptr<platform::db::Connection> Db();
    int Rows();
    // A wizard, loaded and shown, with OBJPTR pointing at main.
    std::unique_ptr<dialogs::wizard::frmwizard> Open();
    // Clicks Next (or Finish) as a user would.
    static void Next(dialogs::wizard::frmwizard& w);
    static void Back(dialogs::wizard::frmwizard& w);
    // Clicks a check box or option on its box, as a user would.
    static void Click(QAbstractButton* button);
    // Enters an address and a keyword and goes on to the last page.
    static void FillToLastPage(dialogs::wizard::frmwizard& w);
    // The names of the page controls a user sees now.
    static QStringList ShownControls(dialogs::wizard::frmwizard& w);

    testing_support::TempFolder folder;
    QStringList messages; // "caption: text"
    QStringList questions;
    bool answerYes = false;
    RecordingMain main;
};
