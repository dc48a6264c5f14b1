/*
 * Times and drives bit-banged SPI over an SpiPortAccess: calibration counts how many clock reads
 * fit in half a second and scales that count into busy-wait lengths, and SpiEngine toggles SCK,
 * MOSI and CS on the data register while sampling MISO on the status register. Every write goes
 * through write(), which records the last image.
 */
#include "spiengine.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace qmx {

namespace {

constexpr double kCalibrationSeconds = 0.5;

qint32 roundedCount(qint64 count, int divisor)
{
    // Rounded to nearest and clamped to the qint32 maximum: a count of 2132000 on NT gives 1333
    // and 1000.
    const long long r = std::llround(double(count) / divisor);
    return qint32(qMin<long long>(r, std::numeric_limits<qint32>::max()));
}

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SpiDelays spiDelaysForCount(qint64 count, bool ntFamily)
{
    const int a = ntFamily ? 1600 : 7;
    const int b = ntFamily ? 2132 : 9;
    // The count must exceed 6396 on NT, or 27 otherwise; anything smaller keeps the defaults 4 and
    // 3.
    if (count > 3LL * b)
        return {roundedCount(count, a), roundedCount(count, b)};
    return {};
}

qint64 spiCalibrationCount(const std::function<double()> &seconds)
{
    // A monotonic clock: one that restarts at midnight would never show the
    // half second passing.
    const double start = seconds();
    qint64 count = 0;
    while (seconds() - start < kCalibrationSeconds)
        ++count;
    return count;
}

SpiDelays Calibrate_SPI_Delays(bool ntFamily, const std::function<double()> &seconds)
{
    // An empty function falls back to the steady clock.
    return spiDelaysForCount(spiCalibrationCount(seconds ? seconds : steadySeconds), ntFamily);
}

void spiBusyWait(qint32 count)
{
    // Volatile keeps the stores, so the loop is not optimised away.
    volatile qint32 sink = 0;
    for (qint32 i = 1; i <= count; ++i)
        sink = i;
    (void)sink;
}

SpiEngine::SpiEngine(SpiPortAccess &port, SpiDelays delays) : m_port(port), m_delays(delays) {}

void SpiEngine::write(quint8 image)
{
    m_image = image;
    m_port.writeData(image);
}

void SpiEngine::idle()
{
    write(spipin::Idle);
}

quint8 SpiEngine::SPI_Byte(quint8 value)
{
    quint8 image = 0; // CS low
    quint8 received = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const quint8 mask = quint8(1u << bit);
        // The image starts at 0 and only the MOSI bit changes, so CS stays low and SCK low between
        // edges.
        image = (value & mask) ? quint8(image | spipin::Mosi) : quint8(image & ~spipin::Mosi);
        write(image);
        spiBusyWait(m_delays.clockCount);
        write(image | spipin::Sck);
        spiBusyWait(m_delays.clockCount);
        write(image);
        // Sampled after the falling edge into the same bit position, so bits are received MSB
        // first, like they are sent.
        if (m_port.readStatus() & spipin::Miso)
            received |= mask;
    }
    write(image);
    spiBusyWait(m_delays.byteCount);
    return received;
}

QByteArray SpiEngine::SPI_Frame(const QByteArray &send)
{
    QByteArray received(send.size(), '\0');
    // CS drops with clock and data low before the first byte and is raised only after the last, so
    // a zero-length frame still pulses it.
    write(0);
    spiBusyWait(m_delays.clockCount);
    for (qsizetype i = 0; i < send.size(); ++i)
        received[i] = char(SPI_Byte(quint8(send[i])));
    write(0);
    spiBusyWait(m_delays.clockCount);
    write(spipin::Idle);
    return received;
}

} // namespace qmx
