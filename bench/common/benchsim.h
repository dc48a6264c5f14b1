#pragma once

// What the benchmarks share: waiting with the event loop running and the
// simulator as a child process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace qmx::bench {

// Runs the event loop until done() holds or the time is up.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(5);
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            ok = true;
        if (ok || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    return ok;
}

// qmx-devsim: the given path, $QMX_DEVSIM, beside the program or on PATH.
inline QString findDevsim(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const QString env = qEnvironmentVariable("QMX_DEVSIM");
    if (!env.isEmpty())
        return env;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/qmx-devsim");
    return QFileInfo::exists(beside) ? beside : QStandardPaths::findExecutable(QStringLiteral("qmx-devsim"));
}

// The simulator; it prints its pty path first (each later line goes to
// onLine) and ends with its standard input.
class Devsim {
public:
    using LineFn = std::function<void(const QByteArray &)>;
    Devsim(const QString &program, const QStringList &args, LineFn onLine = {}) : m_onLine(std::move(onLine))
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
            while (m_proc.canReadLine()) {
                const QByteArray line = m_proc.readLine().trimmed();
                if (m_path.isEmpty())
                    m_path = QString::fromLocal8Bit(line);
                else if (m_onLine)
                    m_onLine(line);
            }
        });
        m_proc.start(program, args);
    }
    ~Devsim()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    Devsim(const Devsim &) = delete;
    Devsim &operator=(const Devsim &) = delete;
    bool waitForPath() { return waitUntil([this] { return !m_path.isEmpty(); }, 10000); }
    QString path() const { return m_path; }

private:
    LineFn m_onLine;
    QProcess m_proc;
    QString m_path;
};

} // namespace qmx::bench
