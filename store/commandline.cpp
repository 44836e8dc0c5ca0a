/*
 * Splits command lines at blanks and turns known switches into flags. Quotes have no special
 * meaning, so an argument with a space in it comes apart when joined and split again.
 */
#include "commandline.h"

#include <QCoreApplication>

namespace store {

QStringList GetCommandLine(const QString& commandLine, int maxArgs) {
    // Element 0 stays empty, so arguments count from 1: "a b c" with maxArgs 2 gives "", "a", "b".
    QStringList args(1);
    bool inside = false;
    for (const QChar c : commandLine) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            inside = false;
            continue;
        }
        if (!inside) {
            if (args.size() - 1 == maxArgs)
                break;
            args.append(QString());
            inside = true;
        }
        args.last().append(c);
    }
    return args;
}

QString ProcessCommandLine() {
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return args.join(QLatin1Char(' '));
}

Switches ReadSwitches(const QStringList& args) {
    Switches s;
    // Unknown arguments are skipped, and the later of /background and /front wins.
    for (const QString& a : args) {
        const QString lower = a.toLower();
        if (lower == QLatin1String("-sendconfig"))
            s.sendConfig = true;
        else if (lower == QLatin1String("/background"))
            s.background = true;
        else if (lower == QLatin1String("/front"))
            s.background = false;
    }
    return s;
}

} // namespace store
