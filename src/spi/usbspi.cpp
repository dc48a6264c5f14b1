#include "usbspi.h"

#include "byteport.h"

#include <QCoreApplication>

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

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A reply with its own count c: DLE SOH, c bytes, c, DLE EOT.
bool wellFormed(const QByteArray &reply)
{
    const qsizetype m = reply.size();
    if (m < usbSpiReplyLength(0))
        return false;
    const int c = quint8(reply[m - 3]);
    return m == usbSpiReplyLength(c) && reply[0] == usbspi::Dle && reply[1] == usbspi::Soh
        && reply[m - 2] == usbspi::Dle && reply[m - 1] == usbspi::Eot;
}

} // namespace

std::optional<QByteArray> usbSpiRequest(const QByteArray &frame)
{
    if (frame.size() > usbspi::MaxFrame)
        return std::nullopt;
    QByteArray request;
    request.reserve(frame.size() + 5);
    request += usbspi::Dle;
    request += usbspi::Soh;
    request += char(quint8(frame.size()));
    request += frame;
    request += usbspi::Dle;
    request += usbspi::Eot;
    return request;
}

SpiFrameResult usbSpiMapReply(const QByteArray &reply, const QByteArray &sent)
{
    SpiFrameResult r;
    r.sent = sent;
    const int n = int(sent.size());
    const int whole = usbSpiReplyLength(n);
    if (reply.size() >= whole) {
        const QByteArray mine = reply.left(whole);
        r.received = mine.mid(usbspi::ReplyHeader, n);
        if (!wellFormed(mine)) {
            r.status = SpiStatus::GarbledReply;
            r.message = tr("The USB SPI adapter's reply is garbled (expected DLE SOH, %1 bytes, %1, DLE EOT): %2")
                            .arg(n)
                            .arg(hex(mine));
        }
        return r;
    }
    if (wellFormed(reply))
        r.received = reply.mid(usbspi::ReplyHeader, reply.size() - usbSpiReplyLength(0));
    else if (reply.size() > usbspi::ReplyHeader)
        r.received = reply.mid(usbspi::ReplyHeader, n);
    r.status = SpiStatus::ShortReply;
    r.message = tr("Short reply from the USB SPI adapter: %1 of %2 characters arrived, %3 of %4 bytes received.")
                    .arg(reply.size())
                    .arg(whole)
                    .arg(r.received.size())
                    .arg(n);
    return r;
}

UsbSpiExchange::UsbSpiExchange(int budgetStep, int budget)
{
    setBudget(budgetStep, budget);
}

void UsbSpiExchange::setBudget(int budgetStep, int budget)
{
    m_step = qMax(1, budgetStep);
    m_budget = budget;
}

std::optional<QByteArray> UsbSpiExchange::begin(const QByteArray &frame)
{
    m_sent = frame;
    m_reply.clear();
    m_left = m_budget;
    m_failure.reset();
    const auto request = usbSpiRequest(frame);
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
    if (m_done)
        return true;
    m_reply += bytes;
    m_done = m_reply.size() >= usbSpiReplyLength(int(m_sent.size()));
    return m_done;
}

bool UsbSpiExchange::tick()
{
    if (m_done)
        return true;
    m_left -= m_step;
    m_done = m_left <= 0;
    return m_done;
}

SpiFrameResult UsbSpiExchange::result() const
{
    return m_failure ? *m_failure : usbSpiMapReply(m_reply, m_sent);
}

UsbSpiLink::UsbSpiLink(BytePort &port, int budgetStep, int budget) : m_port(port), m_exchange(budgetStep, budget) {}

bool UsbSpiLink::finish(SpiFrameResult result)
{
    m_busy = false;
    m_port.SetPortOpen(false);
    m_result = std::move(result);
    return true;
}

bool UsbSpiLink::start(const QByteArray &frame)
{
    if (m_busy)
        abort();
    const auto request = m_exchange.begin(frame);
    SpiFrameResult failed;
    failed.sent = frame;
    if (!request)
        return !finish(m_exchange.result());
    if (!m_port.SetSettings(QLatin1String(usbspi::Settings))
        || (!m_port.PortOpen() && !m_port.SetPortOpen(true))) {
        failed.status = SpiStatus::CommError;
        failed.message = m_port.ErrorDescription();
        return !finish(failed);
    }
    if (!m_port.Output(*request)) {
        const bool closed = !m_port.PortOpen();
        failed.status = closed ? SpiStatus::CommPortNotOpen : SpiStatus::CommError;
        failed.message = closed ? notOpenText(m_port) : m_port.ErrorDescription();
        return !finish(failed);
    }
    m_busy = true;
    if (readWaiting())
        return !finish(m_exchange.result());
    return true;
}

bool UsbSpiLink::readWaiting()
{
    while (m_port.InputCount() > 0) {
        const QByteArray bytes = m_port.Input();
        if (bytes.isEmpty())
            break;
        if (m_exchange.feed(bytes))
            return true;
    }
    return m_exchange.done();
}

bool UsbSpiLink::tick()
{
    if (!m_busy)
        return true;
    if (readWaiting())
        return finish(m_exchange.result());
    if (!m_port.PortOpen()) {
        SpiFrameResult lost = m_exchange.result();
        lost.status = SpiStatus::CommPortNotOpen;
        lost.message = notOpenText(m_port);
        return finish(lost);
    }
    if (m_exchange.tick())
        return finish(m_exchange.result());
    return false;
}

void UsbSpiLink::abort()
{
    if (m_busy)
        finish(m_exchange.result());
}

} // namespace qmx
