#include "moveeye.h"

#include "store/helpers.h"
#include "platform/apartment.h"
#include "platform/db.h"
#include "platform/events.h"
#include "platform/injectable.h"
#include "platform/tray/tray.h"

#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <set>

namespace eye {
namespace {

QMutex g_mutex;
platform::Injectable<WaitFunction> g_wait;
std::set<frmmoveeye*> g_eyes;

void Wait(float seconds) {
    if (const WaitFunction wait = g_wait.Get())
        wait(seconds);
    else
        store::WaitSeconds(seconds);
}

// Searches in state 3 (running). Throws when the database cannot be read.
qint64 CountRunning(const QString& connectionString) {
    // Only an existing file is looked at: opening a missing one would leave an empty database
    // behind, which the program could not start with.
    if (!QFileInfo(platform::db::DataSourceOf(connectionString)).isFile())
        throw platform::db::Error("no database file");
    platform::db::Connection db;
    db.Open(connectionString);
    const platform::db::Recordset rs =
        db.Query(QStringLiteral("SELECT COUNT(*) FROM search WHERE VLactive = 3"));
    return rs.eof() ? 0 : rs.Field(0).toLongLong();
}

} // namespace

void RegisterEyeClass() {
    platform::RegisterClass(QString::fromLatin1(kProgId),
                            [] { return std::make_unique<clsMoveEye>(); });
}

void clsMoveEye::NewFormThread(const LaunchArgs& args) {
    // The window stays open after this returns, which keeps the thread alive.
    auto* window = new frmmoveeye;
    window->setConnectionString(args.Arg.toString());
    platform::SetProp(window->hwnd(), "MAINHWND", QVariant::fromValue(args.MainFormHandle));
    platform::SetProp(window->hwnd(), "OBJPTR",
                      QVariant::fromValue(reinterpret_cast<quintptr>(args.Optr)));
}

frmmoveeye::frmmoveeye() {
    setCaption(QStringLiteral("Form1"));
    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, &frmmoveeye::Tick);
    QMutexLocker lock(&g_mutex);
    g_eyes.insert(this);
}

frmmoveeye::~frmmoveeye() {
    QMutexLocker lock(&g_mutex);
    g_eyes.erase(this);
}

void frmmoveeye::setConnectionString(const QString& connectionString) {
    load();
    lbltxtconnstr_ = connectionString;
}

void frmmoveeye::load() {
    if (loaded_)
        return;
    loaded_ = true;
    Timer1->setInterval(500);
    Timer1->start();
}

void frmmoveeye::Tick() {
    if (cycling_ || closing_)
        return;
    ++tickDepth_;
    platform::DoEvents();
    mainHwnd_ = platform::GetProp(hwnd(), "MAINHWND").value<platform::HWND>();
    if (!lbltxtconnstr_.isEmpty() && !closing_) {
        try {
            if (CountRunning(lbltxtconnstr_) > 0)
                AnimateEye();
            else
                SetTrayIcon(QString::fromLatin1(kRestingIcon));
        } catch (const std::exception&) {
            // Missing, locked or unreadable: the icon keeps its picture; the next tick retries.
        }
    }
    if (--tickDepth_ == 0 && closing_)
        finishClose();
}

void frmmoveeye::AnimateEye() {
    cycling_ = true;
    const int frames = int(std::size(kFrames));
    for (int i = 0; i < frames && !closing_; ++i) {
        SetTrayIcon(QString::fromLatin1(kFrames[i]));
        if (i + 1 < frames)
            Wait(0.5f);
    }
    cycling_ = false;
}

void frmmoveeye::SetTrayIcon(const QString& name) {
    // No icon (yet, or any more) changes nothing.
    platform::tray::ModifyIcon(mainHwnd_, platform::tray::kProgramIconId, name);
}

void frmmoveeye::Close() {
    closing_ = true;
    Timer1->stop();
    // Inside a tick (a close that came during a pause) the tick finishes it on its way out.
    if (tickDepth_ == 0)
        finishClose();
}

void frmmoveeye::finishClose() {
    unregisterWindow();
    deleteLater();
}

void SetEyeWait(WaitFunction wait) { g_wait.Set(std::move(wait)); }

int OpenEyeWindows() {
    QMutexLocker lock(&g_mutex);
    return int(g_eyes.size());
}

void CloseEyeWindows() {
    QMutexLocker lock(&g_mutex);
    for (frmmoveeye* eye : g_eyes)
        QMetaObject::invokeMethod(
            eye, [eye] { eye->Close(); }, Qt::QueuedConnection);
}

} // namespace eye

namespace eye {

void MoveEye(MainForm* Optr, platform::HWND MainFormHandle, const QString& txtconnstr) {
    LaunchArgs args;
    args.Optr = Optr;
    args.MainFormHandle = MainFormHandle;
    args.Arg = txtconnstr;
    platform::CreateObject(QString::fromLatin1(kProgId), [&](platform::ApartmentObject& o) {
        dynamic_cast<Launcher&>(o).NewFormThread(args);
    });
}

} // namespace eye
