/*
 * Simulates the slave end of an SPI link on a parallel port's data and status registers. writeData
 * records each write and pin edge, opens a frame when CS goes low, shifts one bit per rising SCK
 * through clockRises, and closes the frame when CS goes back high. readStatus reports the MISO bit
 * last set, unless the answer mode ties MISO. Each ended frame becomes the next EchoPrevious
 * answer and is kept for tests together with the pin log.
 */
#include "spisimdevice.h"

namespace qmx {

namespace {

// Status bits a real port reads besides MISO (busy, ack, paper out, select
// and the unused low bits vary); set here so a reader must mask bit 3.
constexpr quint8 kOtherStatusBits = 0xF7;

} // namespace

// Clears only the record that tests read; the frame in progress, the answer settings and the
// previous frame used by EchoPrevious are kept.
void SpiSimDevice::clearRecord()
{
    m_changes.clear();
    m_writes.clear();
    m_framesIn.clear();
    m_framesOut.clear();
    m_changesWhileClockHigh = 0;
}

// index is the byte number within the current frame; past the end of the echo or sequence bytes
// the answer is 0x00, e.g. a 2-byte sequence answers a 3-byte frame with its two bytes and then
// 0x00.
quint8 SpiSimDevice::answerByte(qsizetype index) const
{
    switch (m_answer) {
    case Answer::EchoPrevious: return index < m_previous.size() ? quint8(m_previous[index]) : 0x00;
    case Answer::Sequence: return index < m_sequence.size() ? quint8(m_sequence[index]) : 0x00;
    case Answer::TiedHigh: return 0xFF;
    case Answer::TiedLow: break;
    }
    return 0x00;
}

void SpiSimDevice::clockRises()
{
    const bool mosi = m_data & spipin::Mosi;
    m_shiftIn = quint8((m_shiftIn << 1) | (mosi ? 1 : 0));
    const quint8 outByte = answerByte(m_in.size());
    // m_bit counts from the most significant bit: at m_bit 0 the mask is 0x80, at 7 it is 0x01.
    m_miso = outByte & (0x80 >> m_bit);
    if (++m_bit == 8) {
        m_in.append(char(m_shiftIn));
        m_out.append(char(outByte));
        m_bit = 0;
        m_shiftIn = 0;
    }
}

void SpiSimDevice::writeData(quint8 value)
{
    m_writes.append(char(value));
    const quint8 before = m_data;
    m_data = value;
    // Taken from the old value so a rising SCK is seen as low before this write and high in it.
    const bool clockWasHigh = before & spipin::Sck;
    for (const auto &[pin, mask] : {std::pair{Pin::Cs, spipin::Cs}, std::pair{Pin::Mosi, spipin::Mosi},
                                    std::pair{Pin::Sck, spipin::Sck}}) {
        if ((before ^ value) & mask) {
            m_changes.append({pin, bool(value & mask)});
            if (pin != Pin::Sck && clockWasHigh)
                ++m_changesWhileClockHigh;
        }
    }

    const bool csLow = !(value & spipin::Cs);
    if (csLow && !m_inFrame) {
        m_inFrame = true;
        m_bit = 0;
        m_shiftIn = 0;
        m_in.clear();
        m_out.clear();
    }
    // Checked after a new frame is opened, so the same write that lowers CS can also clock the
    // first bit; a rise while CS stays high shifts nothing.
    if (m_inFrame && !clockWasHigh && (value & spipin::Sck))
        clockRises();
    if (!csLow && m_inFrame) {
        m_inFrame = false;
        m_framesIn.append(m_in);
        m_framesOut.append(m_out);
        m_previous = m_in;
    }
}

quint8 SpiSimDevice::readStatus()
{
    bool miso = m_miso;
    if (m_answer == Answer::TiedHigh)
        miso = true;
    else if (m_answer == Answer::TiedLow)
        miso = false;
    return quint8(kOtherStatusBits | (miso ? spipin::Miso : 0));
}

} // namespace qmx
