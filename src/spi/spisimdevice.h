#pragma once

#include "spiengine.h"

#include <QByteArray>
#include <QList>

namespace qmx {

// An SPI device wired to a simulated parallel port, for the tests and the
// simulator's USB adapter. It follows the pins the engine writes: a falling
// CS starts a frame; on each rising SCK it takes the MOSI bit and puts the
// next bit of its answer on MISO (most significant first), where the engine
// reads it after SCK falls; a rising CS ends the frame. Every pin change is
// recorded so tests can check the edges.
class SpiSimDevice : public SpiPortAccess {
public:
    enum class Answer {
        EchoPrevious, // the previous frame's bytes (0x00 where it was shorter)
        Sequence,     // the configured bytes from the start of every frame (then 0x00)
        TiedHigh,     // MISO tied high: 0xFF
        TiedLow,      // MISO tied low: 0x00
    };
    enum class Pin { Sck, Mosi, Cs };
    struct PinChange {
        Pin pin;
        bool high;
        friend bool operator==(const PinChange &, const PinChange &) = default;
    };

    void setAnswer(Answer answer) { m_answer = answer; }
    void setSequence(const QByteArray &bytes)
    {
        m_sequence = bytes;
        m_answer = Answer::Sequence;
    }
    Answer answer() const { return m_answer; }

    quint32 baseAddress() const override { return 0x378; }
    void writeData(quint8 value) override;
    quint8 readStatus() override;

    // --- what happened ---
    // Every change of SCK, MOSI or CS, in order.
    const QList<PinChange> &pinChanges() const { return m_changes; }
    // Every value written to the data register.
    const QByteArray &dataWrites() const { return m_writes; }
    // The MOSI bytes of each frame that ended (CS back high), and the bytes
    // the device shifted out in it.
    const QList<QByteArray> &framesIn() const { return m_framesIn; }
    const QList<QByteArray> &framesOut() const { return m_framesOut; }
    // Times the data or CS line changed while SCK was high: a clean SPI
    // cycle has none.
    int changesWhileClockHigh() const { return m_changesWhileClockHigh; }
    void clearRecord();

private:
    quint8 answerByte(qsizetype index) const;
    void clockRises();

    Answer m_answer = Answer::EchoPrevious;
    QByteArray m_sequence;
    QByteArray m_previous;

    quint8 m_data = 0;
    bool m_miso = true;
    bool m_inFrame = false;
    int m_bit = 0;   // bits of the current byte clocked so far
    quint8 m_shiftIn = 0;
    QByteArray m_in, m_out;

    QList<PinChange> m_changes;
    QByteArray m_writes;
    QList<QByteArray> m_framesIn, m_framesOut;
    int m_changesWhileClockHigh = 0;
};

} // namespace qmx
