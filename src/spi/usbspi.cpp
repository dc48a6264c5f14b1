/*
 * Encodes SPI frames as the adapter's requests, reads its replies, and runs one frame at a time
 * over a serial byte port. UsbSpiExchange holds the state of one frame (sent bytes, reply so far,
 * time budget) with no I/O, while UsbSpiLink does the port work around it. start() opens the port
 * if needed, settled() drains the rest of an abandoned reply, send() writes the request, and
 * tick() reads input and checks the budget until finish() stores the result. A frame stopped early
 * leaves a count of owed characters that the next frame waits out.
 */
#include "usbspi.h"

#include "byteport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qmx {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qmx::UsbSpi", text);
}

QString notOpenText(const BytePort &port)
{
    const QString why = port.ErrorDescription();
    return why.isEmpty() ? tr("Comm Port Not Open") : tr("Comm Port Not Open") + QLatin1Char('\n') + why;
}

UsbSpiLink::Clock steadyClock()
{
    // Held by a shared pointer so every copy of the returned lambda keeps the timer alive; time
    // counts from the link's construction.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [clock] { return clock->elapsed(); };
}

} // namespace

std::optional<QByteArray> usbSpiRequest(const QByteArray &frame)
{
    if (frame.size() > usbspi::MaxFrame)
        return std::nullopt;
    QByteArray request;
    // Five framing characters: DLE, SOH and the count before the data, DLE and EOT after it.
    request.reserve(frame.size() + 5);
    request += usbspi::Dle;
    request += usbspi::Soh;
    // Fits in one character because longer frames returned nothing above.
    request += char(quint8(frame.size()));
    request += frame;
    request += usbspi::Dle;
    request += usbspi::Eot;
    return request;
}

int usbSpiReplyBudgetMs(int n, qint32 baud, int marginMs)
{
    // Example: n = 4 gives a 9-character reply, so 2 × 9 × 10 = 180 bits; at 19200 baud that is
    // 9.375 ms, rounded up to 10, plus a 200 ms margin makes 210 ms.
    const qint64 bits = 2LL * usbSpiReplyLength(n) * usbspi::CharBits;
    // A baud of 0 or less counts as 1, so the division always has a positive divisor.
    const qint64 rate = qMax<qint64>(1, baud);
    return int((bits * 1000 + rate - 1) / rate) + qMax(0, marginMs);
}

SpiFrameResult usbSpiMapReply(const QByteArray &reply, const QByteArray &sent)
{
    SpiFrameResult r;
    r.sent = sent;
    const int n = int(sent.size());
    const int whole = usbSpiReplyLength(n);
    const QByteArray mine = reply.left(whole);
    // The data starts after the header and is whatever is left after the five framing characters,
    // never negative; e.g. n = 4 with 7 characters in gives characters 3 and 4, two bytes.
    r.received = mine.mid(usbspi::ReplyHeader, qMax<qsizetype>(0, mine.size() - usbSpiReplyLength(0)));
    if (mine.size() < whole) {
        r.status = SpiStatus::ShortReply;
        // The first count is the full reply size, so characters beyond this frame's count are
        // included in it.
        r.message = tr("Short reply from the USB SPI adapter: %1 of %2 characters arrived, %3 of %4 bytes received.")
                        .arg(reply.size())
                        .arg(whole)
                        .arg(r.received.size())
                        .arg(n);
    }
    return r;
}

std::optional<QByteArray> UsbSpiExchange::begin(const QByteArray &frame)
{
    m_sent = frame;
    m_reply.clear();
    m_budgetMs = usbSpiReplyBudgetMs(int(frame.size()), usbspi::Baud, m_marginMs);
    m_failure.reset();
    m_stopped = false;
    const auto request = usbSpiRequest(frame);
    // An over-long frame is over before anything is written; m_failure then makes result() report
    // FrameTooLong.
    m_done = !request;
    if (!request) {
        SpiFrameResult r;
        r.sent = frame;
        r.status = SpiStatus::FrameTooLong;
        r.message = tr("A frame for the USB SPI adapter holds at most %1 bytes; this one has %2.")
                        .arg(usbspi::MaxFrame)
                        .arg(frame.size());
        m_failure = r;
    }
    return request;
}

bool UsbSpiExchange::feed(const QByteArray &bytes)
{
    // Once over, later input is ignored and not added to the reply.
    if (m_done)
        return true;
    m_reply += bytes;
    m_done = m_reply.size() >= usbSpiReplyLength(int(m_sent.size()));
    return m_done;
}

bool UsbSpiExchange::tick(qint64 elapsedMs)
{
    if (!m_done)
        m_done = elapsedMs >= m_budgetMs;
    return m_done;
}

void UsbSpiExchange::stop()
{
    // Only a frame still waiting counts as stopped, so a stop after the whole reply came leaves an
    // Ok result.
    m_stopped = !m_done;
    m_done = true;
}

SpiFrameResult UsbSpiExchange::result() const
{
    if (m_failure)
        return *m_failure;
    SpiFrameResult r = usbSpiMapReply(m_reply, m_sent);
    // Only short replies turn into Stopped; a reply that was complete keeps its Ok status.
    if (m_stopped && r.status == SpiStatus::ShortReply) {
        r.status = SpiStatus::Stopped;
        r.message = tr("Stopped before the USB SPI adapter's whole reply came: %1 of %2 characters arrived, %3 of "
                       "%4 bytes received.")
                        .arg(m_reply.size())
                        .arg(usbSpiReplyLength(int(m_sent.size())))
                        .arg(r.received.size())
                        .arg(m_sent.size());
    }
    return r;
}

