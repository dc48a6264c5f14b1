#pragma once

#include "device.h"

#include <QString>

#include <memory>
#include <optional>

namespace devsim {

// A controller strapped to one baud rate (8 data bits, no parity), for the
// terminal's comm-settings finder. At that setting it answers the finder's
// query for its kind in the plain, party-line ("*" and LF) and checksum
// forms; at any other setting what it gets is noise to it: it stays silent,
// or answers with bytes that carry no text.
//
// korvex is the whole Korvex controller (echo, prompt, every command):
//   pr bd," ",em," ",by," ",vr                  -> BD 1 0 4.02
// The other kinds know the query only, and do not echo:
//   utavo  pr bd,em,vr                          -> BD 1 3.10
//   mv     pr bd,em,vr                          -> BD,1,2.05
//   other  print baud 1," ",echo 1," ",bsy," ",ver  -> <baud> 1 0 1.10
// (BD: the first two digits of the baud rate.)
class BaudProbeDevice : public Device {
public:
    enum class Kind { Korvex, UTavo, Marovelt, Other };
    enum class Wrong { Silent, Garbage };

    explicit BaudProbeDevice(int baud = 19200, Kind kind = Kind::Korvex, Wrong wrong = Wrong::Silent);
    ~BaudProbeDevice() override;
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;

    // "korvex", "utavo", "mv" or "other"; nothing for any other name.
    static std::optional<Kind> kindFromName(const QString &name);
    static std::optional<Wrong> wrongFromName(const QString &name);

private:
    int m_baud;
    Wrong m_wrong;
    std::unique_ptr<Device> m_device;   // what answers at the right setting
};

} // namespace devsim
