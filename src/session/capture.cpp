/*
 * Owns the single capture file and its Stopped, Capturing or Paused state. write() buffers
 * received bytes in m_pending. flush() writes them once FlushThreshold is reached, when the timer
 * started by the first buffered bytes fires, on pause and on stop; the destructor writes what is
 * left. A failed open or write closes the file, sets Stopped and emits failed(). Each real state
 * change emits stateChanged() once, and uiFor() maps a state to panel and menu settings.
 */
#include "capture.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimerEvent>

#include <utility>

namespace qmx {

CaptureFile::CaptureFile(QObject *parent)
    : QObject(parent)
{
}

CaptureFile::~CaptureFile()
{
    if (m_file.isOpen()) {
        // Written directly instead of through flush(), so destruction emits no signal and changes
        // no state.
        if (!m_pending.isEmpty())
            m_file.write(m_pending);
        m_file.close();
    }
}

// Stopped keeps the struct defaults: panel disabled, capture item enabled, pause and stop items
// hidden.
CaptureUi CaptureFile::uiFor(State state)
{
    CaptureUi ui;
    switch (state) {
    case State::Stopped:
        ui.panelText = QStringLiteral("Capture ");
        ui.pauseItemText = QStringLiteral("&Pause Capture");
        break;
    case State::Capturing:
    case State::Paused:
        ui.panelText = state == State::Capturing ? QStringLiteral("Capture ON ") : QStringLiteral("Capture OFF ");
        ui.panelEnabled = true;
        ui.captureItemEnabled = false;
        ui.pauseItemVisible = true;
        ui.pauseItemText = state == State::Capturing ? QStringLiteral("&Pause Capture")
                                                     : QStringLiteral("&Resume Capture");
        ui.stopItemVisible = true;
        break;
    }
    return ui;
}

QString CaptureFile::defaultFileName(const QString &appPath)
{
    const QFileInfo app(appPath);
    QString dir = appPath;
    // The application folder is used only when it is a writable directory; otherwise the user's
    // data folder is used and created. An empty appPath therefore gives Capture.txt in the data
    // folder.
    if (appPath.isEmpty() || !app.isDir() || !app.isWritable()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(dir);
    }
    return QDir(dir).filePath(QStringLiteral("Capture.txt"));
}

QString CaptureFile::displayName() const
{
    return m_fileName.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(m_fileName).absoluteFilePath());
}

void CaptureFile::setState(State state)
{
    // Equal states emit nothing, so listeners see only real changes.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

bool CaptureFile::open(const QString &fileName)
{
    // Stopping first sends the old capture's buffered bytes to the old file, not to the new one.
    if (m_file.isOpen())
        stop();
    m_fileName = fileName;
    m_pending.clear();
    // Truncate empties an existing file, so every open starts the capture afresh.
    m_file.setFileName(fileName);
    // Unbuffered: a failing write shows at once instead of inside QFile.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = m_file.errorString();
        // State is set before failed() is emitted, so its receivers already see Stopped.
        setState(State::Stopped);
        fail(Failure::NotOpened, reason);
        return false;
    }
    setState(State::Capturing);
    return true;
}

bool CaptureFile::start(const QString &fileName, QObject *reporter)
{
    // Stored before open(), so a failure raised inside open() already finds the reporter.
    m_reporter = reporter;
    return open(fileName);
}

bool CaptureFile::startFromKey(const QString &appPath)
{
    if (m_state == State::Capturing)
        return true;
    if (m_state == State::Paused) {
        // Reopening would replace what this capture already holds.
        resume();
        return true;
    }
    if (m_fileName.isEmpty())
        m_fileName = defaultFileName(appPath);
    // Key starts carry no reporter, so their failures go to the main window.
    m_reporter = nullptr;
    return open(m_fileName);
}

void CaptureFile::togglePause()
{
    if (m_state == State::Capturing)
        pause();
    else if (m_state == State::Paused)
        resume();
}

void CaptureFile::pause()
{
    if (m_state != State::Capturing)
        return;
    setState(State::Paused);
    // A pause writes out everything received so far; a failing write turns the pause into Stopped.
    flush();
}

void CaptureFile::resume()
{
    if (m_state == State::Paused)
        setState(State::Capturing);
}

void CaptureFile::stop()
{
    if (m_file.isOpen()) {
        // A failing flush closes the file and reports it.
        if (flush())
            m_file.close();
    }
    // Timer and buffer are cleared even when no file was open.
    stopTimer();
    m_pending.clear();
    setState(State::Stopped);
}

void CaptureFile::write(const QByteArray &bytes)
{
    // Bytes that arrive while paused or stopped are dropped, not buffered.
    if (m_state != State::Capturing || bytes.isEmpty())
        return;
    m_pending.append(bytes);
    // With 60 KiB waiting, a 5 KiB chunk makes 65 KiB, at least 65536 bytes, and is written at
    // once. A smaller total starts the 500 ms timer unless it already runs.
    if (m_pending.size() >= FlushThreshold)
        flush();
    else if (m_timerId == 0)
        m_timerId = startTimer(FlushIntervalMs);
}

bool CaptureFile::flush()
{
    stopTimer();
    if (!m_file.isOpen() || m_pending.isEmpty())
        return true;
    // The buffer is emptied before the write, so bytes of a failed write are not retried.
    const QByteArray bytes = std::exchange(m_pending, {});
    // The file is unbuffered, so a short count is how a failure shows.
    if (m_file.write(bytes) == bytes.size())
        return true;
    const QString reason = m_file.errorString();
    m_file.close();
    setState(State::Stopped);
    fail(Failure::NotWritten, reason);
    return false;
}

void CaptureFile::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        flush();
    else
        QObject::timerEvent(event);
}

void CaptureFile::stopTimer()
{
    // Zero means no timer; Qt's startTimer() returns 0 only when no timer was started.
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void CaptureFile::fail(Failure failure, const QString &reason)
{
    Q_EMIT failed(failure, displayName(), reason);
}

} // namespace qmx
