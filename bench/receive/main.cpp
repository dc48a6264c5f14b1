// Receive throughput: the simulator streams CR LF text and then random bytes
// through a pseudo-terminal into a terminal window (port, receive path with
// its display translation, screen widget) and into picocom running in tmux.
// The simulator times each stream from its first byte written until the
// client has read the last one, so both sides are measured the same way.
// During the window's streams a 10 ms heartbeat records the longest stall of
// the event loop, and the peak resident memory is compared with idle.
#include "benchsim.h"
#include "displaytranslation.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "receivepath.h"
#include "terminalsession.h"
#include "termscreen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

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

// The TermScreen and the tmux pane both get 32 rows by 60 columns, so the two clients draw the
// same grid.
constexpr int kRows = 32;
constexpr int kColumns = 60;
constexpr int kScrollRows = 2000;
// The heartbeat ticks every 10 ms, so a gap of about 10 ms means the event loop never stalled.
constexpr int kHeartbeatMs = 10;

// Field of /proc/self/status in kB.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    // A line looks like "VmRSS:   12345 kB": after the key and colon, the first word gives 12345.
    // The result is -1 if the file cannot be read or the field is missing.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the process's peak resident size (VmHWM) on Linux. If the
    // open fails, the peak simply stays as it was.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The simulator's line "streamed N bytes in T ms", printed once the client
// has read the whole stream.
Devsim::LineFn streamedInto(std::optional<double> &ms)
{
    // ms is captured by reference, so the optional has to outlive the Devsim that calls this.
    return [&ms](const QByteArray &line) {
        if (line.startsWith("streamed "))
            ms = line.split(' ').value(4).toDouble();
    };
}

struct Stream {
    const char *name;
    const char *option; // simulator option that produces it
};
const Stream kText{"text", "--stream-text"};
const Stream kRandom{"random", "--stream-random"};

// -1 times mean not measured. ok stays false unless the whole stream was received.
struct QmxResult {
    double linkMs = -1;     // the simulator's figure
    double receiveMs = -1;  // first to last byte through the receive path
    double maxStallMs = 0;
    double memGrowthMb = 0;
    qint64 chunks = 0;      // reads handed to the receive path
    bool ok = false;
};

// One TermScreen is reused for every run, while each run starts its own simulator and terminal
// session.
class Bench {
public:
    Bench(QString devsim, qint64 bytes)
        : m_devsim(std::move(devsim))
        , m_bytes(bytes)
    {
        m_screen.SetRows(kRows);
        m_screen.SetColumns(kColumns);
        m_screen.SetScrollRows(kScrollRows);
        m_screen.resize(m_screen.sizeHint());
        m_screen.show();
        // A predicate that is never true makes waitUntil a 200 ms pause with the event loop
        // running.
        waitUntil([] { return false; }, 200); // let it paint once
    }

