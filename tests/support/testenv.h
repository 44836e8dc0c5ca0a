#pragma once
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testing_support {

// Every test process gets a private XDG_CONFIG_HOME and program folder, so no test touches
// the user's own settings or database.
void SetUpTestProcess();

// A fresh temporary folder, removed when the object goes.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Runs the calling thread's events until pred() holds or timeoutMs passed; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);

// The source tree and the built program folder (set by CTest).
QString SourceDir();
QString BinDir();

} // namespace testing_support
