#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qmx {

// Panel and Transfer-menu look for one capture state.
struct CaptureUi {
    QString panelText;          // "capture" panel of every terminal
    bool panelEnabled = false;
    bool captureItemEnabled = true;   // item 3 "&Capture"
    bool pauseItemVisible = false;    // item 4
    QString pauseItemText;            // "&Pause Capture" / "&Resume Capture"
    bool stopItemVisible = false;     // item 5 "&Stop Capture"
};

// The one capture file of the application: every terminal appends the bytes
// it receives, exactly as they arrived. Writes are buffered and flushed on
// pause, stop, a size threshold and a short timer; when the file cannot be
// opened or written, capture stops and failed() says why.
class CaptureFile : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Capturing, Paused };
    enum class Failure { NotOpened, NotWritten };

    explicit CaptureFile(QObject *parent = nullptr);
    ~CaptureFile() override;

    // strCapture_File: empty until chosen.
    QString fileName() const { return m_fileName; }
    // The file as the operator finds it: absolute, native separators.
    QString displayName() const;
    State state() const { return m_state; }
    // bCapture_On: received bytes are written.
    bool isOn() const { return m_state == State::Capturing; }
    bool isOpen() const { return m_file.isOpen(); }
    CaptureUi ui() const { return uiFor(m_state); }
    static CaptureUi uiFor(State state);

    // Transfer menu: takes the name, replaces the file and starts capturing.
    // False (failed() raised, capture stopped) when it cannot be opened.
    // A window that shows this capture's failures itself passes itself as
    // reporter; without one (or once it is gone) the main window shows them.
    bool start(const QString &fileName, QObject *reporter = nullptr);
    QObject *reporter() const { return m_reporter; }
    // "^c": nothing while capturing; resumes a paused capture; otherwise
    // opens the current name, or the default one when none was chosen.
    bool startFromKey(const QString &appPath);
    // Capture.txt in appPath when that folder is writable, else in the
    // user's data folder.
    static QString defaultFileName(const QString &appPath);

    // Pause / Resume menu item; the file stays open.
    void togglePause();
    void pause();
    void resume();
    // Flushes and closes; a failing flush is reported through failed().
    void stop();

    // Appends bytes while capturing.
    void write(const QByteArray &bytes);
    // Writes what is buffered; false (capture stopped, failed() raised) on failure.
    bool flush();

    // Pending bytes above this are written at once.
    static constexpr qsizetype FlushThreshold = 64 * 1024;
    // Longest time bytes wait in memory.
    static constexpr int FlushIntervalMs = 500;

Q_SIGNALS:
    // Panels and menus of all terminals follow this.
    void stateChanged(qmx::CaptureFile::State state);
    // The file could not be opened or written and capture has stopped; file
    // is displayName(), reason the system's words.
    void failed(qmx::CaptureFile::Failure failure, const QString &file, const QString &reason);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool open(const QString &fileName);
    void setState(State state);
    void fail(Failure failure, const QString &reason);
    void stopTimer();

    QString m_fileName;
    QPointer<QObject> m_reporter;
    QFile m_file;
    QByteArray m_pending;
    State m_state = State::Stopped;
    int m_timerId = 0;
};

} // namespace qmx