    QmxResult runQmx(const Stream &stream, const TranslateFlags &flags)
    {
        QmxResult r;
        std::optional<double> streamMs;
        // For 20 MB the arguments are, for example, "--stream-text 20971520".
        Devsim sim(m_devsim, {QString::fromLatin1(stream.option), QString::number(m_bytes)}, streamedInto(streamMs));
        // The simulator has 10 s to print its pty path; otherwise r comes back with ok false.
        if (!sim.waitForPath()) {
            std::fprintf(stderr, "qmx-bench-receive: the simulator did not start\n");
            return r;
        }
        // Clears the text left by the previous run, so earlier streams do not affect this one.
        clearScreen();
        PortMap map;
        // Port number 1 is mapped to the simulator's pty, and rec.Port = 1 below selects it.
        map.setPath(1, sim.path());
        // The terminal's own way in: its session reads the port, runs the
        // receive path and hands the display text to the screen.
        CommRec rec;
        rec.Port = 1;
        rec.Settings = QStringLiteral("115200,N,8,1");
        rec.Connected = vbTrue;
        TerminalSession::Setup setup;
        setup.portMap = [&map] { return &map; };
        setup.autoReconnect = [] { return false; };
        // The session reads rec through the lambda; rec lives on this stack frame for the whole
        // run.
        TerminalSession session([&rec] { return &rec; }, std::move(setup));
        session.applyConnection();
        if (!session.connected()) {
            std::fprintf(stderr, "qmx-bench-receive: %s\n", qPrintable(session.serialPort()->ErrorDescription()));
            return r;
        }
        ReceivePath &path = session.receivePath();
        path.setCapture(nullptr);
        // History is limited to one screen's worth of cells, 32 * 60 = 1920.
        path.setHistoryLimit(qsizetype(kRows) * kColumns);
        path.setTranslation(flags);
        QObject::connect(&session, &TerminalSession::showText, [this](const QByteArray &text) { m_screen.WriteText(text); });

        QElapsedTimer clock;
        qint64 received = 0, firstNs = -1, lastNs = -1;
        // firstNs is the arrival of the first chunk; chunks counts each read handed over, for the
        // average chunk size printed at the end.
        QObject::connect(&session, &TerminalSession::received, [&](const QByteArray &chunk) {
            if (firstNs < 0)
                firstNs = clock.nsecsElapsed();
            received += chunk.size();
            ++r.chunks;
            // The session shows the chunk after this signal; the end is taken
            // once it has been shown.
            if (received >= m_bytes && lastNs < 0)
                QMetaObject::invokeMethod(
                    &session, [&] { if (lastNs < 0) lastNs = clock.nsecsElapsed(); }, Qt::QueuedConnection);
        });

        // Heartbeat: the longest gap between ticks while bytes are arriving.
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(kHeartbeatMs);
        qint64 lastBeat = -1;
        qint64 maxGap = 0;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            // A gap counts only when bytes have started, there was an earlier tick, and that tick
            // came before the end. With a first byte at 5 ms and ticks at 10 and 73 ms, 63 ms is
            // recorded.
            if (firstNs >= 0 && lastBeat >= 0 && (lastNs < 0 || lastBeat < lastNs))
                maxGap = std::max(maxGap, now - lastBeat);
            lastBeat = now;
        });

        // 100 ms of idle running before the baseline, so setup work is not counted as growth.
        waitUntil([] { return false; }, 100);
        const qint64 idleKb = statusKb("VmRSS");
        // The peak is reset just before the clock starts, so VmHWM covers only this stream.
        resetPeak();
        clock.start();
        heartbeat.start();
        session.sendRaw(QByteArrayLiteral("\r")); // the simulator starts on the first byte
        // Both ends are required: our shown end and the simulator's "streamed" line. The wait is
        // capped at 30 minutes.
        const bool done = waitUntil([&] { return lastNs >= 0 && streamMs; }, 30 * 60 * 1000);
        heartbeat.stop();
        // The peak is read before shutdown, so tearing down the session does not add to it.
        const qint64 peakKb = statusKb("VmHWM");
        session.shutdown();
        if (!done) {
            std::fprintf(stderr, "qmx-bench-receive: QMX %s stream incomplete: %lld of %lld bytes\n",
                         stream.name, static_cast<long long>(received), static_cast<long long>(m_bytes));
            return r;
        }
        r.ok = true;
        // receiveMs runs from the first to the last chunk, taken after the last chunk was shown.
        r.receiveMs = double(lastNs - firstNs) / 1e6;
        // The port is read ahead of the screen, so the pseudo-terminal may be
        // drained before the last bytes are shown: QMX's time is the later end.
        r.linkMs = std::max(*streamMs, r.receiveMs);
        r.maxStallMs = double(maxGap) / 1e6;
        // The kB figures become MB by dividing by 1024; 20480 kB of growth is 20.0 MB.
        r.memGrowthMb = double(peakKb - idleKb) / 1024.0;
        return r;
    }

    // picocom in a detached tmux session of the same size; -1 on failure.
    double runPicocom(const Stream &stream)
    {
        std::optional<double> streamMs;
        Devsim sim(m_devsim, {QString::fromLatin1(stream.option), QString::number(m_bytes)}, streamedInto(streamMs));
        if (!sim.waitForPath())
            return -1;
        // A private server whose socket goes away with the directory.
        QTemporaryDir dir;
        const QString socket = dir.path() + QStringLiteral("/tmux");
        // Each tmux call is pointed at the private socket with -S, and waits up to 10 s. It
        // succeeds only on a normal exit with code 0, and stdout is captured when out is given.
        const auto tmux = [&](QStringList args, QByteArray *out = nullptr) {
            args.prepend(socket);
            args.prepend(QStringLiteral("-S"));
            QProcess p;
            p.start(QStringLiteral("tmux"), args);
            p.waitForFinished(10000);
            if (out)
                *out = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        const QString command = QStringLiteral("picocom -b 115200 %1").arg(sim.path());
        double ms = -1;
        // -f /dev/null keeps any user configuration out; the detached session's pane is 60 columns
        // by 32 rows.
        if (tmux({QStringLiteral("-f"), QStringLiteral("/dev/null"), QStringLiteral("new-session"),
                  QStringLiteral("-d"), QStringLiteral("-x"), QString::number(kColumns), QStringLiteral("-y"),
                  QString::number(kRows), command})) {
            // Uses the same 2000 lines of scroll-back as the TermScreen.
            tmux({QStringLiteral("set-option"), QStringLiteral("-g"), QStringLiteral("history-limit"),
                  QString::number(kScrollRows)});
            // Polls the pane's text about every 5 ms until picocom's "Terminal ready" line shows
            // up, for up to 10 s.
            const bool ready = waitUntil(
                [&] {
                    QByteArray screen;
                    tmux({QStringLiteral("capture-pane"), QStringLiteral("-p")}, &screen);
                    return screen.contains("Terminal ready");
                },
                10000);
            if (ready) {
                // -l types a literal "x"; that byte reaches the simulator and starts the stream.
                tmux({QStringLiteral("send-keys"), QStringLiteral("-l"), QStringLiteral("x")});
                // picocom's time comes only from the simulator's report; no time is taken in this
                // process.
                if (waitUntil([&] { return bool(streamMs); }, 30 * 60 * 1000))
                    ms = *streamMs;
            } else {
                std::fprintf(stderr, "qmx-bench-receive: picocom did not come up in tmux\n");
            }
        } else {
            std::fprintf(stderr, "qmx-bench-receive: cannot start tmux\n");
        }
        // The server is killed on every path, including failures, so no picocom is left running.
        tmux({QStringLiteral("kill-server")});
        return ms;
    }

private:
    void clearScreen()
    {
        m_screen.SetScreenText(QString());
        // Drops the scroll-back to 0 lines and then restores kScrollRows.
        m_screen.SetScrollRows(0);
        m_screen.SetScrollRows(kScrollRows);
    }

    QString m_devsim;
    qint64 m_bytes;
    TermScreen m_screen;
};

