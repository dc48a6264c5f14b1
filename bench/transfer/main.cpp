// Transfers: a 2,000-line program downloaded to the simulated uTavo echoing
// at once, through the terminal's own path (its session, the window's
// TerminalTransfer adapter and the engine), against a minimal sender that
// writes each line, waits the designed 10 ms after its line end and reads
// until the echo of that line end. Then the same program uploaded (listed
// back), timed from the first command to the end of the upload, beside the
// simulator's own time for sending the listing (from its log). A 10 ms
// heartbeat records the longest stall of the event loop during each transfer.
#include "benchsim.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "terminalsession.h"
#include "terminaltransfer.h"
#include "transferengine.h"
#include "transferformat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace qmx;
using qmx::bench::Devsim;
using qmx::bench::findDevsim;
using qmx::bench::waitUntil;

namespace {

constexpr int kLines = 2000;
constexpr int kLineWaitMs = 10; // the designed pause after each line end
constexpr int kHeartbeatMs = 10;

// The longest gap between ticks while it runs.
class Heartbeat {
public:
    // Each tick takes the time since the previous tick and keeps the largest. An idle loop gives
    // gaps near 10 ms, so a result of 45 ms means the loop was held for about 35 ms beyond one
    // interval.
    Heartbeat()
    {
        // The precise timer keeps ticks close to the 10 ms interval, so the gaps measure the
        // loop's stalls rather than the timer's coarseness.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kHeartbeatMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_maxGap = std::max(m_maxGap, now - m_last);
            m_last = now;
        });
    }
    // The clock restarts with m_last at zero, so the first tick measures from start() itself.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_maxGap = 0;
        m_timer.start();
    }
    double stop()
    {
        // m_maxGap is in nanoseconds; dividing by 1e6 gives milliseconds.
        m_timer.stop();
        return double(m_maxGap) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGap = 0;
};

// Builds a header line, kLines numbered lines cycling LBL, MOVE and WAIT, and a closing PGM line
// and end marker, all with CR LF ends. For example, i = 4 gives "00004 MOVE X 28". The five-digit
// numbers hold every i below kLines.
QByteArray programFile()
{
    QByteArray text = "'[PROGRAMS]\r\nPGM 00001\r\n";
    for (int i = 0; i < kLines; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        text += n + (i % 3 == 0 ? " LBL L" + n : i % 3 == 1 ? " MOVE X " + QByteArray::number(i * 7) : QByteArray(" WAIT 50")) + "\r\n";
    }
    return text + "        PGM\r\n'[END]\r\n";
}

// The simulator's notes and writes since the last "LINE" note that starts
// with command, as (time, kind, rest).
struct LogEntry {
    QDateTime time;
    QByteArray kind;
    QByteArray rest;
};
// Splits each log line at spaces into time, kind and the rest after the first two tokens. For "T
// OUT abc" the rest starts at 1 + 3 + 2 = 6, giving "abc". Lines with fewer than two tokens, such
// as the empty piece after a final newline, are skipped. An unreadable file gives an empty list.
std::vector<LogEntry> readLog(const QString &path)
{
    QFile f(path);
    std::vector<LogEntry> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2)
            continue;
        out.push_back({QDateTime::fromString(QString::fromLatin1(parts.at(0)), Qt::ISODateWithMs), parts.at(1),
                       line.mid(parts.at(0).size() + parts.at(1).size() + 2)});
    }
    return out;
}

// The lines the simulator received, in order.
QList<QByteArray> receivedLines(const std::vector<LogEntry> &log)
{
    QList<QByteArray> lines;
    for (const LogEntry &e : log) {
        if (e.kind == "LINE")
            lines << e.rest;
    }
    return lines;
}

// The simulator's time from its first write after the command to its last write.
double sendingMs(const std::vector<LogEntry> &log, const QByteArray &command)
{
    // after is set anew at every LINE note, so only OUT notes following the latest LINE equal to
    // command are counted. One OUT alone gives 0 ms; none gives -1.
    QDateTime first, last;
    bool after = false;
    for (const LogEntry &e : log) {
        if (e.kind == "LINE")
            after = e.rest.trimmed() == command;
        else if (after && e.kind == "OUT") {
            if (!first.isValid())
                first = e.time;
            last = e.time;
        }
    }
    return first.isValid() ? double(first.msecsTo(last)) : -1;
}

struct Run {
    // ms stays -1 on any failure, which main treats as the end of the run.
    double ms = -1;
    double stallMs = 0;
    QList<QByteArray> lines; // what the simulator received
    double simSendMs = -1;   // upload: the simulator's listing time
    double lastByteMs = -1;  // upload: the last byte of the listing in
};

class Bench {
public:
    // The program file is written into the temporary directory, which is removed together with
    // Bench.
    explicit Bench(QString devsim) : m_devsim(std::move(devsim))
    {
        m_source = m_dir.filePath(QStringLiteral("program.tvx"));
        QFile f(m_source);
        if (f.open(QIODevice::WriteOnly))
            f.write(programFile());
    }

