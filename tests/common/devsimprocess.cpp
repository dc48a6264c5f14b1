/*
 * Runs the device simulator named by QMX_DEVSIM as a child process and talks to it over standard
 * input and output. Its first output line is the pseudo-terminal path, and later lines answer
 * commands. Every wait spins a local event loop in waitUntil rather than blocking, and ends when a
 * condition holds, the process exits or time runs out. stop, kill and the destructor end the
 * process. pause and resume send POSIX stop and continue signals to its process id.
 */
#include "devsimprocess.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <csignal>

namespace qmx::test {

namespace {

// Runs the event loop until done() holds, the process ends or the time is up;
// signal wakes the loop to look again.
template <typename Signal>
bool waitUntil(QProcess &process, Signal signal, int timeoutMs, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, signal, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A wake-up only rechecks the conditions. The timer is single-shot, so isActive turns false
    // once time is up, and a finished process ends the wait too.
    while (!done() && timer.isActive() && process.state() != QProcess::NotRunning)
        loop.exec();
    // Reports the condition itself, not why the loop stopped.
    return done();
}

} // namespace

DevsimProcess::~DevsimProcess()
{
    kill();
}

bool DevsimProcess::start(const QStringList &args, int timeoutMs)
{
    const QString program = qEnvironmentVariable("QMX_DEVSIM");
    if (program.isEmpty()) {
        m_error = QStringLiteral("QMX_DEVSIM is not set");
        return false;
    }
    // Only stdout is read back; the simulator's stderr goes to the test's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args); // stdin stays a pipe: the simulator ends with us
    const bool gotLine = waitUntil(m_process, &QProcess::readyReadStandardOutput, timeoutMs,
                                   [this] { return m_process.canReadLine(); });
    if (!gotLine) {
        m_error = QStringLiteral("%1 printed no device path (%2)").arg(program, m_process.errorString());
        kill();
        return false;
    }
    // trimmed removes the line end. An empty path makes start return false.
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_path.isEmpty();
}

bool DevsimProcess::command(const QByteArray &line, const QByteArray &reply, int timeoutMs)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the simulator is not running");
        return false;
    }
    m_process.write(line + '\n');
    bool answered = false;
    waitUntil(m_process, &QProcess::readyReadStandardOutput, timeoutMs, [&] {
        // Consumes every complete line that does not start with reply, and stops at the first one
        // that does, leaving any later lines unread.
        while (!answered && m_process.canReadLine())
            answered = m_process.readLine().startsWith(reply);
        return answered;
    });
    if (!answered)
        m_error = QStringLiteral("the simulator did not answer \"%1\"").arg(QString::fromLatin1(line));
    return answered;
}

bool DevsimProcess::unplug(int timeoutMs)
{
    return command("unplug", "unplugged", timeoutMs);
}

bool DevsimProcess::plugIn(int timeoutMs)
{
    return command("plug", "plugged ", timeoutMs);
}

void DevsimProcess::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    // terminate sends SIGTERM, then waits up to 5 seconds before falling back to SIGKILL.
    if (!waitForExit(5000))
        kill();
}

void DevsimProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    waitForExit(5000);
}

bool DevsimProcess::waitForExit(int timeoutMs)
{
    return waitUntil(m_process, &QProcess::finished, timeoutMs,
                     [this] { return m_process.state() == QProcess::NotRunning; });
}

bool DevsimProcess::pause()
{
    // Signals the child's pid through POSIX kill. True only while it runs and the call succeeded.
    return isRunning() && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
}

bool DevsimProcess::resume()
{
    return isRunning() && ::kill(pid_t(m_process.processId()), SIGCONT) == 0;
}

} // namespace qmx::test
