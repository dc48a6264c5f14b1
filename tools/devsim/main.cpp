// qmx-devsim: a serial device on a pseudo-terminal, for tests and for trying
// the terminal without hardware. See README.md.
#include "baudprobe.h"
#include "bootloader.h"
#include "bytelog.h"
#include "candevice.h"
#include "device.h"
#include "indexer.h"
#include "korvex.h"
#include "linerate.h"
#include "pty.h"
#include "stream.h"
#include "usbspiadapter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only by the signal handler and read by the serve loop; sig_atomic_t keeps the write valid
// inside a handler.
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

void say(const QString &line)
{
    // Flushed at once because a harness reading stdout through a pipe would otherwise not see the
    // line until the buffer fills.
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The pseudo-terminal as a device that can be unplugged and plugged in again.
// With a link path the current slave is published there, as udev publishes
// an adapter under /dev/serial/by-id: the link goes first when unplugged and
// comes back, pointing at a new pseudo-terminal, when plugged in.
class Socket {
public:
    Socket(devsim::PseudoTerminal &pty, QString link) : m_pty(pty), m_link(std::move(link)) {}
    // Leaves no link behind at exit; the pseudo-terminal must still be open for removeLink to do
    // anything.
    ~Socket() { removeLink(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    devsim::PseudoTerminal &pty() { return m_pty; }
    bool linked() const { return !m_link.isEmpty(); }
    // What a client opens.
    QString clientPath() const { return m_link.isEmpty() ? m_pty.slavePath() : m_link; }

    bool plugIn(QString *error)
    {
        // Already plugged in counts as success and neither reopens the pseudo-terminal nor
        // republishes the link.
        if (m_pty.isOpen())
            return true;
        if (!m_pty.open(error))
            return false;
        // A pseudo-terminal that could not be published is closed again, so a failed plug leaves
        // the socket unplugged.
        if (!m_link.isEmpty() && !publish(error)) {
            m_pty.close();
            return false;
        }
        return true;
    }

    void unplug()
    {
        // The link goes before the pty is closed: close() clears the slave path, and removeLink
        // needs both an open pty and that path to recognise its own link.
        removeLink();
        m_pty.close();
    }

private:
    bool publish(QString *error)
    {
        struct stat st {};
        const QByteArray link = QFile::encodeName(m_link);
        // A missing path is fine and a symlink is replaced, but a regular file or directory there
        // is never overwritten.
        if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a link").arg(m_link);
            return false;
        }
        // Made beside it and renamed over it, so the path never names a half-made link.
        const QByteArray tmp = link + ".new" + QByteArray::number(qint64(::getpid()));
        ::unlink(tmp.constData());
        // rename() replaces an existing link in one step, so a client opening the path sees either
        // the old target or the new one.
        if (::symlink(QFile::encodeName(m_pty.slavePath()).constData(), tmp.constData()) != 0
            || ::rename(tmp.constData(), link.constData()) != 0) {
            *error = QStringLiteral("cannot link %1: %2").arg(m_link, QString::fromLocal8Bit(std::strerror(errno)));
            ::unlink(tmp.constData());
            return false;
        }
        return true;
    }

    void removeLink()
    {
        if (m_link.isEmpty() || !m_pty.isOpen())
            return;
        // Only our own link: another run may have taken the path over.
        const QByteArray link = QFile::encodeName(m_link);
        // readlink does not terminate the string, so only the n bytes it returns are compared; one
        // byte is kept spare.
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, int(n)) == m_pty.slavePath())
            ::unlink(link.constData());
    }

    devsim::PseudoTerminal &m_pty;
    QString m_link;
};

// One command line from standard input; false for an unknown command.
bool command(const QByteArray &line, Socket &socket, QByteArray &pending)
{
    // Whitespace and case are ignored, so "Replug" followed by CR LF from a terminal still
    // matches.
    const QByteArray word = line.trimmed().toLower();
    if (word.isEmpty())
        return true;
    // replug sets both flags, so it runs the unplug branch and then the plug branch.
    const bool unplug = word == "unplug" || word == "replug";
    const bool plug = word == "plug" || word == "replug";
    if (!unplug && !plug)
        return false;
    if (unplug) {
        socket.unplug();
        pending.clear(); // what the line had not taken went with it
        say(QStringLiteral("unplugged"));
    }
    if (plug) {
        QString error;
        // A failed plug is still a known command: the error goes to stderr, the loop serves on,
        // and the socket stays unplugged until a later plug.
        if (!socket.plugIn(&error)) {
            std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(error));
            return true;
        }
        // A plug while already plugged prints the current path again.
        say(QStringLiteral("plugged %1").arg(socket.pty().slavePath()));
    }
    return true;
}

