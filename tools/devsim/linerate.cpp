/*
 * Wraps another device and delays bytes both ways by line timing. Received bytes wait in one queue
 * until their last bit would be through; the device's answer waits in another. Every call, the 1
 * ms tick included, drains both queues against one clock.
 */
#include "linerate.h"

#include <algorithm>

namespace devsim {

LineRateDevice::LineRateDevice(std::unique_ptr<Device> device) : m_device(std::move(device))
{
    m_clock.start();
}

// Any parity other than 'N' adds one bit. For example 8 data bits, no parity, 1 stop bit is 10
// bits, and at 9600 baud that is 10 × 1e9 / 9600 = 1041666 ns. A zero baud gives 0, so bytes are
// due as soon as they are queued.
qint64 LineRateDevice::charTimeNs(const LineSettings &line)
{
    if (line.baud <= 0)
        return 0;
    const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    return qint64(bits) * 1'000'000'000 / line.baud;
}

void LineRateDevice::Queue::add(const QByteArray &more, qint64 nowNs, qint64 charNs)
{
    for (const char c : more) {
        // If the line is still busy, a character starts when the one before ends, otherwise it
        // starts now. With charNs of 1 ms, three bytes added at time 0 fall due at 1, 2 and 3 ms.
        // Due times therefore never decrease, which takeDue's binary search needs.
        lineFreeNs = std::max(nowNs, lineFreeNs) + charNs;
        bytes += c;
        dueNs += lineFreeNs;
    }
}

QByteArray LineRateDevice::Queue::takeDue(qint64 nowNs)
{
    // upper_bound finds the first time later than now, so a character due exactly now is handed
    // out.
    const auto end = std::upper_bound(dueNs.cbegin(), dueNs.cend(), nowNs);
    const qsizetype n = end - dueNs.cbegin();
    dueNs.remove(0, n);
    const QByteArray due = bytes.left(n);
    bytes.remove(0, n);
    return due;
}

QByteArray LineRateDevice::step(const LineSettings &line)
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 charNs = charTimeNs(line);
    QByteArray answer;
    const QByteArray arrived = m_in.takeDue(now);
    if (!arrived.isEmpty())
        answer += m_device->onBytes(arrived, line);
    // The wrapped device's onTick runs on each step, not at its own interval.
    if (m_device->tickIntervalMs() > 0)
        answer += m_device->onTick(line);
    m_out.add(answer, now, charNs);
    return m_out.takeDue(now);
}

QByteArray LineRateDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    m_in.add(bytes, m_clock.nsecsElapsed(), charTimeNs(line));
    return step(line);
}

QByteArray LineRateDevice::onTick(const LineSettings &line)
{
    return step(line);
}

} // namespace devsim