UsbSpiLink::UsbSpiLink(BytePort &port, Clock clock) : m_port(port), m_clock(clock ? std::move(clock) : steadyClock()) {}

// Closing also forgets any owed rest of an old reply, as a reopened port starts with nothing due.
bool UsbSpiLink::finish(SpiFrameResult result, bool closePort)
{
    m_busy = false;
    if (closePort) {
        m_port.SetPortOpen(false);
        m_holding = false;
        m_owed = 0;
    }
    m_result = std::move(result);
    return true;
}

bool UsbSpiLink::failPort(SpiStatus status, const QString &message)
{
    SpiFrameResult failed;
    failed.sent = m_exchange.sent();
    failed.status = status;
    failed.message = message;
    return finish(failed, true);
}

bool UsbSpiLink::lost()
{
    // Keeps the bytes that had come for the frame but marks it CommPortNotOpen and closes the
    // port.
    SpiFrameResult r = m_exchange.result();
    r.status = SpiStatus::CommPortNotOpen;
    r.message = notOpenText(m_port);
    return finish(r, true);
}

bool UsbSpiLink::start(const QByteArray &frame)
{
    // A new frame ends the running one first, which makes that frame's missing characters owed
    // before this request goes out.
    if (m_busy)
        stop();
    const auto request = m_exchange.begin(frame);
    // finish returns true, so start returns false for a frame that is already over.
    if (!request)
        return !finish(m_exchange.result());
    // m_holding with a closed port means the port closed after it was opened here, not through
    // this class.
    if (m_holding && !m_port.PortOpen()) {
        // Lost since the frame before (unplugged): said, and opened afresh by the next frame.
        return !failPort(SpiStatus::CommPortNotOpen, notOpenText(m_port));
    }
    if (!m_port.PortOpen()) {
        if (!m_port.SetSettings(QLatin1String(usbspi::Settings)) || !m_port.SetPortOpen(true))
            return !failPort(SpiStatus::CommError, m_port.ErrorDescription());
        // A freshly opened port has nothing due from an earlier reply.
        m_owed = 0;
    }
    m_holding = true;
    m_request = *request;
    m_requestSent = false;
    m_busy = true;
    // True only while the frame still runs: either the owed rest is still due, so tick() sends
    // later, or the request went out and the reply is not complete.
    return !(settled() && send());
}

// Whatever waits before the request goes is the rest of a reply given up
// on (counted as this frame's it would shift every byte); true once no more
// of it is due.
bool UsbSpiLink::settled()
{
    while (m_port.InputCount() > 0) {
        const QByteArray late = m_port.Input();
        if (late.isEmpty())
            break;
        // m_owed goes negative when more came than was owed; the step below then resets it.
        m_owed -= late.size();
    }
    // Owed characters still due within the old frame's budget hold the request back; once that
    // budget has passed, whatever is still owed is forgotten.
    if (m_owed > 0 && m_clock() < m_owedUntil)
        return false;
    m_owed = 0;
    return true;
}

// Writes the request; true when the frame is over already.
bool UsbSpiLink::send()
{
    if (!m_port.Output(m_request)) {
        const bool closed = !m_port.PortOpen();
        return failPort(closed ? SpiStatus::CommPortNotOpen : SpiStatus::CommError,
                        closed ? notOpenText(m_port) : m_port.ErrorDescription());
    }
    m_requestSent = true;
    m_writtenAt = m_clock();
    // A reply already waiting right after the write ends the frame at once.
    return readWaiting() && finish(m_exchange.result());
}

bool UsbSpiLink::readWaiting()
{
    while (m_port.InputCount() > 0) {
        const QByteArray bytes = m_port.Input();
        if (bytes.isEmpty())
            break;
        // The whole reply is in; any further queued input is left unread here.
        if (m_exchange.feed(bytes))
            return true;
    }
    return m_exchange.done();
}

bool UsbSpiLink::tick()
{
    if (!m_busy)
        return true;
    // Before the request is written, a lost port ends the frame; otherwise it keeps waiting for
    // the old reply's rest.
    if (!m_requestSent) {
        if (!m_port.PortOpen())
            return lost();
        return settled() && send();
    }
    // Input is read before the port check, so characters already available count before a lost
    // port ends the frame.
    if (readWaiting())
        return finish(m_exchange.result());
    if (!m_port.PortOpen())
        return lost();
    // Time runs from the request's write, not from start(), so waiting out an owed reply does not
    // shorten this frame's budget.
    if (m_exchange.tick(m_clock() - m_writtenAt))
        return finish(m_exchange.result());
    return false;
}

bool UsbSpiLink::stop()
{
    if (!m_busy)
        return false;
    // Nothing went out, so no reply is owed and the stored result is cleared.
    if (!m_requestSent) {
        m_busy = false;
        m_result = {};
        return false;
    }
    if (!readWaiting()) {
        m_exchange.stop();
        // Example: a 4-byte frame stopped after 3 of its 9 characters leaves 6 owed, due until the
        // write time plus its budget.
        m_owed = usbSpiReplyLength(int(m_exchange.sent().size())) - m_exchange.replySoFar().size();
        m_owedUntil = m_writtenAt + m_exchange.budgetMs();
    }
    finish(m_exchange.result());
    return true;
}

void UsbSpiLink::close()
{
    // Stopping first stores a running frame's result before the port closes.
    stop();
    if (m_port.PortOpen())
        m_port.SetPortOpen(false);
    m_holding = false;
    m_owed = 0;
}

} // namespace qmx
