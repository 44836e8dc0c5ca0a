#include "instancelock.h"

#include "programfolder.h"
#include "userstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {
int g_fd = -1;
bool g_taken = false;
bool g_other = false;
} // namespace

QString InstanceLockPath() {
    return ConfigFolder(QString::fromLatin1(kApplicationTitle)) + QStringLiteral("/instance.lock");
}

bool TakeInstanceLock() {
    if (g_taken || g_fd >= 0)
        return g_taken;
    const QString path = InstanceLockPath();
    // A folder made here is private to the user, as the store would make it.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    g_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (g_fd < 0) {
        // Without a lock file we cannot tell; run rather than refuse to start.
        return false;
    }
    if (::flock(g_fd, LOCK_EX | LOCK_NB) == 0) {
        g_taken = true;
    } else {
        g_other = true;
        ::close(g_fd);
        g_fd = -2;
    }
    return g_taken;
}

bool OtherInstanceRunning() {
    return g_other;
}

} // namespace platform
