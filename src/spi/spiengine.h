#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace qmx {

// The two registers of a PC parallel port the SPI engine drives: the data
// register (at the base address) and the status register (base + 1).
class SpiPortAccess {
public:
    virtual ~SpiPortAccess() = default;
    virtual quint32 baseAddress() const = 0;
    virtual void writeData(quint8 value) = 0;
    virtual quint8 readStatus() = 0;
    // Why a register access failed since the port was opened; empty while
    // every access worked. Checked after each frame, never inside one.
    virtual QString failure() const { return {}; }
};

// Pins as register bits. Data register: SCK on D0 (pin 2), MOSI on D1
// (pin 3), CS on D2 (pin 4, active low); every other data bit is written 0.
// Status register: MISO on bit 3 (pin 15, the error line).
namespace spipin {
inline constexpr quint8 Sck = 0x01;
inline constexpr quint8 Mosi = 0x02;
inline constexpr quint8 Cs = 0x04;
inline constexpr quint8 Miso = 0x08;
// Deselected, clock and data low.
inline constexpr quint8 Idle = Cs;
} // namespace spipin

// Busy-wait lengths, in loop counts. The defaults are the ones a machine
// too slow to calibrate gets.
struct SpiDelays {
    qint32 clockCount = 4; // before and after each clock edge
    qint32 byteCount = 3;  // after each byte
    friend bool operator==(const SpiDelays &, const SpiDelays &) = default;
};

// The calibration's arithmetic: count / a and count / b, rounded, when the
// count exceeds 3 * b, otherwise 4 and 3; a = 1600, b = 2132 on an NT-family
// system, 7 and 9 on the old ones.
SpiDelays spiDelaysForCount(qint64 count, bool ntFamily = true);
// Counts loop turns, each reading the clock (seconds, monotonic), until half
// a second has passed on it.
qint64 spiCalibrationCount(const std::function<double()> &seconds);
// Calibrates against the steady clock, or the given one (tests); takes half
// a second of busy work.
SpiDelays Calibrate_SPI_Delays(bool ntFamily = true, const std::function<double()> &seconds = {});
// Counts 1 to count in a loop the compiler keeps.
void spiBusyWait(qint32 count);

// SPI by bit-banging the parallel port: MSB first, MOSI set while SCK is
// low, MISO read after SCK falls. Runs straight through, never yielding, so
// nothing else can stretch a clock cycle.
class SpiEngine {
public:
    explicit SpiEngine(SpiPortAccess &port, SpiDelays delays = {});

    void setDelays(SpiDelays delays) { m_delays = delays; }
    SpiDelays delays() const { return m_delays; }

    // The start-up image: CS high, clock and data low.
    void idle();
    // One byte, CS low throughout; returns the byte read on MISO.
    quint8 SPI_Byte(quint8 value);
    // CS low, the bytes in order, CS high again; one byte back for each sent
    // (a frame of 0 bytes still pulses CS).
    QByteArray SPI_Frame(const QByteArray &send);

    // Last value written to the data register.
    quint8 dataImage() const { return m_image; }

private:
    void write(quint8 image);

    SpiPortAccess &m_port;
    SpiDelays m_delays;
    quint8 m_image = spipin::Idle;
};

} // namespace qmx
