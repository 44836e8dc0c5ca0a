/*
 * Builds the surroundings an editor test runs in and the tools it works with: a temporary program
 * folder with two templates, sinks that catch message boxes, and a database reached through
 * short-lived connections. An editor is opened through its launcher object, and Open waits for it
 * to appear in the list of open editors. CloseAll deletes the editors and waits until the number
 * of running apartments is back at the count SetUp noted. The row helpers read and write the
 * database directly, so a test can compare an editor's controls with what is really stored.
 */
#include "editorfixture.h"

#include "dialogs/criteria/clsfrmcriteria.h"
#include "platform/apartment.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/searchtable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using testing_support::WaitFor;

void EditorTest::SetUp() {
    platform::SetProgramFolder(folder.path());
    QDir(folder.path()).mkdir(QStringLiteral("templates"));
    auto write = [&](const char* name, const QByteArray& text) {
        QFile f(folder.file(QStringLiteral("templates/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Weekly.txt", "Found %keyword%");
    write("Default.htm", "<html>\n<title>Default HTML Email template</title>\n</html>\n");
    // These settings may outlast a test, so they are removed here; a Subject saved by one test
    // must not reach the next.
    for (const char* key : {"Subject", "ConnectionString"})
        platform::DeleteSetting(QStringLiteral("Vantorel"), QStringLiteral("Settings"),
                                QLatin1String(key));
    platform::SetMessageBoxSink([this](const QString& text, const QString& caption) {
        messages << text;
        EXPECT_EQ(caption, "Vantorel");
    });
    criteria::RegisterCriteriaClass();
    apartmentsBefore = platform::RunningApartments();
    { auto db = Db(); } // the file with its table
}

void EditorTest::TearDown() {
    // Editors go first, while the message sink and the class they were created through are still
    // in place.
    CloseAll();
    platform::ResetMessageBoxSink();
    platform::SetQuestionSink({});
    platform::UnregisterClass(QString::fromLatin1(criteria::kCriteriaProgId));
}

void EditorTest::CloseAll() {
    for (criteria::frmCriteria* e : criteria::OpenEditors())
        delete e;
    EXPECT_TRUE(WaitFor([&] { return platform::RunningApartments() == apartmentsBefore; }, 5000));
}

criteria::frmCriteria* EditorTest::Open(qint64 id) {
    // The new editor is recognised by the list growing: with one already open, the wait ends only
    // once there are two.
    const int before = criteria::OpenEditors().size();
    auto object = platform::CreateObject(QString::fromLatin1(criteria::kCriteriaProgId));
    LaunchArgs args{&main, 4711, id};
    object->Call<Launcher>([&](Launcher& l) { l.NewFormThread(args); });
    object.reset();
    if (!WaitFor(
            [&] {
                return criteria::OpenEditors().size() > before &&
                       criteria::OpenEditors().last()->isVisible();
            },
            5000))
        return nullptr;
    return criteria::OpenEditors().last();
}

std::unique_ptr<platform::db::Connection> EditorTest::Db() {
    return store::Connect(QStringLiteral("Data Source=") + folder.file(QStringLiteral("db.mdb")));
}

qint64 EditorTest::Insert(const QVariantHash& columns) {
    QVariantHash row = {
        {"VLURL", "127.0.0.1/page"}, {"VLfind", "word"},      {"VLinterval", 10},
        {"VLmultiplier", "Hours"},   {"VLactive", 1},         {"VLsearchtimeout", 40},
        {"VLchkunique", 1},          {"VLasie", 1},           {"VLDN", 1},
        {"VLemailtemplate", "0"},    {"VLEmailSubject", "s"},
    };
    // A given column replaces the default of the same name, so {"VLinterval", 40000} wins over 10,
    // and an empty QVariant puts NULL in its place.
    for (auto it = columns.begin(); it != columns.end(); ++it)
        row.insert(it.key(), it.value());
    QStringList names;
    QVariantList values;
    // Names and values are gathered in one pass, so each placeholder lines up with its column
    // whatever order the hash yields.
    for (auto it = row.begin(); it != row.end(); ++it) {
        names << it.key();
        values << it.value();
    }
    auto db = Db();
    db->Execute(
        QStringLiteral("INSERT INTO search (%1) VALUES (%2)")
            .arg(names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u',')),
        values);
    return db->Query(QStringLiteral("SELECT max(VLid) FROM search")).Field(0).toLongLong();
}

QVariantHash EditorTest::Row(qint64 id) {
    platform::db::Recordset rs =
        Db()->Query(QStringLiteral("SELECT * FROM search WHERE VLid = ?"), {id});
    QVariantHash row;
    if (rs.eof())
        return row;
    for (int i = 0; i < rs.FieldCount(); ++i)
        row.insert(rs.FieldName(i), rs.Field(i));
    return row;
}

int EditorTest::RowCount() {
    return Db()->Query(QStringLiteral("SELECT count(*) FROM search")).Field(0).toInt();
}

QByteArray EditorTest::Log() {
    QFile f(folder.file(QStringLiteral("Vantorel.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void EditorTest::Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // Clicks near the left edge at half height, where a check box or option has its indicator; the
    // middle of a wide one can lie beyond its label and miss.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

void EditorTest::Type(QLineEdit* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    // The old text goes first, so a length limit counts from an empty box.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(box, c.toLatin1());
        } else { // what a keyboard of that language sends
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
    }
}
