/*
 * Maps 1-based list numbers to SPI port entries: 1-4 are the parallel ports LPT1-LPT4, 5-40 the
 * USB adapter on COM1-COM36.
 */
#include "spiports.h"

namespace qmx {

std::optional<SpiPortEntry> spiPortEntry(int number)
{
    if (number < 1 || number > kSpiPortEntries)
        return std::nullopt;
    if (number <= kSpiParallelPorts)
        return SpiPortEntry{number, SpiTransportKind::ParallelPort, number, QStringLiteral("Lpt%1-SPI").arg(number)};
    // Entry 5 gives COM1, and entry 40 gives COM36.
    const int com = number - kSpiParallelPorts;
    return SpiPortEntry{number, SpiTransportKind::UsbAdapter, com, QStringLiteral("Com%1-USB SPI").arg(com)};
}

QStringList spiPortEntryTexts()
{
    QStringList texts;
    for (int n = 1; n <= kSpiPortEntries; ++n)
        texts << spiPortEntry(n)->text;
    return texts;
}

} // namespace qmx
