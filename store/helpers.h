#pragma once
#include <QString>

// Small helpers shared by the main window, the worker and the dialogs.
namespace store {

// How often delimiter occurs in text (non-overlapping, from the left); without regard to case
// unless exact. An empty text gives -1, an empty delimiter 0.
int CountOccurrences(const QString& text, const QString& delimiter, bool exact);

// Opens a document, program or address with the desktop's default application.
void ShellOpen(const QString& target);

// A stored address as it is opened or shown to be opened: unchanged when it begins, in any
// case, with "file://", "http://", "ftp://" or "https://", else with "http://" in front (the
// editor stores web addresses without it).
QString AddressWithScheme(const QString& address);

// Waits the given seconds while the calling thread's events keep running (timers, clicks,
// queued calls), so the caller's own code may be re-entered during the wait.
void WaitSeconds(float seconds);

} // namespace store
