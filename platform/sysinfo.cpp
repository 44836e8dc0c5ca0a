#include "sysinfo.h"

#include "platform/runprogram.h"

#include <QStandardPaths>

namespace platform {

QString FindSystemInfoProgram() {
    // PATH is read at each call, so a program installed while we run is found.
    for (const char* name : {"hardinfo2", "hardinfo", "kinfocenter"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool StartSystemInfoProgram() {
    const QString program = FindSystemInfoProgram();
    return !program.isEmpty() && StartProgram(program, {}).started;
}

} // namespace platform