    // Through the terminal: its session on the pty and the window's adapter.
    Run runQmx(TransferDirection direction)
    {
        Run r;
        const QString log = m_dir.filePath(QStringLiteral("sim.log"));
        // Each run starts its own simulator with a fresh log in the same path, so the log read
        // later covers only this run.
        Devsim sim(m_devsim, {QStringLiteral("--device"), QStringLiteral("utavo"), QStringLiteral("--log"), log});
        if (!sim.waitForPath())
            return r;
        PortMap map;
        map.setPath(1, sim.path());
        CommRec rec;
        rec.Port = 1;
        rec.Settings = QStringLiteral("115200,N,8,1");
        rec.Connected = vbTrue;
        rec.CharDelay = 0;
        rec.LineDelay = 0;
        TerminalSession::Setup setup;
        setup.portMap = [&map] { return &map; };
        setup.autoReconnect = [] { return false; };
        TerminalSession session([&rec] { return &rec; }, std::move(setup));
        // The session reaches the pty through the port map, which sends port 1 to the simulator's
        // path; the character and line delays are both zero.
        session.applyConnection();
        if (!session.connected()) {
            std::fprintf(stderr, "qmx-bench-transfer: the port did not open\n");
            return r;
        }
        TerminalTransfer transfer(&session);
        TransferEngine *engine = transfer.engine();
        // An upload lists the program back, so the device must first hold it; fillDevice runs
        // before the clock starts and is not timed.
        if (direction == TransferDirection::Upload && !fillDevice(session))
            return r;

        TransferRequest request;
        request.direction = direction;
        request.device = DeviceKind::UTavo;
        request.types = TransferPrograms;
        request.fileName = direction == TransferDirection::Download ? m_source : m_dir.filePath(QStringLiteral("up.tvx"));
        std::optional<TransferEnd> end;
        QElapsedTimer clock;
        qint64 endNs = 0;
        // The end time is taken in the finished handler, not after waitUntil returns, so any
        // polling delay is not counted.
        QObject::connect(engine, &TransferEngine::finished, [&](TransferEnd e) {
            endNs = clock.nsecsElapsed();
            end = e;
        });
        qint64 lastByteNs = 0;
        // Every received chunk moves lastByteNs on, so after an upload it holds the time of the
        // last byte of the listing.
        QObject::connect(&session, &TerminalSession::received, [&](const QByteArray &) { lastByteNs = clock.nsecsElapsed(); });
        Heartbeat beat;
        // The predicate is never true, so this call only lets 100 ms pass before the heartbeat and
        // the clock start.
        waitUntil([] { return false; }, 100);
        beat.start();
        clock.start();
        if (engine->start(request) != TransferStart::Started) {
            std::fprintf(stderr, "qmx-bench-transfer: the transfer did not start\n");
            return r;
        }
        waitUntil([&] { return end.has_value(); }, 10 * 60 * 1000);
        r.stallMs = beat.stop();
        session.shutdown();
        // An empty optional compares unequal to Completed, so a transfer still running after the
        // ten-minute limit is also reported here.
        if (end != TransferEnd::Completed) {
            std::fprintf(stderr, "qmx-bench-transfer: the transfer did not complete\n");
            return r;
        }
        r.ms = double(endNs) / 1e6;
        const std::vector<LogEntry> entries = readLog(log);
        r.lines = receivedLines(entries);
        if (direction == TransferDirection::Upload) {
            r.simSendMs = sendingMs(entries, "list");
            r.lastByteMs = double(lastByteNs) / 1e6;
            QFile up(request.fileName);
            // A listing with fewer than kLines line ends counts as a failed upload (ms = -1),
            // which ends main with status 1.
            if (!up.open(QIODevice::ReadOnly) || up.readAll().count('\n') < kLines) {
                std::fprintf(stderr, "qmx-bench-transfer: the upload file is short\n");
                r.ms = -1;
            }
        }
        return r;
    }

