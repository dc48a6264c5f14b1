#include "terminalcanlink.h"

#include "byteport.h"
#include "canengine.h"
#include "terminalsession.h"

namespace qmx {

TerminalCanLink::TerminalCanLink(TerminalSession *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_engine)
            m_engine->timeout();
    });
    if (!session)
        return;
    // The terminal handles each chunk in its receive mode first; the engine
    // hears of it afterwards, so a next command it sends at once finds the
    // terminal's buffers done with the reply before.
    connect(session, &TerminalSession::received, this, [this](const QByteArray &chunk) {
        QMetaObject::invokeMethod(this, [this, chunk] {
            if (m_engine)
                m_engine->feed(chunk);
        }, Qt::QueuedConnection);
    });
}

bool TerminalCanLink::onLine() const
{
    return m_session && m_session->connected();
}

bool TerminalCanLink::sendLine(const QByteArray &line, CanReplyMode mode)
{
    if (!onLine())
        return false;
    ReceivePath &rx = m_session->receivePath();
    rx.clearReceiveBuffer();
    rx.clearLineBuffer();
    // The engine collects the reply itself; the shared reply data starts empty
    // so it never grows from one exchange to the next.
    if (CanReplyData *data = rx.canReply())
        *data = CanReplyData{};
    m_session->setReceiveMode(ReceiveMode(short(mode)));
    return m_session->sendRaw(line);
}

void TerminalCanLink::setReceiveMode(CanReplyMode mode)
{
    if (m_session)
        m_session->setReceiveMode(ReceiveMode(short(mode)));
}

void TerminalCanLink::startTimer(CanTimer timer, int chars)
{
    if (timer == CanTimer::Settle) {
        m_timer.start(kSettleMs);
        return;
    }
    const CommRec *rec = m_session ? m_session->record() : nullptr;
    const qint32 ms = SendPath::responseTimeoutMs(100, chars, baud(), rec ? rec->CharDelay : 0,
                                                  rec ? rec->LineDelay : 0);
    m_timer.start(ms);
}

int TerminalCanLink::baud() const
{
    if (!m_session)
        return 0;
    if (BytePort *port = m_session->port())
        return BaudOfSettings(port->Settings());
    const CommRec *rec = m_session->record();
    return rec ? BaudOfSettings(rec->Settings) : 0;
}

bool TerminalCanLink::reopenAt(int baud)
{
    return m_session && m_session->reopenAt(QString::number(baud) + QStringLiteral(",N,8,1"));
}

void TerminalCanLink::keepRate(int /*baud*/)
{
    // reopenAt() has stored the port's new settings in the terminal's record
    // already, and the terminal shows "Connected " since the port reopened.
}

} // namespace qmx
