#include "runprogram.h"

#include <QByteArray>
#include "platform/injectable.h"


#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

Injectable<ProgramRunner> g_runner;

RunResult Failure(int error) {
    return {false, error, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

RunResult SpawnProgram(const QString& program, const QStringList& args,
                       std::function<void(int waitStatus)> ended) {
    const QByteArray file = program.toLocal8Bit();
    std::vector<QByteArray> words;
    words.push_back(file);
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program gets none of our files or sockets, and no standard stream of ours: a pipe of
    // ours that it held (the browser's, when the add-on's host starts the program) would stay
    // open for as long as the program runs.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A session of its own: the program lives on when we end.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, file.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return Failure(rc);
    // Nobody waits for the program; collect its end so it leaves no zombie behind.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t rc;
        while ((rc = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (rc == pid && ended)
            ended(status);
    }).detach();
    return {true, 0, {}};
}

QStringList SplitCommandLine(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote; // the open quote, or null
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote.isNull()) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (inWord)
                    words << word;
                word.clear();
                inWord = false;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
                inWord = true;
            } else if (c == u'\\' && i + 1 < line.size()) {
                word += line[++i];
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
        } else if (c == quote) {
            quote = QChar();
        } else if (quote == u'"' && c == u'\\' && i + 1 < line.size() &&
                   (line[i + 1] == u'"' || line[i + 1] == u'\\')) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

void SetProgramRunner(ProgramRunner runner) { g_runner.Set(std::move(runner)); }

void ResetProgramRunner() {
    SetProgramRunner({});
}

RunResult RunProgram(const QString& commandLine) {
    QStringList words = SplitCommandLine(commandLine);
    if (words.isEmpty() || words.first().isEmpty())
        return Failure(ENOENT);
    const QString program = words.takeFirst();
    return StartProgram(program, words);
}

RunResult StartProgram(const QString& program, const QStringList& args) {
    const ProgramRunner runner = g_runner.Get();
    return runner ? runner(program, args) : SpawnProgram(program, args);
}

} // namespace platform
