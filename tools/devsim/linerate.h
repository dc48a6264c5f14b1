#pragma once

#include "device.h"

#include <QElapsedTimer>
#include <QList>

#include <memory>

namespace devsim {

// Paces a device at its line's rate (--line-rate), as a real UART does: a
// received character reaches the device one character time after the one
// before, however fast the pseudo-terminal delivered them, and what the
// device answers leaves one character per character time. A character is a
// start bit, the data bits, the parity bit if any and the stop bits; a line
// at no standard rate is not paced.
class LineRateDevice : public Device {
public:
    explicit LineRateDevice(std::unique_ptr<Device> device);
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;
    int tickIntervalMs() const override { return 1; }
    QByteArray onTick(const LineSettings &line) override;
    QList<QByteArray> takeNotes() override { return m_device->takeNotes(); }
    void finish() override { m_device->finish(); }

    static qint64 charTimeNs(const LineSettings &line);

private:
    // Characters on their way, each with the time its last bit is through.
    struct Queue {
        QByteArray bytes;
        QList<qint64> dueNs;
        qint64 lineFreeNs = 0;
        void add(const QByteArray &more, qint64 nowNs, qint64 charNs);
        QByteArray takeDue(qint64 nowNs);
    };
    QByteArray step(const LineSettings &line);

    std::unique_ptr<Device> m_device;
    QElapsedTimer m_clock;
    Queue m_in, m_out;
};

} // namespace devsim
