/*
 * Gives tests that run real workers a temporary database, settings and a local page server, and
 * reads back what the workers left. Workers run on their own threads, so a row, the log, the
 * panels and the opened addresses are settled only after WaitAllEnded has returned true. The
 * recorded events and the opened addresses are written while workers run, each list under its own
 * mutex.
 */
#include "runfixture.h"

#include "store/eventlog.h"
#include "store/launcher.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/apartment.h"
#include "platform/browser/engine.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "worker/frmevent.h"
#include "worker/mtdemo.h"

#include <QFile>

namespace worker_tests {

using testing_support::WaitFor;

void RecordingMainForm::EventUpdated(const QString& pdata) {
    QMutexLocker lock(&mutex_);
    events_ << "updated " + pdata;
}

void RecordingMainForm::UpdatePanel(const QString& msg) {
    QMutexLocker lock(&mutex_);
    events_ << "panel " + msg;
}

QStringList RecordingMainForm::events() const {
    QMutexLocker lock(&mutex_);
    return events_;
}

void RunFixture::SetUp() {
    platform::SetProgramFolder(folder_.path());
    QFile::remove(store::LogFilePath());
    connStr_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder_.file("db.mdb") +
               ";Persist Security Info=True";
    store::SaveSetting("ConnectionString", connStr_);
    store::SaveSetting("LogEvents", "True");
    store::Connect(connStr_); // makes the file with its table
    worker::RegisterWorkerClasses();

    // Popups close after a second and play nothing; a click opens nothing real.
    store::SaveSetting("DisplayTime", "1");
    store::SaveSetting("PlayDNSound", "False");
    // The lambda keeps a pointer to this fixture, so TearDown has to reset the opener before the
    // fixture goes.
    platform::SetShellOpener([this](const QString& target) {
        QMutexLocker lock(&mutex_);
        opened_ << target;
    });

    // Picked before the server starts because the server's arguments, the wait for it and Url all
    // need the same number.
    port_ = testing_support::FreeLoopbackPort();
    ASSERT_TRUE(server_.Start("/usr/bin/python3",
                              {testing_support::SourceDir() + "/tests/peers/pageserver.py",
                               QString::number(port_), pages_.path()},
                              port_))
        << server_.error().toStdString();
}

void RunFixture::TearDown() {
    // Comes first in TearDown: a running worker still holds the address of main_ and may call the
    // opener.
    EXPECT_TRUE(WaitAllEnded());
    // Every worker's page is gone from the shared engine with its worker.
    EXPECT_TRUE(WaitFor([] { return platform::browser::LivePages() == 0; }, 10000));
    platform::ResetShellOpener();
}

void RunFixture::WritePage(const QString& name, const QByteArray& html) {
    QFile f(pages_.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html);
}

QString RunFixture::Url(const QString& path) const {
    return QString("http://127.0.0.1:%1/%2").arg(port_).arg(path);
}

qint64 RunFixture::AddSearch(const QVariantMap& columns) {
    QVariantMap all{
        {"VLactive", 3}, {"VLinterval", 1}, {"VLmultiplier", "Days"}, {"VLchkunique", 1}};
    // Given columns replace defaults or add to them: passing VLactive 1 and a VLURL gives five
    // columns, with VLinterval still 1.
    for (auto it = columns.begin(); it != columns.end(); ++it)
        all[it.key()] = it.value();
    QStringList names, marks;
    QVariantList values;
    // One pass fills all three lists, so the nth name, mark and value belong together. Names go
    // into the SQL text as they are; only values are bound.
    for (auto it = all.begin(); it != all.end(); ++it) {
        names << it.key();
        marks << "?";
        values << it.value();
    }
    auto db = store::Connect(connStr_);
    db->Execute("INSERT INTO search (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")",
                values);
    // The highest VLid is the new row's as long as ids grow and nothing else inserts between the
    // two statements.
    return db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
}

QVariantMap RunFixture::Row(qint64 id) {
    auto db = store::Connect(connStr_);
    auto rs = db->Query("SELECT * FROM search WHERE VLid = ?", {id});
    QVariantMap row;
    // An empty map means there is no such row; RowExists relies on this.
    if (rs.eof())
        return row;
    for (int i = 0; i < rs.FieldCount(); ++i)
        row[rs.FieldName(i)] = rs.Field(i);
    return row;
}

bool RunFixture::RowExists(qint64 id) {
    return !Row(id).isEmpty();
}

void RunFixture::StartWorker(qint64 id) {
    auto object = platform::CreateObject(QString::fromLatin1(worker::kWorkerProgId));
    LaunchArgs args{&main_, 4242, QString::number(id)};
    object->Call<Launcher>([&args](Launcher& l) { l.NewFormThread(args); });
}

bool RunFixture::WaitAllEnded(int timeoutMs) {
    // Counts the apartments of the whole process, not just those this fixture started.
    return WaitFor([] { return platform::RunningApartments() == 0; }, timeoutMs);
}

QStringList RunFixture::LogLines() const {
    QFile f(store::LogFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Trimming drops a carriage return left by the split and the empty piece after the last
    // newline.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLocal8Bit(l.trimmed());
    return lines;
}

QStringList RunFixture::Panels() const {
    QStringList panels;
    for (const QString& e : main_.events())
        if (e.startsWith("panel "))
            panels << e.mid(6);
    return panels;
}

QStringList RunFixture::Opened() const {
    QMutexLocker lock(&mutex_);
    return opened_;
}

} // namespace worker_tests
