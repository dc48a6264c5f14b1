// qmx-devsim: a serial device on a pseudo-terminal, for tests and for trying
// the terminal without hardware. See README.md.
#include "baudprobe.h"
#include "bytelog.h"
#include "device.h"
#include "pty.h"
#include "stream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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

// Pieces a streaming device is asked for; a few times the pty's buffer.
constexpr qsizetype kStreamChunk = 64 * 1024;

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
    // A stream is timed from its first byte written until the client has
    // read the last one; the figure goes to stdout for benchmarks.
    QElapsedTimer streamClock;
    qint64 streamed = 0;
    bool streamReported = false;

    while (!g_stop) {
        if (pending.isEmpty()) {
            pending = device.pull(kStreamChunk);
            if (!pending.isEmpty() && !streamClock.isValid())
                streamClock.start();
        }
        const bool draining = streamClock.isValid() && !streamReported && pending.isEmpty() && device.streamEnded();
        if (draining && pty.unread() == 0) {
            streamReported = true;
            std::printf("streamed %lld bytes in %.3f ms\n", static_cast<long long>(streamed),
                        double(streamClock.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        pollfd fds[2] = {{pty.masterFd(), short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0},
                         {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (tickMs > 0) {
            timeout = millis(std::max<qint64>(0, tickMs - sinceTick.elapsed()));
            timeoutPtr = &timeout;
        }
        if (draining && !streamReported) {
            // The client's reads raise no event here; look again shortly.
            timeout = timespec{0, 200000L};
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
                if (streamClock.isValid())
                    streamed += put;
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
    const QCommandLineOption streamFileOpt(
        QStringLiteral("stream"),
        QStringLiteral("Stream device: after the first byte received, send <file> as fast as the line takes it."),
        QStringLiteral("file"));
    const QCommandLineOption streamTextOpt(QStringLiteral("stream-text"),
                                           QStringLiteral("Stream device sending <n> bytes of CR LF text."),
                                           QStringLiteral("n"));
    const QCommandLineOption streamRandomOpt(QStringLiteral("stream-random"),
                                             QStringLiteral("Stream device sending <n> random bytes."),
                                             QStringLiteral("n"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"),
                                     QStringLiteral("baudprobe: the one baud rate it answers at (default 19200)."),
                                     QStringLiteral("rate"), QStringLiteral("19200"));
    const QCommandLineOption kindOpt(QStringLiteral("kind"),
                                     QStringLiteral("baudprobe: korvex, utavo, mv or other (default korvex)."),
                                     QStringLiteral("kind"), QStringLiteral("korvex"));
    const QCommandLineOption wrongOpt(QStringLiteral("wrong"),
                                      QStringLiteral("baudprobe at other rates: silent or garbage (default silent)."),
                                      QStringLiteral("how"), QStringLiteral("silent"));
    parser.addOptions({deviceOpt, logOpt, listOpt, streamFileOpt, streamTextOpt, streamRandomOpt, baudOpt, kindOpt,
                       wrongOpt});
    parser.process(app);

    if (parser.isSet(listOpt)) {
        for (const devsim::DeviceType &t : devsim::deviceTypes())
            std::printf("%-12s %s\n", qPrintable(t.name), qPrintable(t.description));
        return 0;
    }
    const QString name = parser.value(deviceOpt);
    std::unique_ptr<devsim::Device> device;
    if (parser.isSet(streamFileOpt)) {
        QFile file(parser.value(streamFileOpt));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "qmx-devsim: cannot read %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            return 1;
        }
        device = std::make_unique<devsim::StreamDevice>(file.readAll());
    } else if (parser.isSet(streamTextOpt) || parser.isSet(streamRandomOpt)) {
        const bool text = parser.isSet(streamTextOpt);
        bool ok = false;
        const qint64 n = parser.value(text ? streamTextOpt : streamRandomOpt).toLongLong(&ok);
        if (!ok || n < 0) {
            std::fprintf(stderr, "qmx-devsim: the stream size must be a byte count\n");
            return 2;
        }
        device = std::make_unique<devsim::StreamDevice>(
            text ? devsim::StreamDevice::Kind::Text : devsim::StreamDevice::Kind::Random, n);
    } else if (name.compare(QLatin1String("baudprobe"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int baud = parser.value(baudOpt).toInt(&ok);
        const auto kind = devsim::BaudProbeDevice::kindFromName(parser.value(kindOpt));
        const auto wrong = devsim::BaudProbeDevice::wrongFromName(parser.value(wrongOpt));
        if (!ok || baud <= 0 || !kind || !wrong) {
            std::fprintf(stderr, "qmx-devsim: baudprobe needs a baud rate, a kind and silent or garbage\n");
            return 2;
        }
        device = std::make_unique<devsim::BaudProbeDevice>(baud, *kind, *wrong);
    } else {
        device = devsim::createDevice(name);
    }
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
