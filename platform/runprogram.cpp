#include "runprogram.h"

#include "platform/descriptors.h"
#include "platform/injectable.h"

#include <QByteArray>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

Injectable<ProgramRunner> g_runner;

// A started program's id, or none (-1), handed to the thread that waits for its end.
class Handover {
public:
    void Give(pid_t pid) {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        given_ = true;
        ready_.notify_one();
    }
    pid_t Take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return given_; });
        return pid_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    pid_t pid_ = -1;
    bool given_ = false;
};

RunResult Failure(int error) {
    return {false, error, QString::fromLocal8Bit(std::strerror(error))};
}

// Where the program file may be, in the order the system's execvp looks: the file itself when
// its name holds a "/", else the file in each folder of PATH ("/bin:/usr/bin" without PATH; an
// empty folder is the current one).
std::vector<QByteArray> Candidates(const QByteArray& file) {
    if (file.isEmpty())
        return {};
    if (file.contains('/'))
        return {file};
    const char* path = std::getenv("PATH");
    std::vector<QByteArray> found;
    for (const QByteArray& folder : QByteArray(path ? path : "/bin:/usr/bin").split(':'))
        found.push_back(folder.isEmpty() ? file : folder + '/' + file);
    return found;
}

// Opens /dev/null as descriptor fd; false when it cannot.
bool NullAs(int fd, int flags) {
    const int opened = ::open("/dev/null", flags);
    if (opened < 0)
        return false;
    if (opened == fd)
        return true;
    const bool done = ::dup2(opened, fd) == fd;
    ::close(opened);
    return done;
}

// Closes every descriptor from first on but keep.
void CloseFrom(int first, int keep) {
    const auto closeRange = [](unsigned from, unsigned to) {
        if (from > to || ::close_range(from, to, 0) == 0)
            return;
        // A kernel without close_range: one by one, up to the limit.
        rlimit l{};
        const unsigned limit = ::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < 1u << 20
                                   ? unsigned(l.rlim_cur)
                                   : 1u << 20;
        for (unsigned fd = from; fd < limit && fd <= to; ++fd)
            ::close(int(fd));
    };
    closeRange(unsigned(first), unsigned(keep) - 1);
    closeRange(unsigned(keep) + 1, ~0u);
}

// In the child, between fork and exec, where only system calls are safe: the program gets the
// default action for every signal, none blocked, a session of its own (it lives on when we end),
// /dev/null for its standard streams, none of our other files or sockets (a pipe of ours that
// it held, the browser's when the add-on's host starts the program, would stay open for as
// long as it runs) and the descriptor limit the process was started with. A failure goes to
// report as its errno.
[[noreturn]] void StartInChild(const std::vector<const char*>& paths, char* const* argv,
                               int report) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int error = 0;
    // The report must not be one of the standard streams that /dev/null takes.
    const int moved =
        report > STDERR_FILENO ? report : ::fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0 || ::setsid() < 0 || !NullAs(STDIN_FILENO, O_RDONLY) ||
        !NullAs(STDOUT_FILENO, O_WRONLY) || !NullAs(STDERR_FILENO, O_WRONLY)) {
        error = errno;
        report = moved < 0 ? report : moved;
    } else {
        report = moved;
        CloseFrom(STDERR_FILENO + 1, report);
        GiveProgramTheStartingDescriptorLimit();
        // As execvp looks: on to the next folder while the program is not found there; a
        // file found but not to be run is "permission denied" once every folder was tried.
        error = ENOENT;
        bool denied = false;
        for (const char* path : paths) {
            ::execve(path, argv, environ);
            error = errno;
            if (error == EACCES)
                denied = true;
            else if (error != ENOENT && error != ESTALE && error != ENOTDIR && error != ENODEV &&
                     error != ETIMEDOUT)
                break;
        }
        if (denied && (error == ENOENT || error == ESTALE || error == ENOTDIR || error == ENODEV ||
                       error == ETIMEDOUT || error == EACCES))
            error = EACCES;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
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
    const std::vector<QByteArray> candidates = Candidates(file);
    std::vector<const char*> paths;
    for (const QByteArray& c : candidates)
        paths.push_back(c.constData());

    // Whoever reaps the program is there before it starts: a system that will not make the
    // waiter's thread (a limit on the user's tasks) refuses the start, with nothing started,
    // rather than leave a program that nobody collects. The waiter learns the program's id, or
    // that there is none, through the handover.
    auto handover = std::make_shared<Handover>();
    try {
        std::thread([handover, ended = std::move(ended)] {
            const pid_t pid = handover->Take();
            if (pid <= 0)
                return;
            int status = 0;
            pid_t rc;
            while ((rc = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (rc == pid && ended)
                ended(status);
        }).detach();
    } catch (const std::system_error& e) {
        return Failure(e.code().value() ? e.code().value() : EAGAIN);
    }
    // No program unless the end of this function says so.
    struct Handing {
        Handover& to;
        pid_t pid = -1;
        ~Handing() { to.Give(pid); }
    } handing{*handover};

    // The child reports a failure to start the program through a pipe that the start closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Failure(errno);
    // No signal handler of ours may run in the child before it has set every signal back.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = ::fork();
    if (pid == 0)
        StartInChild(paths, argv.data(), report[1]);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return Failure(forkError);
    }
    int childError = 0;
    ssize_t got;
    while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == sizeof childError) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Failure(childError);
    }
    // Nobody waits for the program; the waiter collects its end so it leaves no zombie behind.
    handing.pid = pid;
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
