/*
 * Builds the simulator's single table of device types, each a name, a one-line description and a
 * factory, and looks a type up by name. deviceTypes builds the table on its first call and hands
 * back that same instance afterwards. createDevice walks it in order and calls the first matching
 * factory, so every call yields a fresh device with its own state.
 */
#include "device.h"

#include "baudprobe.h"
#include "bootloader.h"
#include "candevice.h"
#include "indexer.h"
#include "korvex.h"
#include "stream.h"
#include "usbspiadapter.h"

namespace devsim {

const std::vector<DeviceType> &deviceTypes()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe; the factories capture nothing, so each device they make starts
    // from its constructor's defaults.
    static const std::vector<DeviceType> types = {
        {QStringLiteral("korvex"), QStringLiteral("Korvex motion controller: echoes, answers at the \">\" prompt"),
         [] { return std::make_unique<KorvexDevice>(); }},
        {QStringLiteral("utavo"), QStringLiteral("uTavo controller: as korvex, with print vars / print flags / list, PGM entry"),
         [] { return std::make_unique<KorvexDevice>(KorvexDevice::Dialect::UTavo); }},
        {QStringLiteral("ferdane"), QStringLiteral("Ferdane (Marovelt indexer): as korvex, with a local variable and a program"),
         [] { return std::make_unique<KorvexDevice>(KorvexDevice::Dialect::Ferdane); }},
        {QStringLiteral("mv"), QStringLiteral("Marovelt drive (MVC, MVM, MVO, MVT): as korvex, no program entry command"),
         [] { return std::make_unique<KorvexDevice>(KorvexDevice::Dialect::Mv); }},
        {QStringLiteral("740j"), QStringLiteral("740J indexer: echoes, \"[address count\" reads its memory as decimal bytes"),
         [] { return std::make_unique<IndexerDevice>(); }},
        {QStringLiteral("hmi"), QStringLiteral("HMI panel: escape, address, \"J\" reads a 32-byte block with its check (--bad-block)"),
         [] { return std::make_unique<HmiDevice>(); }},
        {QStringLiteral("stream"), QStringLiteral("After the first byte received, sends 1 MiB of CR LF text at full speed"),
         [] { return std::make_unique<StreamDevice>(StreamDevice::Kind::Text, 1 << 20); }},
        {QStringLiteral("baudprobe"), QStringLiteral("Answers the comm-settings probe only at one baud rate (--baud, --kind, --wrong)"),
         [] { return std::make_unique<BaudProbeDevice>(); }},
        {QStringLiteral("utavo-boot"), QStringLiteral("uTavo boot loader at 19200 baud (--version, --core, --serial, --config, --nak ...)"),
         [] { return std::make_unique<BootLoaderDevice>(BootLoaderDevice::Options{}); }},
        {QStringLiteral("kvi-boot"), QStringLiteral("Korvex/Ferdane boot loader at 19200 baud (--boot, --version, --model ...)"),
         [] {
             // The Kvi loader differs from the defaults in its family, so this factory fills in an
             // Options value first instead of passing a temporary.
             BootLoaderDevice::Options o;
             o.family = BootLoaderDevice::Family::Kvi;
             return std::make_unique<BootLoaderDevice>(o);
         }},
        {QStringLiteral("usb-spi"), QStringLiteral("USB-to-SPI adapter at 19200 baud; its SPI device echoes the previous frame (--short)"),
         [] { return std::make_unique<UsbSpiDevice>(); }},
        {QStringLiteral("can-dongle"), QStringLiteral("CAN dongle: \":\" command lines, ACK, GETcfg, BAUD (--baud, --fail)"),
         [] { return std::make_unique<CanDevice>(CanDevice::Kind::Dongle); }},
        {QStringLiteral("can-monitor"), QStringLiteral("CAN monitor: as the dongle"),
         [] { return std::make_unique<CanDevice>(CanDevice::Kind::Monitor); }},
        {QStringLiteral("can-module"), QStringLiteral("CAN module: dongle lines, then NAME=VALUE lines, RECALL, LBAUD"),
         [] { return std::make_unique<CanDevice>(CanDevice::Kind::Module); }},
    };
    return types;
}

std::unique_ptr<Device> createDevice(const QString &name)
{
    // A linear scan over the fourteen entries; names are compared without regard to case and the
    // first match wins, so "KORVEX" and "korvex" both make a KorvexDevice.
    for (const DeviceType &t : deviceTypes()) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t.create();
    }
    // Callers must check for null: an unknown name gets no device rather than some default one.
    return nullptr;
}

} // namespace devsim
