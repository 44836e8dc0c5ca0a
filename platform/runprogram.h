#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// Splits a program line into the program and its arguments, without a shell: blanks separate
// words; double or single quotes group a word with its blanks (the quotes go). Outside quotes a
// backslash takes the next character as it is; inside double quotes only a double quote or a
// backslash; inside single quotes nothing is special.
QStringList SplitCommandLine(const QString& line);

struct RunResult {
    bool started = false;
    int error = 0; // errno of the failure
    QString description;
};

// Starts a program (searched on PATH when it has no "/") in a session of its own, with /dev/null
// for its standard streams and no other descriptor of ours, and does not wait for it; its end
// is collected in the background. A file that is not an executable
// program is not started. Tests install their own runner so that nothing real starts.
using ProgramRunner = std::function<RunResult(const QString& program, const QStringList& args)>;
void SetProgramRunner(ProgramRunner runner);
void ResetProgramRunner();

// Starts a program as the real runner does, whatever runner is installed, for the layer's own
// starters. When it ends, ended (if given) gets its wait status, on a thread of its own. That
// thread is made first: when the system will not make it, nothing is started and the result
// says why (EAGAIN). Nothing is thrown once the program has started.
RunResult SpawnProgram(const QString& program, const QStringList& args,
                       std::function<void(int waitStatus)> ended = {});

// Splits the line and starts it; a line of blanks only is an error (ENOENT).
RunResult RunProgram(const QString& commandLine);
// Starts a program with its arguments as they are, through the same runner.
RunResult StartProgram(const QString& program, const QStringList& args);

} // namespace platform
