/*
 * Writes a terminal's outgoing characters to its port and times the replies. Paced text goes
 * through waitFrom, which waits on the PaceClock for a fixed deadline and ends early on closing, a
 * vanished port or a stop predicate. Paced text and commands arm Timer2 with an interval from baud
 * and delays. Wait_For_Results then runs a nested event loop that the timer, ReplyStateChanged or
 * a 2 ms poll can end.
 */
#include "sendpath.h"

#include "cp1252.h"

#include <QEventLoop>

#include <algorithm>
#include <climits>
#include <cmath>

namespace qmx {

namespace {
// The reply wait's poll period, so that closing or a vanished port, which quit no loop themselves,
// is noticed within a few milliseconds.
constexpr int kReplyPollMs = 2;
} // namespace

SendPath::SendPath(BytePort *port, RecordFn record, PaceClock *clock, QObject *parent)
    : QObject(parent), m_port(port), m_record(std::move(record)),
      m_clock(clock ? clock : &SystemPaceClock::instance())
{
    m_timer2.setTimerType(Qt::PreciseTimer);
    connect(&m_timer2, &QTimer::timeout, this, &SendPath::timer2Tick);
}

void SendPath::Send_Typed(QChar ch)
{
    if (!record().Connected || !m_port)
        return;
    bool ok = m_port->Output(CharToPortByte(ch));
    if (ok && ch == u'\r' && record().TranslateCR)
        ok = m_port->Output(QByteArrayLiteral("\n"));
    if (ok)
        return;
    // The hook runs before the signal, so the record no longer says Connected when a handler of
    // sendFailed looks; m_port is tested again because the QPointer may have been cleared
    // meanwhile.
    if (m_hooks.disconnect)
        m_hooks.disconnect();
    Q_EMIT sendFailed(SendFailure::TypedChar, m_port ? m_port->ErrorDescription() : QString());
}

bool SendPath::waitFrom(qint64 startNs, qint32 ms, const std::function<bool()> &stop)
{
    // The clock's wait runs events that may delete this object or drop the port, and the predicate
    // notices both. A port that was already missing at the start does not end the wait.
    QPointer<SendPath> self(this);
    const bool hadPort = !m_port.isNull();
    const auto ended = [&] {
        return !self || self->m_closing || (hadPort && self->m_port.isNull()) || (stop && stop());
    };
    if (ms <= 0)
        return !ended();
    const bool reached = m_clock->waitUntil(startNs + qint64(ms) * 1'000'000, ended);
    return reached && !ended();
}

bool SendPath::Delay_MSec(qint32 ms, const std::function<bool()> &stop)
{
    // Unlike waitFrom, a zero or negative wait counts as completed even while closing.
    if (ms <= 0)
        return true;
    return waitFrom(m_clock->nowNs(), ms, stop);
}

bool SendPath::Send_To_Comm(const QString &text, bool lineDelay, QChar strLine_End,
                            const std::function<bool()> &stop)
{
    QPointer<SendPath> self(this);
    for (const QChar ch : text) {
        if (!self || m_closing || !m_port || (stop && stop()))
            return false;
        if (!m_port->Output(CharToPortByte(ch))) {
            Q_EMIT sendFailed(SendFailure::Text, m_port ? m_port->ErrorDescription() : QString());
            return false;
        }
        // Each wait ends at a deadline fixed when the character has gone out, so
        // no gap is shorter than asked and timer lateness does not pile up.
        const qint64 start = m_clock->nowNs();
        const CommRec &rec = record();
        const qint32 ms = (lineDelay && ch == strLine_End) ? rec.LineDelay + 10 : rec.CharDelay;
        if (!waitFrom(start, ms, stop))
            return false;
    }
    if (!self)
        return false;
    Arm_Response_Timeout(500, qint32(text.size()));
    return true;
}

qint32 SendPath::responseTimeoutMs(qint32 baseMs, qint32 chars, qint32 baud, qint32 charDelay,
                                   qint32 lineDelay)
{
    // 10 bits on the wire per character.
    const qint64 t = baud > 0 ? qint64(std::nearbyint(10000.0 / baud)) : 0;
    // Each character costs its wire time plus at least 55 ms, and the whole send costs at least 55
    // ms more. Take base 500, 10 chars, 9600 baud (t = round(1.04) = 1), CharDelay 0 and LineDelay
    // 100: p = 56, total = 560 + 100 = 660, result 1160 ms. Baud 0 counts no wire time.
    const qint64 p = charDelay >= 55 ? charDelay + t : t + 55;
    qint64 total = qint64(chars) * p;
    total = lineDelay >= 55 ? lineDelay + total : total + 55;
    total = std::max<qint64>(total, 55);
    return qint32(std::clamp<qint64>(baseMs + total, 0, INT_MAX));
}

void SendPath::Arm_Response_Timeout(qint32 baseMs, qint32 chars)
{
    const CommRec &rec = record();
    const qint32 baud = BaudOfSettings(m_port ? m_port->Settings() : rec.Settings);
    m_timer2.stop();
    m_timedOut = false;
    m_timer2.setInterval(responseTimeoutMs(baseMs, chars, baud, rec.CharDelay, rec.LineDelay));
    m_timer2.start();
}

void SendPath::timer2Tick()
{
    // When an upload step takes the firing, the timer keeps running and fires again after another
    // interval, and no time-out is marked.
    if (m_hooks.uploadStepPending && m_hooks.uploadStepPending())
        return;
    m_timer2.stop();
    m_timedOut = true;
    if (m_replyLoop)
        m_replyLoop->quit();
}

void SendPath::ReplyStateChanged()
{
    if (m_replyLoop)
        m_replyLoop->quit();
}

void SendPath::Wait_For_Results(qint32 chars)
{
    Arm_Response_Timeout(100, chars);
    QPointer<SendPath> self(this);
    const bool hadPort = !m_port.isNull();
    const auto done = [&] {
        return !self || self->m_closing || self->m_timedOut || (hadPort && self->m_port.isNull()) ||
               !self->m_hooks.receiveMode || replyFinished(self->m_hooks.receiveMode());
    };
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(kReplyPollMs);
    // timer2Tick and ReplyStateChanged quit the loop through m_replyLoop. The while tests done()
    // again, so a quit for a state change that is not yet a finished reply enters the loop once
    // more.
    m_replyLoop = &loop;
    while (!done())
        loop.exec();
    if (!self)
        return;
    m_replyLoop = nullptr;
    m_timer2.stop();
}

bool SendPath::bSend_CAN_Comm(const QString &command, ReceiveMode mode, qint32 extra)
{
    if (m_hooks.setReceiveMode)
        m_hooks.setReceiveMode(mode);
    if (m_hooks.clearReceiveBuffer)
        m_hooks.clearReceiveBuffer();
    if (!m_port || !m_port->Output(TextToPortBytes(command)))
        return false;
    QPointer<SendPath> self(this);
    Wait_For_Results(qint32(command.size()) + extra);
    if (!self)
        return false;
    const bool replied = !m_closing && !m_timedOut && m_hooks.receiveMode && replyFinished(m_hooks.receiveMode());
    // With noDevice the result is true even after a time-out, but only once the wait has ended; a
    // failed write still gives false.
    return replied || m_noDevice;
}

} // namespace qmx
