#pragma once
#include "platform/apartment.h"
#include "platform/window.h"

#include <QVariant>

class MainForm;

// What every creatable class of the program gets in its one method NewFormThread: the main
// window object (OBJPTR), the main window's handle (MAINHWND) and, as the class needs, the
// search id as text (worker), the search id as a number (editor) or the connection string
// (tray eye).
struct LaunchArgs {
    MainForm* Optr = nullptr;
    platform::HWND MainFormHandle = 0;
    QVariant Arg;
};

// A creatable class: built on its own apartment thread by platform::CreateObject, then
// NewFormThread is called there while the caller waits.
class Launcher : public platform::ApartmentObject {
public:
    virtual void NewFormThread(const LaunchArgs& args) = 0;
};
