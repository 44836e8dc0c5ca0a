#pragma once
#include "dialogs/criteria/frmcriteria.h"
#include "platform/db.h"
#include "store/mainform.h"
#include "tests/support/testenv.h"

#include <QStringList>
#include <QVariantHash>
#include <gtest/gtest.h>
#include <memory>

class QCheckBox;
class QLineEdit;

// The main window as an editor sees it: it only records the calls.
class FakeMain : public MainForm {
public:
    void EventUpdated(const QString& pdata) override { updates << pdata; }
    void UpdatePanel(const QString& msg) override { panels << msg; }
    QStringList updates;
    QStringList panels;
};

// Editors opened through their launcher against a program folder of their own with two
// templates ("Default HTML Email template" from Default.htm, "Weekly" from Weekly.txt), a real
// db.mdb and message boxes caught by the test.
class EditorTest : public ::testing::Test {
public:
    template <class T> static T* C(criteria::frmCriteria* e, const char* name) {
        T* w = e->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks a control as the user does (a check box, an option, a button).
    static void Click(QWidget* w);
    // Replaces a text box's text by typing.
    static void Type(QLineEdit* box, const QString& text);

protected:
    void SetUp() override;
    void TearDown() override;

    // Opens an editor for the id as the main window does and waits until it is shown.
    criteria::frmCriteria* Open(qint64 id);
    // Closes every editor and waits for their threads to end.
    void CloseAll();

    std::unique_ptr<platform::db::Connection> Db();
    // Inserts a row with a usable search, changed by the given columns; returns its id.
    qint64 Insert(const QVariantHash& columns = {});
    QVariantHash Row(qint64 id);
    int RowCount();
    QByteArray Log();

    testing_support::TempFolder folder;
    FakeMain main;
    QStringList messages;
    int apartmentsBefore = 0;
};
