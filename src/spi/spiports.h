#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qmx {

// How a port entry reaches the SPI device.
enum class SpiTransportKind { ParallelPort, UsbAdapter };

// One entry of the SPI port list. Its number is its 1-based position, which
// is what the preferences store.
struct SpiPortEntry {
    int number = 0;
    SpiTransportKind kind = SpiTransportKind::ParallelPort;
    int device = 0; // LPT n for the parallel port; serial port n (COMn) for the adapter
    QString text;   // "Lpt1-SPI", "Com1-USB SPI"
    friend bool operator==(const SpiPortEntry &, const SpiPortEntry &) = default;
};

inline constexpr int kSpiParallelPorts = 4;
inline constexpr int kSpiAdapterPorts = 36;
inline constexpr int kSpiPortEntries = kSpiParallelPorts + kSpiAdapterPorts;

// Entry 1-40; nothing for other numbers.
std::optional<SpiPortEntry> spiPortEntry(int number);
// The entry texts in list order.
QStringList spiPortEntryTexts();

} // namespace qmx
