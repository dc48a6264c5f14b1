#pragma once

#include "device.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace devsim {

// A CAN interface configured by command lines: a dongle, a monitor, or a
// CAN module (a controller whose dongle side is configured like a dongle
// until it is put into its own configuration mode).
//
// Dongle format, every kind:  ":" [C_ | M1_ .. M3_] NAME ["=" VALUE] CR
// Module format, module only: NAME ["=" VALUE] CR LF
//
// Each line understood is answered with ACK (06); a malformed line, an
// unknown command, a value in the wrong form and the command named by
// --fail get NAK (15) and change nothing. ENQ (05) is answered with ACK.
// "GETcfg" answers 35 lines "NAME = VALUE" CR LF, "RECALL" (module) a block
// of 34 character codes and CR LF, "VER" one line.
//
// The interface answers only while the client's line is at its rate, 8 data
// bits, no parity. "BAUD" changes that rate as soon as it is acknowledged;
// the module's "LBAUD" sets the rate it runs at after its next "RESETpgm".
class CanDevice : public Device {
public:
    enum class Kind { Dongle, Monitor, Module };

    struct Frame {
        int uar0 = 255, uar1 = 254, lar0 = 0, lar1 = 0;
        int flags = 0; // 4: 29-bit identifiers, 8: transmit
    };
    struct Config {
        int btr0 = 0x43, btr1 = 0x2F;
        int gms0 = 255, gms1 = 255, ugml0 = 255, ugml1 = 255, lgml0 = 255, lgml1 = 248;
        std::array<Frame, 3> frames{Frame{0x12, 0x20, 0, 0, 0}, Frame{0x24, 0x60, 0, 0, 8},
                                    Frame{0x7F, 0xE0, 0x12, 0x38, 12}};
        int mode = 0;
        char deviceName = '!';
        char prompt = '>';
        int baudCode = 96;
        int charDelay = 0;
        QByteArray profile = "CAN";
    };

    explicit CanDevice(Kind kind, int baud = 9600, QString failCommand = {});
    QByteArray onBytes(const QByteArray &bytes, const LineSettings &line) override;

    // "can-dongle", "can-monitor", "can-module".
    static std::optional<Kind> kindFromName(const QString &name);

    const Config &config() const { return m_config; }
    int baud() const { return m_baud; }
    QByteArray getcfgReply() const;
    QByteArray recallReply() const;

private:
    QByteArray execute(const QByteArray &line);
    QByteArray dongleCommand(const QByteArray &body);
    QByteArray moduleCommand(const QByteArray &body);
    int *controllerRegister(const QByteArray &name);
    static int *frameRegister(Frame &frame, const QByteArray &name);
    void preset(const QByteArray &name);

    Kind m_kind;
    int m_baud;
    int m_pendingBaud = 0;
    QString m_fail;
    Config m_config;
    QByteArray m_line;
};

} // namespace devsim