// Pieces a streaming device is asked for; a few times the pty's buffer.
constexpr qsizetype kStreamChunk = 64 * 1024;

// Splits milliseconds for ppoll, for example 1500 ms becomes 1 s and 500000000 ns.
timespec millis(qint64 ms)
{
    return timespec{time_t(ms / 1000), long(ms % 1000) * 1000000L};
}

int serve(Socket &socket, devsim::Device &device, devsim::ByteLog &log)
{
    devsim::PseudoTerminal &pty = socket.pty();
    // Stop signals stay blocked except inside ppoll(), so one cannot slip in
    // between the flag test and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopSignals, s);
    // The mask before blocking is saved in waitMask, and ppoll installs it only while waiting.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    // With SIGPIPE ignored, a write to a reader that has gone returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Commands come on standard input, from a harness's pipe or, for a
    // published link, typed. In the background a terminal read fails (EIO,
    // SIGTTIN ignored) instead of stopping us, and typing is off.
    std::signal(SIGTTIN, SIG_IGN);
    const bool stdinPipe = stdinIsPipe();
    // Standard input is watched when it is a harness's pipe, or when a link is published and
    // someone can type unplug and plug at a terminal.
    bool watchStdin = stdinPipe || (socket.linked() && ::isatty(STDIN_FILENO));
    QByteArray commandLine;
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
        // A device is asked for more only after the previous piece is fully written, so at most
        // one chunk is held at a time.
        if (pending.isEmpty() && pty.isOpen()) {
            pending = device.pull(kStreamChunk);
            if (!pending.isEmpty() && !streamClock.isValid())
                streamClock.start();
        }
        // Draining means the device has handed out its whole stream and everything is written to
        // the master, but the client may not have read it all.
        const bool draining = pty.isOpen() && streamClock.isValid() && !streamReported && pending.isEmpty()
            && device.streamEnded();
        // unread() reports 0 once the client has read the last byte, which ends the timing; the
        // report is printed once.
        if (draining && pty.unread() == 0) {
            streamReported = true;
            std::printf("streamed %lld bytes in %.3f ms\n", static_cast<long long>(streamed),
                        double(streamClock.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        // POLLOUT is asked for only when there is something to write, or the loop would wake
        // constantly; a descriptor of -1 is skipped by ppoll.
        pollfd fds[2] = {{pty.masterFd(), short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0},
                         {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (tickMs > 0) {
            // The wait is what is left of the tick interval: with a 1 ms tick and 3 ms already
            // gone, the wait is 0. Without a tick, ppoll waits until an event.
            timeout = millis(std::max<qint64>(0, tickMs - sinceTick.elapsed()));
            timeoutPtr = &timeout;
        }
        if (draining && !streamReported) {
            // The client's reads raise no event here; look again shortly.
            timeout = timespec{0, 200000L};
            timeoutPtr = &timeout;
        }
        // A stop signal arrives as EINTR from ppoll, and the loop test then sees g_stop.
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
                // Reads are passed on in the pieces the pty delivered, up to the buffer size, and
                // the answer joins anything not yet written.
                pending += device.onBytes(in, pty.lineSettings());
                for (const QByteArray &note : device.takeNotes())
                    log.note(note);
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                ::usleep(50000); // no slave side open for a moment; retry
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            ::usleep(50000);
        }
        // The tick is restarted even while unplugged, but the device is only ticked with a pty to
        // read the settings from.
        if (tickMs > 0 && sinceTick.elapsed() >= tickMs) {
            sinceTick.restart();
            if (pty.isOpen())
                pending += device.onTick(pty.lineSettings());
        }
        if (!pending.isEmpty() && pty.isOpen()) {
            // The master is non-blocking, so a write may take only part of pending; the rest stays
            // for the next round. A failed write leaves pending as it is.
            const ssize_t put = ::write(pty.masterFd(), pending.constData(), size_t(pending.size()));
            if (put > 0) {
                log.record("OUT", pending.left(put));
                pending.remove(0, put);
                // Only bytes written after the stream clock started count towards the reported
                // figure.
                if (streamClock.isValid())
                    streamed += put;
            }
        }
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            // End of file or a read error: a harness closing its pipe ends the run, while a closed
            // or detached terminal only stops command input.
            if (got <= 0) {
                if (stdinPipe)
                    break;
                watchStdin = false; // end of typed input: serve on
                continue;
            }
            commandLine.append(buf, got);
            // Complete lines are handled as they arrive; a partial line waits in commandLine for
            // the rest.
            for (qsizetype nl; (nl = commandLine.indexOf('\n')) >= 0;) {
                const QByteArray line = commandLine.left(nl);
                commandLine.remove(0, nl + 1);
                if (!command(line, socket, pending))
                    std::fprintf(stderr, "qmx-devsim: unknown command \"%s\" (unplug, plug, replug)\n",
                                 line.trimmed().constData());
            }
        }
    }
    // finish() runs on every normal way out of the loop, and its notes go to the log like the
    // others.
    device.finish();
    for (const QByteArray &note : device.takeNotes())
        log.note(note);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // QCoreApplication is needed for the command line parser.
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
                                     QStringLiteral("baudprobe: the one baud rate it answers at (default 19200); "
                                                    "can-*: the rate it starts at (default 9600)."),
                                     QStringLiteral("rate"), QStringLiteral("19200"));
    const QCommandLineOption kindOpt(QStringLiteral("kind"),
                                     QStringLiteral("baudprobe: korvex, utavo, mv or other (default korvex)."),
                                     QStringLiteral("kind"), QStringLiteral("korvex"));
    const QCommandLineOption wrongOpt(QStringLiteral("wrong"),
                                      QStringLiteral("baudprobe at other rates: silent or garbage (default silent)."),
                                      QStringLiteral("how"), QStringLiteral("silent"));
    const QCommandLineOption linkOpt(
        QStringLiteral("link"),
        QStringLiteral("Publish the device under the symbolic link <path> (printed instead of the pty path); "
                       "the commands unplug, plug and replug on standard input make it vanish and return."),
        QStringLiteral("path"));
    const QCommandLineOption failOpt(QStringLiteral("fail"),
                                     QStringLiteral("can-*: refuse the command <name> (answer NAK)."),
                                     QStringLiteral("name"));
    const QCommandLineOption shortOpt(QStringLiteral("short"),
                                      QStringLiteral("usb-spi: answer the first frame one data byte short."));
    const QCommandLineOption replyHeaderOpt(
        QStringLiteral("reply-header"),
        QStringLiteral("usb-spi: the two characters before a reply's data, in hex (default 1001, DLE SOH)."),
        QStringLiteral("hex"));
    const QCommandLineOption replyTrailerOpt(
        QStringLiteral("reply-trailer"),
        QStringLiteral("usb-spi: the three characters after a reply's data, in hex (default: the count, DLE EOT)."),
        QStringLiteral("hex"));
    const QCommandLineOption lineRateOpt(
        QStringLiteral("line-rate"),
        QStringLiteral("Pace what the device receives and answers at the line's baud rate, as a real UART does."));
    const QCommandLineOption echoDelayOpt(QStringLiteral("echo-delay"),
                                          QStringLiteral("Hold back everything the device answers for <ms> milliseconds."),
                                          QStringLiteral("ms"));
    const QCommandLineOption badBlockOpt(QStringLiteral("bad-block"),
                                         QStringLiteral("hmi: send block <n> (1-192) once with a wrong check character."),
                                         QStringLiteral("n"));
    const QCommandLineOption nameOpt(QStringLiteral("name"),
                                     QStringLiteral("korvex, utavo, ferdane, mv: the unit name that LF-ended lines start with."),
                                     QStringLiteral("name"));
    parser.addOptions({deviceOpt, logOpt, listOpt, streamFileOpt, streamTextOpt, streamRandomOpt, baudOpt, kindOpt,
                       wrongOpt, linkOpt, shortOpt, failOpt, echoDelayOpt, badBlockOpt, nameOpt});
    parser.addOptions({replyHeaderOpt, replyTrailerOpt, lineRateOpt});
    parser.addOptions(devsim::bootLoaderOptions());
    // process() handles --help itself and exits on an unknown option.
    parser.process(app);

    // --list prints each device type's name and description and exits without creating a pty.
    if (parser.isSet(listOpt)) {
        for (const devsim::DeviceType &t : devsim::deviceTypes())
            std::printf("%-12s %s\n", qPrintable(t.name), qPrintable(t.description));
        return 0;
    }
    const QString name = parser.value(deviceOpt);
    std::unique_ptr<devsim::Device> device;
    // The stream options take precedence over --device, whatever name it has.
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
        // A count that does not parse or is negative is refused; zero is accepted.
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
    } else if (name.compare(QLatin1String("hmi"), Qt::CaseInsensitive) == 0 && parser.isSet(badBlockOpt)) {
        bool ok = false;
        const int block = parser.value(badBlockOpt).toInt(&ok);
        // HmiDevice::blocks is the upper bound the message states as 192.
        if (!ok || block < 1 || block > devsim::HmiDevice::blocks) {
            std::fprintf(stderr, "qmx-devsim: --bad-block needs a block number from 1 to 192\n");
            return 2;
        }
        device = std::make_unique<devsim::HmiDevice>(block);
    } else if (name.compare(QLatin1String("usb-spi"), Qt::CaseInsensitive) == 0) {
        devsim::UsbSpiDevice::Framing framing;
        // An unset option gives empty header and trailer; only an option that is set has its
        // decoded length checked.
        framing.header = QByteArray::fromHex(parser.value(replyHeaderOpt).toLatin1());
        framing.trailer = QByteArray::fromHex(parser.value(replyTrailerOpt).toLatin1());
        if ((parser.isSet(replyHeaderOpt) && framing.header.size() != 2)
            || (parser.isSet(replyTrailerOpt) && framing.trailer.size() != 3)) {
            std::fprintf(stderr, "qmx-devsim: --reply-header takes two characters in hex, --reply-trailer three\n");
            return 2;
        }
        device = std::make_unique<devsim::UsbSpiDevice>(parser.isSet(shortOpt), framing);
    } else if (const auto can = devsim::CanDevice::kindFromName(name)) {
        bool ok = true;
        // Read only when set, because the option's own default of 19200 is the baudprobe default,
        // not the can default.
        const int baud = parser.isSet(baudOpt) ? parser.value(baudOpt).toInt(&ok) : 9600;
        if (!ok || baud <= 0) {
            std::fprintf(stderr, "qmx-devsim: %s needs a baud rate\n", qPrintable(name));
            return 2;
        }
        device = std::make_unique<devsim::CanDevice>(*can, baud, parser.value(failOpt));
    } else {
        QString bootError;
        // An error means the name was a boot loader with bad options; no device and no error means
        // the name was not a boot loader.
        device = devsim::createBootLoader(name, parser, &bootError);
        if (!bootError.isEmpty()) {
            std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(bootError));
            return 2;
        }
        if (!device)
            device = devsim::createDevice(name);
    }
    if (!device) {
        std::fprintf(stderr, "qmx-devsim: unknown device \"%s\" (see --list)\n", qPrintable(name));
        return 2;
    }
    if (parser.isSet(nameOpt)) {
        // Done before any wrapping, because once wrapped in DelayedDevice or LineRateDevice the
        // cast would no longer find the controller.
        auto *controller = dynamic_cast<devsim::KorvexDevice *>(device.get());
        if (!controller) {
            std::fprintf(stderr, "qmx-devsim: --name is for korvex, utavo, ferdane and mv\n");
            return 2;
        }
        controller->setName(parser.value(nameOpt).toLatin1());
    }
    if (parser.isSet(echoDelayOpt)) {
        bool ok = false;
        const int ms = parser.value(echoDelayOpt).toInt(&ok);
        if (!ok || ms < 0) {
            std::fprintf(stderr, "qmx-devsim: --echo-delay needs milliseconds\n");
            return 2;
        }
        // A delay of 0 is accepted and leaves the device unwrapped.
        if (ms > 0)
            device = std::make_unique<devsim::DelayedDevice>(std::move(device), ms);
    }

    if (parser.isSet(lineRateOpt)) {
        if (parser.isSet(streamFileOpt) || parser.isSet(streamTextOpt) || parser.isSet(streamRandomOpt)) {
            std::fprintf(stderr, "qmx-devsim: --line-rate is not for streams\n");
            return 2;
        }
        // Outermost wrapper, so line pacing applies to the already delayed answers.
        device = std::make_unique<devsim::LineRateDevice>(std::move(device));
    }

    QString error;
    devsim::ByteLog log;
    if (parser.isSet(logOpt) && !log.open(parser.value(logOpt), &error)) {
        std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(error));
        return 1;
    }
    devsim::PseudoTerminal pty;
    // A relative link path is resolved once against the current directory, and that absolute path
    // is what is printed and later compared.
    Socket socket(pty, parser.isSet(linkOpt) ? QFileInfo(parser.value(linkOpt)).absoluteFilePath() : QString());
    if (!socket.plugIn(&error)) {
        std::fprintf(stderr, "qmx-devsim: %s\n", qPrintable(error));
        return 1;
    }
    // The first line on stdout is the path for the client to open: the link if there is one,
    // otherwise the slave path.
    say(socket.clientPath());
    return serve(socket, *device, log);
}
