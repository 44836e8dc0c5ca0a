/*
 * Answers with a folder set at run time, or else the application's own, under one mutex.
 */
#include "programfolder.h"

#include <QCoreApplication>
#include <QMutex>

namespace platform {
namespace {
QMutex g_mutex;
QString g_folder;
} // namespace

QString ProgramFolder() {
    QMutexLocker lock(&g_mutex);
    // Setting an empty folder brings the application's own back.
    if (!g_folder.isEmpty())
        return g_folder;
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder) {
    QMutexLocker lock(&g_mutex);
    g_folder = folder;
}

} // namespace platform