QString fmtMs(double ms)
{
    // Negative times, which mark failure, print as "failed".
    return ms < 0 ? QStringLiteral("failed") : QString::number(ms, 'f', 0) + QStringLiteral(" ms");
}

QString fmtRate(double mb, double ms)
{
    // MB per second: 20 MB in 1000 ms gives "20.00 MB/s". Zero or negative times print "-".
    return ms <= 0 ? QStringLiteral("-") : QString::number(mb / (ms / 1000.0), 'f', 2) + QStringLiteral(" MB/s");
}

QString fmtRatio(double a, double b)
{
    // "-" when either side failed or the divisor is not positive.
    return (a < 0 || b <= 0) ? QStringLiteral("-") : QString::number(a / b, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qmx-bench-receive"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Streams text and random bytes from qmx-devsim into a terminal window and into picocom in tmux, "
        "and prints the times, ratios, event-loop stall and memory growth as a Markdown table."));
    parser.addHelpOption();
    const QCommandLineOption mbOpt(QStringLiteral("mb"), QStringLiteral("Megabytes per stream (default 20)."),
                                   QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption devsimOpt(QStringLiteral("devsim"),
                                       QStringLiteral("Path of qmx-devsim (default: beside this program)."),
                                       QStringLiteral("path"));
    const QCommandLineOption noPeerOpt(QStringLiteral("no-picocom"), QStringLiteral("Skip picocom."));
    const QCommandLineOption repeatOpt(
        QStringLiteral("repeat"),
        QStringLiteral("Measure every client n times, in turn, and keep the fastest time (default 3)."),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption streamOpt(QStringLiteral("stream"),
                                       QStringLiteral("Only this stream: text or random (default both)."),
                                       QStringLiteral("kind"));
    const QCommandLineOption noHexOpt(QStringLiteral("no-hex"), QStringLiteral("Skip the HEX display runs."));
    parser.addOptions({mbOpt, devsimOpt, noPeerOpt, repeatOpt, streamOpt, noHexOpt});
    parser.process(app);

    bool ok = false;
    const double mb = parser.value(mbOpt).toDouble(&ok);
    if (!ok || mb <= 0) {
        std::fprintf(stderr, "qmx-bench-receive: --mb needs a positive number\n");
        return 2;
    }
    // MB here means 1024 * 1024 bytes, so 20 gives 20971520 bytes.
    const qint64 bytes = qint64(mb * 1024 * 1024);
    const QString devsim = findDevsim(parser.value(devsimOpt));
    if (devsim.isEmpty()) {
        std::fprintf(stderr, "qmx-bench-receive: qmx-devsim not found (--devsim)\n");
        return 2;
    }
    const int repeat = parser.value(repeatOpt).toInt(&ok);
    if (!ok || repeat < 1) {
        std::fprintf(stderr, "qmx-bench-receive: --repeat needs a positive number\n");
        return 2;
    }
    const bool withPeer = !parser.isSet(noPeerOpt);
    const bool withHex = !parser.isSet(noHexOpt);
    const QString only = parser.value(streamOpt);
    // An empty --stream means both streams; any other value must be exactly one stream name.
    if (!only.isEmpty() && only != QLatin1String(kText.name) && only != QLatin1String(kRandom.name)) {
        std::fprintf(stderr, "qmx-bench-receive: --stream is text or random\n");
        return 2;
    }
    // Both programs are checked up front unless --no-picocom is given, rather than failing later
    // in each turn.
    if (withPeer && (QStandardPaths::findExecutable(QStringLiteral("picocom")).isEmpty() ||
                     QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())) {
        std::fprintf(stderr, "qmx-bench-receive: picocom and tmux are needed (run.sh installs them), "
                             "or pass --no-picocom\n");
        return 2;
    }

    Bench bench(devsim, bytes);
    TranslateFlags hex;
    hex.controlHex = true;
    // The HEX run uses the same streams, with controlHex set and displayHex 3 in the translation.
    hex.displayHex = 3;

    struct Row {
        const Stream *stream;
        QmxResult plain, hex;
        double peerMs = -1;
    };
    std::vector<Row> rows;
    for (const Stream *stream : {&kText, &kRandom}) {
        if (only.isEmpty() || only == QLatin1String(stream->name))
            rows.push_back(Row{stream, {}, {}, -1});
    }
    // Other work on the machine slows single streams down; taking each
    // client's fastest of a few turns, measured alternately, keeps the ratio
    // about the programs. Stalls and memory growth are the worst seen.
    const auto keepBest = [](QmxResult &best, const QmxResult &r) {
        // ok across turns is the AND of every turn. The turn with the lowest linkMs supplies the
        // times, while stall and memory keep the worst of all turns. For example, stalls of 12 and
        // 40 ms give 40 ms even if the 12 ms turn was faster.
        const bool ok = best.ok && r.ok;
        const double stall = std::max(best.maxStallMs, r.maxStallMs);
        const double mem = std::max(best.memGrowthMb, r.memGrowthMb);
        if (r.ok && (best.linkMs < 0 || r.linkMs < best.linkMs))
            best = r;
        best.ok = ok;
        best.maxStallMs = stall;
        best.memGrowthMb = mem;
    };
    for (Row &row : rows) {
        // ok starts true so the AND in keepBest works. linkMs starts at -1, so the first
        // successful turn is always taken.
        row.plain.ok = row.hex.ok = true;
        // Within each turn the clients run one after another (plain, HEX, picocom), so each sees
        // similar machine load.
        for (int turn = 1; turn <= repeat; ++turn) {
            std::fprintf(stderr, "%s, turn %d of %d: QMX...\n", row.stream->name, turn, repeat);
            keepBest(row.plain, bench.runQmx(*row.stream, {}));
            if (withHex) {
                std::fprintf(stderr, "%s, turn %d of %d: QMX with ControlHEX, DisplayHEX 3...\n", row.stream->name,
                             turn, repeat);
                keepBest(row.hex, bench.runQmx(*row.stream, hex));
            }
            if (withPeer) {
                std::fprintf(stderr, "%s, turn %d of %d: picocom in tmux...\n", row.stream->name, turn, repeat);
                const double ms = bench.runPicocom(*row.stream);
                // Failed picocom turns (-1) are skipped; the fastest successful one is kept.
                if (ms >= 0 && (row.peerMs < 0 || ms < row.peerMs))
                    row.peerMs = ms;
            }
        }
    }

    QStringList args = QCoreApplication::arguments();
    // Only the program's file name is printed, not its directory.
    args[0] = QFileInfo(args[0]).fileName();
    std::printf("Command: `%s`  \n", qPrintable(args.join(u' ')));
    std::printf("Stream size: %g MB (%lld bytes) each; screen %d x %d, %d lines of scroll-back; "
                "platform %s; fastest of %d turns per client.\n\n",
                mb, static_cast<long long>(bytes), kRows, kColumns, kScrollRows, qPrintable(app.platformName()),
                repeat);
    std::printf("| Stream | QMX mode | QMX | picocom in tmux | QMX / picocom (goal <= 1.0) | "
                "longest stall (goal < 50 ms) | memory growth (goal < 20 MB) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    bool allOk = true;
    for (const Row &row : rows) {
        for (const auto &[mode, res] : {std::pair{"plain", &row.plain}, std::pair{"ControlHEX + DisplayHEX 3", &row.hex}}) {
            // With --no-hex the HEX row is skipped entirely, so its untouched result does not
            // count.
            if (res == &row.hex && !withHex)
                continue;
            allOk = allOk && res->ok;
            // A failed run shows as "failed", and its ratio as "-".
            const double ms = res->ok ? res->linkMs : -1;
            std::printf("| %s | %s | %s (%s) | %s (%s) | %s | %.1f ms | %.1f MB |\n", row.stream->name, mode,
                        qPrintable(fmtMs(ms)), qPrintable(fmtRate(mb, ms)), qPrintable(fmtMs(row.peerMs)),
                        qPrintable(fmtRate(mb, row.peerMs)), qPrintable(fmtRatio(ms, row.peerMs)),
                        res->maxStallMs, res->memGrowthMb);
        }
    }
    std::printf("\nTimes are from the first byte the simulator wrote until the client had read the last "
                "one (the fastest turn); for QMX, which reads the port ahead of its screen, the later of that "
                "and its in-process time, first to last byte through the receive path and shown: ");
    for (const Row &row : rows)
        std::printf("%s %s, %s with HEX; ", row.stream->name, qPrintable(fmtMs(row.plain.receiveMs)),
                    qPrintable(fmtMs(row.hex.receiveMs)));
    std::printf("\nAverage chunk through the receive path: ");
    for (const Row &row : rows)
        std::printf("%s %lld bytes, %lld with HEX; ", row.stream->name,
                    static_cast<long long>(row.plain.chunks ? bytes / row.plain.chunks : 0),
                    static_cast<long long>(row.hex.chunks ? bytes / row.hex.chunks : 0));
    std::printf("\n");
    // Exit code 1 if any QMX run printed in the table failed.
    return allOk ? 0 : 1;
}
