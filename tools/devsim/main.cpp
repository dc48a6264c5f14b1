// qmx-devsim: a serial device on a pseudo-terminal, for tests and for trying
// the terminal without hardware. See README.md.
#include "bytelog.h"
#include "device.h"
#include "pty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int)
{
    g_stop = 1;
}

// A harness that starts us on a pipe expects us to end with it; a shell that
// gives us /dev/null or a terminal does not.
bool stdinIsPipe()
{
    struct stat st {};
    return ::fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

timespec millis(qint64 ms)
{
    return timespec{time_t(ms / 1000), long(ms % 1000) * 1000000L};
}

int serve(devsim::PseudoTerminal &pty, devsim::Device &device, devsim::ByteLog &log)
{
    // Stop signals stay blocked except inside ppoll(), so one cannot slip in
    // between the flag test and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopSignals, s);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const bool watchStdin = stdinIsPipe();
    const int tickMs = device.tickIntervalMs();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QByteArray pending; // answer bytes the line has not taken yet
    char buf[4096];

    while (!g_stop) {
        pollfd fds[2] = {{pty.masterFd(), short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0},
                         {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (tickMs > 0) {
            timeout = millis(std::max<qint64>(0, tickMs - sinceTick.elapsed()));
            timeoutPtr = &timeout;
        }
        if (::ppoll(fds, 2, timeoutPtr, &waitMask) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("qmx-devsim: poll");
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(pty.masterFd(), buf, sizeof buf);
            if (got > 0) {
                const QByteArray in(buf, got);
                log.record("IN", in);
                pending += device.onBytes(in, pty.lineSettings());
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                ::usleep(50000); // no slave side open for a moment; retry
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            ::usleep(50000);
        }
        if (tickMs > 0 && sinceTick.elapsed() >= tickMs) {
            sinceTick.restart();
            pending += device.onTick(pty.lineSettings());
        }
        if (!pending.isEmpty()) {
            const ssize_t put = ::write(pty.masterFd(), pending.constData(), size_t(pending.size()));
            if (put > 0) {
                log.record("OUT", pending.left(put));
                pending.remove(0, put);
            }
        }
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qmx-devsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a serial device on a pseudo-terminal. The first line printed is the "
        "device path to open; it serves until SIGTERM/SIGINT, or until its standard input "
        "closes when that is a pipe."));
    parser.addHelpOption();
    const QCommandLineOption deviceOpt(QStringList{QStringLiteral("d"), QStringLiteral("device")},
                                       QStringLiteral("Device to simulate (default korvex)."),
                                       QStringLiteral("name"), QStringLiteral("korvex"));
    const QCommandLineOption logOpt(QStringList{QStringLiteral("l"), QStringLiteral("log")},
                                    QStringLiteral("Record every byte received and sent in <file>."),
                                    QStringLiteral("file"));
    const QCommandLineOption listOpt(QStringLiteral("list"), QStringLiteral("List the devices and exit."));
    parser.addOptions({deviceOpt, logOpt, listOpt});
    parser.process(app);

    if (parser.isSet(listOpt)) {
        for (const devsim::DeviceType &t : devsim::deviceTypes())
            std::printf("%-12s %s\n", qPrintable(t.name), qPrintable(t.description));
        return 0;
    }
    const QString name = parser.value(deviceOpt);
    const std::unique_ptr<devsim::Device> device = devsim::createDevice(name);
    if (!device) {
        std::fprintf(stderr, "qmx-devsim: unknown device \"%s\" (see --list)\n", qPrintable(name));
        return 2;
    }

    QString error;
    devsim::ByteLog log;
    if (parser.isSet(logOpt) && !log.open(parser.value(logOpt), &error)) {
        std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(error));
        return 1;
    }
    devsim::PseudoTerminal pty;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(pty.slavePath()));
    std::fflush(stdout);
    return serve(pty, *device, log);
}