    // The minimal sender: blocking writes and reads on the pty.
    double runReference(const QList<QByteArray> &lines)
    {
        Devsim sim(m_devsim, {QStringLiteral("--device"), QStringLiteral("utavo")});
        if (!sim.waitForPath())
            return -1;
        // The lines come from the simulator's log of the QMX download, so both senders send the
        // same lines.
        const int fd = ::open(QFile::encodeName(sim.path()).constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return -1;
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(fd, TCSANOW, &tio);
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        char buf[4096];
        for (const QByteArray &line : lines) {
            // Each line ends with CR only, like the body that fillDevice sends.
            const QByteArray out = line + '\r';
            if (::write(fd, out.constData(), size_t(out.size())) != out.size()) {
                ok = false;
                break;
            }
            ::usleep(kLineWaitMs * 1000);
            bool echoed = false;
            while (!echoed) {
                pollfd p{fd, POLLIN, 0};
                // With no echo within 2 s, the run fails and returns -1.
                if (::poll(&p, 1, 2000) <= 0) {
                    ok = false;
                    break;
                }
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) {
                    ok = false;
                    break;
                }
                // Reading goes on until a chunk holds a CR, the echo of the line end.
                echoed = std::find(buf, buf + n, '\r') != buf + n;
            }
            if (!ok)
                break;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ::close(fd);
        return ok ? ms : -1;
    }

private:
    // The device holds the program before it is listed back.
    bool fillDevice(TerminalSession &session)
    {
        // Lines are trimmed and the empty ones and those starting with a quote (the header and end
        // markers) are dropped. The closing "        PGM" becomes "PGM", and every line ends with
        // CR.
        const QByteArray text = programFile();
        QByteArray body;
        for (const QByteArray &line : text.split('\n')) {
            const QByteArray l = line.trimmed();
            if (!l.isEmpty() && !l.startsWith('\''))
                body += l + '\r';
        }
        session.sendRaw(body);
        // Its echo of the last line end and prompt.
        QByteArray seen;
        // Only the last 64 bytes are kept, so the prompt is still found when it arrives split
        // across chunks.
        const auto c = QObject::connect(&session, &TerminalSession::received, [&](const QByteArray &b) {
            seen += b;
            if (seen.size() > 64)
                seen.remove(0, seen.size() - 64);
        });
        const bool ok = waitUntil([&] { return seen.contains("PGM\r\n>"); }, 60000);
        // The handler captures locals by reference, so it is disconnected before they go out of
        // scope.
        QObject::disconnect(c);
        if (!ok)
            std::fprintf(stderr, "qmx-bench-transfer: the simulator did not take the program\n");
        return ok;
    }

    QString m_devsim;
    QTemporaryDir m_dir;
    QString m_source;
};

// Takes a copy, so sorting leaves the caller's vector as it is. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} gives 3. An empty list gives -1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qmx-bench-transfer"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Downloads and uploads a 2,000-line uTavo program through qmx-devsim and prints the times as Markdown."));
    parser.addHelpOption();
    const QCommandLineOption turnsOpt(QStringLiteral("turns"), QStringLiteral("Turns, alternating (default 3)."),
                                      QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption devsimOpt(QStringLiteral("devsim"), QStringLiteral("Path of qmx-devsim."),
                                       QStringLiteral("path"));
    parser.addOptions({turnsOpt, devsimOpt});
    parser.process(app);
    const int turns = std::max(1, parser.value(turnsOpt).toInt());
    // An empty path means no simulator was found, and the program exits with status 2.
    const QString devsim = findDevsim(parser.value(devsimOpt));
    if (devsim.isEmpty()) {
        std::fprintf(stderr, "qmx-bench-transfer: qmx-devsim not found (--devsim)\n");
        return 2;
    }

    Bench bench(devsim);
    std::vector<double> qmx, ref, up, upLast, simUp;
    double downStall = 0, upStall = 0;
    std::printf("| Turn | QMX download | minimal sender | ratio | longest stall | QMX upload (last byte in) | simulator sending |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // Each turn runs the QMX download, then the minimal sender with the lines that download
    // delivered, then the QMX upload. Any failure ends the program with status 1.
    for (int turn = 1; turn <= turns; ++turn) {
        const Run down = bench.runQmx(TransferDirection::Download);
        if (down.ms < 0)
            return 1;
        const double refMs = bench.runReference(down.lines);
        if (refMs < 0) {
            std::fprintf(stderr, "qmx-bench-transfer: the minimal sender failed\n");
            return 1;
        }
        const Run upRun = bench.runQmx(TransferDirection::Upload);
        if (upRun.ms < 0)
            return 1;
        qmx.push_back(down.ms);
        ref.push_back(refMs);
        up.push_back(upRun.ms);
        simUp.push_back(upRun.simSendMs);
        upLast.push_back(upRun.lastByteMs);
        // The stall columns keep the worst turn, not the median.
        downStall = std::max(downStall, down.stallMs);
        upStall = std::max(upStall, upRun.stallMs);
        std::printf("| %d | %.0f ms (%lld lines) | %.0f ms | %.3f | %.1f / %.1f ms | %.0f ms (%.0f ms) | %.0f ms |\n", turn,
                    down.ms, static_cast<long long>(down.lines.size()), refMs, down.ms / refMs, down.stallMs,
                    upRun.stallMs, upRun.ms, upRun.lastByteMs, upRun.simSendMs);
        // Flushing prints each row as its turn ends, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    // The ratio is taken from the two medians, not as the median of the per-turn ratios.
    std::printf("| median | %.0f ms | %.0f ms | %.3f (goal <= 1.05) | worst %.1f / %.1f ms (goal < 50) | %.0f ms (%.0f ms) | %.0f ms |\n",
                median(qmx), median(ref), median(qmx) / median(ref), downStall, upStall, median(up), median(upLast), median(simUp));
    return 0;
}
