#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qmx::test {

// Runs the device simulator ($QMX_DEVSIM) for a test and learns the path of
// its pseudo-terminal. Killing it makes the device vanish under an open port.
class DevsimProcess {
public:
    DevsimProcess() = default;
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess &) = delete;
    DevsimProcess &operator=(const DevsimProcess &) = delete;

    // Starts it (e.g. {"--device", "korvex"}) and waits for the path line.
    // False, errorString() set, when it did not come up within the time.
    bool start(const QStringList &args = {QStringLiteral("--device"), QStringLiteral("korvex")},
               int timeoutMs = 10000);
    QString ptyPath() const { return m_path; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // With --link: the device vanishes (link removed, pty closed) and comes
    // back (a new pty behind the same link); each waits until the simulator
    // has done it. False, errorString() set, when it did not answer in time.
    bool unplug(int timeoutMs = 10000);
    bool plugIn(int timeoutMs = 10000);

    // SIGTERM: a clean shutdown (the log is complete). Falls back to kill().
    void stop();
    // SIGKILL: the device vanishes at once.
    void kill();
    // SIGSTOP / SIGCONT: the device falls silent with its port still there.
    bool pause();
    bool resume();

private:
    bool waitForExit(int timeoutMs);
    // Sends a command line and waits for the line that starts with reply.
    bool command(const QByteArray &line, const QByteArray &reply, int timeoutMs);

    QProcess m_process;
    QString m_path;
    QString m_error;
};

} // namespace qmx::test
