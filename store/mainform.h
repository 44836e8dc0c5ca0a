#pragma once
#include <QString>

// The main window as the other threads see it (the OBJPTR window property): workers, editors
// and wizards call back through this. Both calls may come from any thread; the main window
// hands them over to its own thread with a copy of the text, and the caller never waits.
class MainForm {
public:
    virtual ~MainForm() = default;
    // A non-empty pdata asks for a grid refresh.
    virtual void EventUpdated(const QString& pdata) = 0;
    // Shows the first 70 characters of msg in status bar panel 1; an empty msg changes nothing.
    virtual void UpdatePanel(const QString& msg) = 0;
};
