#pragma once
#include "store/mainform.h"
#include "platform/db.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace worker_tests {

// The main window as a worker sees it: records the calls it gets.
class RecordingMainForm : public MainForm {
public:
    void EventUpdated(const QString& pdata) override;
    void UpdatePanel(const QString& msg) override;
    QStringList events() const;

private:
    mutable QMutex mutex_;
    QStringList events_;
};

// A database of searches, pages served on 127.0.0.1 and a way to run a search's worker the
// way the scheduler does.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WritePage(const QString& name, const QByteArray& html);
    QString Url(const QString& path) const;

    // Inserts a running search (VLactive 3) with these columns; returns its id.
    qint64 AddSearch(const QVariantMap& columns);
    QVariantMap Row(qint64 id);
    bool RowExists(qint64 id);

    // Starts the worker for the id as the scheduler does (create, NewFormThread, release).
    void StartWorker(qint64 id);
    // Waits until every worker thread has ended.
    bool WaitAllEnded(int timeoutMs = 60000);

    QStringList LogLines() const;
    // The texts the workers gave to the main window's status bar panel, in order.
    QStringList Panels() const;
    // The addresses the desktop's opener was asked to open.
    QStringList Opened() const;

    testing_support::TempFolder folder_;
    testing_support::TempFolder pages_;
    testing_support::PeerProcess server_;
    quint16 port_ = 0;
    QString connStr_;
    RecordingMainForm main_;
    mutable QMutex mutex_;
    QStringList opened_;
};

} // namespace worker_tests
