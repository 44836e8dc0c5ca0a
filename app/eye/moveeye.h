#pragma once
#include "store/launcher.h"
#include "platform/window.h"

#include <QObject>
#include <QString>
#include <functional>

class QTimer;

// The tray eye: while a search runs, the program's tray icon shows an eye that looks around;
// while none runs, the resting icon. It lives on an apartment thread of its own and watches the
// table search by itself, twice a second.
namespace eye {

inline constexpr const char* kProgId = "Vantorel.clsMoveEye";

// Makes "Vantorel.clsMoveEye" creatable; the program's main calls it once.
void RegisterEyeClass();

// The creatable class. NewFormThread (on the new thread): args.Arg is the connection string.
class clsMoveEye : public Launcher {
public:
    void NewFormThread(const LaunchArgs& args) override;
};

// The eye's hidden window: never shown, it only ticks.
class frmmoveeye : public QObject, public platform::Window {
    Q_OBJECT
public:
    frmmoveeye();
    ~frmmoveeye() override;

    // The connection string; the first value given loads the window (the 500 ms tick starts).
    void setConnectionString(const QString& connectionString);
    QString connectionString() const { return lbltxtconnstr_; }

    // One tick: a cycle while a search runs, else the resting icon.
    void Tick();
    // One animation cycle: eight frames, seven half-second pauses.
    void AnimateEye();

    // Stops the eye and closes its window, which lets its thread end (tests, orderly ends).
    // Must run on the eye's thread.
    void Close();

private:
    void load();
    void SetTrayIcon(const QString& name);
    void finishClose();

    QTimer* Timer1 = nullptr;
    QString lbltxtconnstr_;
    bool loaded_ = false;
    bool cycling_ = false;
    bool closing_ = false;
    int tickDepth_ = 0;
    platform::HWND mainHwnd_ = 0;
};

// The pause between frames (seconds, the eye thread's events keep running). Tests install
// their own; empty restores the real one.
using WaitFunction = std::function<void(float seconds)>;
void SetEyeWait(WaitFunction wait);

// Eye windows open in the process, and a request to close them all (each on its own thread).
int OpenEyeWindows();
void CloseEyeWindows();

// The frames of a cycle, in their order, and the resting picture.
inline constexpr const char* kRestingIcon = "AAA";
inline constexpr const char* kFrames[] = {"AAB", "AAC", "AAD", "AAE", "AAF", "AAG", "AAH", "AAI"};

} // namespace eye

namespace eye {

// The main window's MoveEye: creates the eye through its ProgID, hands it the main window, its
// handle and the connection string, and releases it. Throws platform::CreateError when the
// class cannot be created (a failure of the start-up).
void MoveEye(MainForm* Optr, platform::HWND MainFormHandle, const QString& txtconnstr);

} // namespace eye
