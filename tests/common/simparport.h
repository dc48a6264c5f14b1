#pragma once

#include "spisimdevice.h"
#include "spitransport.h"

#include <memory>

namespace qmx::test {

// The parallel port an SPI transport opens, wired to the test's pin-level
// SPI device (which the test keeps, to look at what the pins did).
class SimParallelPort : public SpiPortAccess {
public:
    explicit SimParallelPort(SpiSimDevice &device) : m_device(device) {}
    quint32 baseAddress() const override { return m_device.baseAddress(); }
    void writeData(quint8 value) override { m_device.writeData(value); }
    quint8 readStatus() override { return m_device.readStatus(); }

private:
    SpiSimDevice &m_device;
};

// Opens every LPT on device; with refusal set, each open fails with it.
inline SpiTransport::ParallelOpener simParallelOpener(SpiSimDevice &device, const SpiOutcome *refusal = nullptr)
{
    return [&device, refusal](int) {
        SpiTransport::ParallelOpening o;
        if (refusal && !refusal->ok())
            o.outcome = *refusal;
        else
            o.port = std::make_unique<SimParallelPort>(device);
        return o;
    };
}

} // namespace qmx::test
