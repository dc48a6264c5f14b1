#pragma once

#include "device.h"

#include <QElapsedTimer>
#include <QPair>

#include <utility>

namespace devsim {

// A 740J indexer: 2048 bytes of memory read by "[" address [count] lines.
//
// - Every received character is echoed; CR (or LF) ends a line and the
//   echo is followed by LF.
// - "[A" answers the byte at A, "[A N" the N + 1 bytes from A, as decimal
//   numbers separated by blanks on one line ended by CR LF.
// - "]A V V ..." stores the values from A (no answer); any other line is
//   only noted. Every line is noted for the log as "LINE <text>".
class IndexerDevice : public Device {
public:
    IndexerDevice();
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return std::exchange(m_notes, {}); }

    static constexpr int memorySize = 2048;
    QByteArray memory() const { return m_memory; }

private:
    QByteArray answer(const QByteArray &line);

    QByteArray m_memory;
    QByteArray m_line;
    QList<QByteArray> m_notes;
};

// An HMI panel: escape, a decimal address and "J" read the 32-byte block at
// that address, answered as the 32 bytes and a check character that brings
// the sum of all 33 to 0 modulo 256. Nothing is echoed. Blocks 1 to 128
// (addresses 0-4095) hold the program, 129 to 176 the registers, 177 to 192
// the parameters. With a bad block, that block's first answer carries a
// wrong check character. Each request is noted as "LINE <ESC>address J".
class HmiDevice : public Device {
public:
    explicit HmiDevice(int badBlock = 0);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return std::exchange(m_notes, {}); }

    static constexpr int blocks = 192;
    // The 32 data bytes of a block (1..192) as the panel holds them.
    static QByteArray blockData(int block);

private:
    int m_badBlock;
    QByteArray m_request;
    bool m_inRequest = false;
    QList<QByteArray> m_notes;
};

// Holds back everything a device answers for a fixed time (--echo-delay),
// as a slow controller would.
class DelayedDevice : public Device {
public:
    DelayedDevice(std::unique_ptr<Device> device, int delayMs);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    int tickIntervalMs() const override;
    QByteArray onTick(const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return m_device->takeNotes(); }
    void finish() override { m_device->finish(); }

private:
    QByteArray due();

    std::unique_ptr<Device> m_device;
    int m_delayMs;
    QElapsedTimer m_clock;
    QList<QPair<qint64, QByteArray>> m_held;
};

} // namespace devsim
