#pragma once

#include "byteport.h"
#include "records.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace qmx {

// Monotonic time and the wait that pacing rests on. Tests replace it with a
// clock that records the waits and moves on at once.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    virtual qint64 nowNs() const = 0;
    // Lets events run until nowNs() reaches deadlineNs or stop() turns true
    // (checked between events). True when the deadline was reached.
    virtual bool waitUntil(qint64 deadlineNs, const std::function<bool()> &stop) = 0;
};

// The real clock. A precise timer covers the coarse part of a wait and a short
// spin (events still processed) the last stretch, so a wait never ends before
// its deadline and overshoots by microseconds, not by a timer tick.
class SystemPaceClock final : public PaceClock {
public:
    SystemPaceClock();
    qint64 nowNs() const override { return m_clock.nsecsElapsed(); }
    bool waitUntil(qint64 deadlineNs, const std::function<bool()> &stop) override;
    static SystemPaceClock &instance();

private:
    QElapsedTimer m_clock;
};

// What the send path needs of the terminal's receive side and window.
struct SendHooks {
    // Receive mode of the terminal (3 display, 1 download, 2 upload, 6..10 reply waits,
    // 0 reply complete, -1 reply wrong).
    std::function<short()> receiveMode;
    std::function<void(short)> setReceiveMode;
    std::function<void()> clearReceiveBuffer;
    // Connect_Comm(False) after a typed character could not be written.
    std::function<void()> disconnect;
    // Called when the response time-out fires; true when a pending upload step took it.
    std::function<bool()> uploadStepPending;
    // Owner of the message boxes.
    std::function<QWidget *()> msgBoxParent;
};

// One terminal's sending: typed characters, paced text, the response time-out
// and the command-and-wait exchange. Settings are read from the terminal's
// record at each use, so changes from the options dialog apply at once.
class SendPath : public QObject {
    Q_OBJECT
public:
    using RecordFn = std::function<const CommRec &()>;

    SendPath(BytePort *port, RecordFn record, PaceClock *clock = nullptr, QObject *parent = nullptr);

    void setHooks(SendHooks hooks) { m_hooks = std::move(hooks); }
    void setPort(BytePort *port) { m_port = port; }
    BytePort *port() const { return m_port; }
    PaceClock &clock() const { return *m_clock; }
    const CommRec &record() const { return m_record(); }

    // The window is closing: every delay and wait ends at once, nothing more is sent.
    void setClosing(bool closing) { m_closing = closing; }
    bool closing() const { return m_closing; }

    // A typed character: written at once; CR is followed by LF when TranslateCR is set.
    // Dropped when not connected. On failure: disconnect and "Comm Port Error".
    void Send_Typed(QChar ch);

    // Writes text one character at a time with CharDelay after each, or LineDelay + 10 ms
    // after strLine_End when lineDelay is true; then arms the response time-out.
    // False when a write failed (the error is shown) or stop() / closing cut it short.
    bool Send_To_Comm(const QString &text, bool lineDelay, QChar strLine_End = QChar(u'\r'),
                      const std::function<bool()> &stop = {});

    // Waits ms milliseconds with events running; false when ended early by closing,
    // the port going away or stop().
    bool Delay_MSec(qint32 ms, const std::function<bool()> &stop = {});

    // Response time-out (Timer2).
    static qint32 responseTimeoutMs(qint32 baseMs, qint32 chars, qint32 baud, qint32 charDelay,
                                    qint32 lineDelay);
    void Arm_Response_Timeout(qint32 baseMs, qint32 chars);
    void Stop_Response_Timeout() { m_timer2.stop(); }
    bool ResponseTimedOut() const { return m_timedOut; }
    bool ResponseTimerActive() const { return m_timer2.isActive(); }
    int ResponseIntervalMs() const { return m_timer2.interval(); }

    // Waits while the receive mode is above 0 and the time-out has not fired.
    void Wait_For_Results(qint32 chars);
    // Sets the reply mode, sends the command at once and waits; true when the reply came
    // (always true with the -d switch, unless the command could not be written).
    bool bSend_CAN_Comm(const QString &command, short mode, qint32 extra);

    // The receive side changed the reply state: a running wait looks again now.
    void ReplyStateChanged();

private:
    bool portGone() const { return !m_port || !m_port->PortOpen(); }
    bool waitFrom(qint64 startNs, qint32 ms, const std::function<bool()> &stop);
    void timer2Tick();

    QPointer<BytePort> m_port;
    RecordFn m_record;
    PaceClock *m_clock;
    SendHooks m_hooks;
    QTimer m_timer2;
    bool m_timedOut = false;
    bool m_closing = false;
    QPointer<QEventLoop> m_replyLoop;
};

// Baud rate of a settings string such as "9600,N,8,1" (0 when unreadable).
qint32 BaudOfSettings(const QString &settings);
// One 8-bit character as the port sends it.
QByteArray CharToPortByte(QChar ch);
// Text as the port sends it, one byte per character.
QByteArray TextToPortBytes(const QString &text);

} // namespace qmx
