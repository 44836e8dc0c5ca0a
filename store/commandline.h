#pragma once
#include <QString>
#include <QStringList>

namespace store {

// Splits a command line at blanks and tabs into at most maxArgs arguments; quotes have no
// meaning. Element 0 is always empty, elements 1 to n hold the arguments in order.
QStringList GetCommandLine(const QString& commandLine, int maxArgs = 20);

// The process's command line after the program file name, as one text.
QString ProcessCommandLine();

struct Switches {
    bool background = false;
    bool sendConfig = false;
};
// Reads "/background", "/front" and "-sendconfig" (any letter case; the last of the first two
// decides).
Switches ReadSwitches(const QStringList& args);

} // namespace store
