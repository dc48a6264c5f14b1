#pragma once

#include "byteport.h"
#include "kinds.h"
#include "paceclock.h"
#include "records.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace qmx {

// What the send path needs of the terminal's receive side and window.
struct SendHooks {
    // Receive mode of the terminal.
    std::function<ReceiveMode()> receiveMode;
    std::function<void(ReceiveMode)> setReceiveMode;
    std::function<void()> clearReceiveBuffer;
    // Connect_Comm(False) after a typed character could not be written.
    std::function<void()> disconnect;
    // Called when the response time-out fires; true when a pending upload step took it.
    std::function<bool()> uploadStepPending;
};

// Why a send failed; the window tells the operator.
enum class SendFailure {
    TypedChar,   // a typed character could not be written (the terminal disconnects first)
    Text,        // Send_To_Comm could not write a character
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
    // Only the upload step of the hooks, the others kept (a transfer sets it).
    void setUploadStepHook(std::function<bool()> hook) { m_hooks.uploadStepPending = std::move(hook); }
    void setPort(BytePort *port) { m_port = port; }
    BytePort *port() const { return m_port; }
    PaceClock &clock() const { return *m_clock; }
    const CommRec &record() const { return m_record(); }

    // The -d switch: a reply wait counts as answered even when no reply came.
    void setNoDevice(bool on) { m_noDevice = on; }
    bool noDevice() const { return m_noDevice; }

    // The window is closing: every delay and wait ends at once, nothing more is sent.
    void setClosing(bool closing) { m_closing = closing; }
    bool closing() const { return m_closing; }

    // A typed character: written at once; CR is followed by LF when TranslateCR is set.
    // Dropped when not connected. On failure: disconnect, then sendFailed(TypedChar).
    void Send_Typed(QChar ch);

    // Writes text one character at a time with CharDelay after each, or LineDelay + 10 ms
    // after strLine_End when lineDelay is true; then arms the response time-out.
    // False when a write failed (sendFailed(Text) with the port's description) or
    // stop() / closing cut it short.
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
    // Off and on again with its current interval (received text in the
    // transfer and reply modes: the device is still talking).
    void Restart_Response_Timeout() { m_timer2.start(); }
    bool ResponseTimedOut() const { return m_timedOut; }
    bool ResponseTimerActive() const { return m_timer2.isActive(); }
    int ResponseIntervalMs() const { return m_timer2.interval(); }

    // Waits until the reply wait has finished (replyFinished) or the time-out fired.
    void Wait_For_Results(qint32 chars);
    // Sets the reply mode, sends the command at once and waits; true when the reply came
    // (always true with setNoDevice, unless the command could not be written).
    bool bSend_CAN_Comm(const QString &command, ReceiveMode mode, qint32 extra);

    // The receive side changed the reply state: a running wait looks again now.
    void ReplyStateChanged();

Q_SIGNALS:
    // A write failed. Raised where the send stops, so a message shown here is
    // modal at that point; portError is the port's own description.
    void sendFailed(qmx::SendFailure failure, const QString &portError);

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
    bool m_noDevice = false;
    QPointer<QEventLoop> m_replyLoop;
};

} // namespace qmx
