// Times a uTavo firmware upgrade (64 KiB by default) to the simulator's boot
// loader over a pseudo-terminal with LineDelay 0: the QMX engine (the
// terminal's port component, the driver on the event loop) against a minimal
// sender that writes one character per write() and blocks for the ACK of each
// record; and, for scale, the same sender writing each line at once. The
// engine too makes one Output() per character, but the port component queues
// them and the system sees about one write a line. All send the same lines;
// only the transfer is timed (the probe and identification before the
// engine's transfer are not). Turns alternate and the fastest of each counts.
#include "benchsim.h"
#include "hexfixture.h"
#include "pdqcomm.h"
#include "portmap.h"
#include "upgradedriver.h"
#include "upgradeengine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace qmx;
using qmx::bench::findDevsim;

namespace {

// The simulator as a child process; its first line is the pty path.
class Simulator {
public:
    Simulator(const QString &program, const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(program, args);
        if (m_proc.waitForReadyRead(10000))
            m_path = QString::fromLocal8Bit(m_proc.readLine().trimmed());
    }
    ~Simulator()
    {
        m_proc.closeWriteChannel(); // it ends with its standard input
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
    }
    QString path() const { return m_path; }

private:
    QProcess m_proc;
    QString m_path;
};

const QStringList kSimArgs{QStringLiteral("--device"), QStringLiteral("utavo-boot"), QStringLiteral("--core"),
                           QStringLiteral("1.0"), QStringLiteral("--serial"), QStringLiteral("BENCH00001")};

// Milliseconds for the engine's transfer, -1 when it failed.
double timeEngine(const QString &devsim, const QString &file)
{
    Simulator sim(devsim, kSimArgs);
    if (sim.path().isEmpty())
        return -1;
    PortMap map;
    map.setPath(1, sim.path());
    PDQComm port;
    port.setPortMap(&map);
    port.SetReceiveThreshold(1);
    SystemUpgradeClock clock;
    UpgradeEngine engine(&port, clock);
    engine.setSettings({1, 0, false, false});
    UpgradeDriver driver(&engine, clock);
    bool complete = false;
    QObject::connect(&engine, &UpgradeEngine::cue, [&complete](UpgradeCue c) {
        complete = complete || c == UpgradeCue::TransferComplete;
    });
    QEventLoop loop;
    bool result = false;
    QObject::connect(&engine, &UpgradeEngine::finished, [&](UpgradeOp, bool ok) {
        result = ok;
        loop.quit();
    });
    const auto runOp = [&](UpgradeOp op) {
        result = false;
        if (engine.run(op) && engine.running() != UpgradeOp::None)
            loop.exec();
        return result;
    };
    if (engine.bScan_Upgrade_File(file).status != UpgradeEngine::ScanStatus::Accepted || !runOp(UpgradeOp::OpenComm)
        || !runOp(UpgradeOp::ReadInfo)) {
        std::fprintf(stderr, "qmx-bench-upgrade: no contact with the boot loader\n");
        return -1;
    }
    QElapsedTimer t;
    t.start();
    const bool ok = runOp(UpgradeOp::Upgrade) && complete;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    engine.Close_Upgrader(QStringLiteral("9600,N,8,1"));
    return ok ? ms : -1;
}

// The lines a uTavo transfer sends for this file (the 0xFFE4 record unpatched:
// the same length), without the end record.
QList<QByteArray> transferLines(const qmx::test::HexFileBuilder &file)
{
    QList<QByteArray> lines{":020000021000EC", identityRecord(QStringLiteral("BENCH00001"), QString()),
                            ":020000020000FC"};
    for (const QByteArray &line : file.lines()) {
        if (line != ":00000001FF")
            lines << line;
    }
    return lines;
}

// Milliseconds for the minimal sender, -1 when it failed: one write() per
// character, or with wholeLines one per line.
double timeReference(const QString &devsim, const QList<QByteArray> &lines, bool wholeLines)
{
    Simulator sim(devsim, kSimArgs);
    if (sim.path().isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(sim.path()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(fd, TCSANOW, &tio);
    QElapsedTimer t;
    t.start();
    bool ok = true;
    for (const QByteArray &line : lines) {
        const QByteArray out = line + '\r';
        if (wholeLines) {
            ok = ::write(fd, out.constData(), size_t(out.size())) == out.size();
        } else {
            for (const char c : out)
                ok = ok && ::write(fd, &c, 1) == 1;
        }
        char reply = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (!ok || ::poll(&p, 1, 5000) != 1 || ::read(fd, &reply, 1) != 1) {
                ok = false;
                break;
            }
            if (reply == '\x06' || reply == '\x15')
                break;
        }
        ok = ok && reply == '\x06';
        if (!ok)
            break;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times a uTavo upgrade to qmx-devsim's boot loader: the QMX engine against a minimal sender."));
    parser.addHelpOption();
    const QCommandLineOption kibOpt(QStringLiteral("kib"), QStringLiteral("Upgrade file size in KiB (default 64)."),
                                    QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption turnsOpt(QStringLiteral("turns"), QStringLiteral("Turns per sender (default 3)."),
                                      QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption devsimOpt(QStringLiteral("devsim"),
                                       QStringLiteral("Path of qmx-devsim (default: beside this program)."),
                                       QStringLiteral("path"));
    parser.addOptions({kibOpt, turnsOpt, devsimOpt});
    parser.process(app);
    const int kib = qBound(1, parser.value(kibOpt).toInt(), 64);
    const int turns = qMax(1, parser.value(turnsOpt).toInt());
    const QString devsim = findDevsim(parser.value(devsimOpt));
    if (devsim.isEmpty()) {
        std::fprintf(stderr, "qmx-bench-upgrade: qmx-devsim not found (--devsim)\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.qmx"));
    const qmx::test::HexFileBuilder file = qmx::test::uTavoFile(kib * 1024, 1.0f, 2.0f);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes()) != file.bytes().size() || !out.flush()) {
        std::fprintf(stderr, "qmx-bench-upgrade: cannot write %s\n", qPrintable(path));
        return 1;
    }
    out.close();
    const QList<QByteArray> lines = transferLines(file);

    double bestQmx = 1e18, bestRef = 1e18, bestLines = 1e18;
    for (int i = 0; i < turns; ++i) {
        const double q = timeEngine(devsim, path);
        const double r = timeReference(devsim, lines, false);
        const double l = timeReference(devsim, lines, true);
        std::fprintf(stderr, "turn %d: QMX %.1f ms, minimal sender %.1f ms, by lines %.1f ms\n", i + 1, q, r, l);
        if (q < 0 || r < 0 || l < 0) {
            std::fprintf(stderr, "qmx-bench-upgrade: a transfer failed\n");
            return 1;
        }
        bestQmx = std::min(bestQmx, q);
        bestRef = std::min(bestRef, r);
        bestLines = std::min(bestLines, l);
    }
    std::printf("| File | Records | QMX engine | minimal sender | QMX / minimal (goal <= 1.2) | sender writing whole lines | QMX / whole lines |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| %d KiB uTavo | %lld | %.1f ms | %.1f ms | %.2f | %.1f ms | %.2f |\n", kib,
                static_cast<long long>(lines.size()), bestQmx, bestRef, bestQmx / bestRef, bestLines,
                bestQmx / bestLines);
    return 0;
}
