/*
 * Simulates a USB-to-SPI adapter: onBytes buffers serial bytes and cuts out each complete DLE SOH
 * n … DLE EOT request, then answer clocks its payload through the SPI engine and frames what comes
 * back. Incomplete requests wait in the buffer for later calls.
 */
#include "usbspiadapter.h"

namespace devsim {

namespace {

constexpr char kDle = 0x10;
constexpr char kEot = 0x04;
constexpr int kAdapterBaud = 19200;

QByteArray header()
{
    return QByteArray("\x10\x01", 2); // DLE SOH
}

} // namespace

UsbSpiDevice::UsbSpiDevice(bool shortOnce, Framing framing)
    : m_shortOnce(shortOnce), m_framing(std::move(framing)), m_engine(m_spi, qmx::SpiDelays{0, 0})
{
    m_engine.idle();
}

QByteArray UsbSpiDevice::answer(const QByteArray &frame)
{
    QByteArray data = m_engine.SPI_Frame(frame);
    QByteArray reply = m_framing.header.isEmpty() ? header() : m_framing.header;
    if (m_shortOnce) {
        m_shortOnce = false;
        if (data.isEmpty())
            return reply;
        // With shortOnce, the first reply loses its last data byte, so the count written below is
        // one less than the request's n.
        data.chop(1);
    }
    reply += data;
    if (m_framing.trailer.isEmpty()) {
        reply += char(quint8(data.size()));
        reply += kDle;
        reply += kEot;
    } else {
        reply += m_framing.trailer;
    }
    return reply;
}

QByteArray UsbSpiDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    if (line.baud != kAdapterBaud)
        return {};
    m_buffer += bytes;
    QByteArray out;
    for (;;) {
        const qsizetype start = m_buffer.indexOf(header());
        if (start < 0) {
            // Keep a DLE that may start the next request.
            m_buffer = m_buffer.endsWith(kDle) ? QByteArray(1, kDle) : QByteArray();
            return out;
        }
        m_buffer.remove(0, start);
        if (m_buffer.size() < 3)
            return out;
        const int n = quint8(m_buffer[2]);
        // A full request is header, count, n bytes and DLE EOT; for n = 4 that is 9 bytes.
        if (m_buffer.size() < n + 5)
            return out;
        if (m_buffer[n + 3] != kDle || m_buffer[n + 4] != kEot) {
            // Dropping only one byte lets the search resume just past this DLE, so a real request
            // inside the skipped bytes is still found.
            m_buffer.remove(0, 1);
            continue;
        }
        out += answer(m_buffer.mid(3, n));
        m_buffer.remove(0, n + 5);
    }
}

} // namespace devsim
