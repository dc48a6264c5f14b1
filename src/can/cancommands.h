#pragma once

#include "records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qmx {

// The three CAN interfaces the configuration window serves.
enum class CanKind { Module = 0, Dongle = 1, Monitor = 2 };

// How a command line is framed: the module's own "NAME=VALUE" CR LF, or the
// dongle's ":" target NAME "=" VALUE CR (which the module also understands
// before it is put into its configuration mode).
enum class CanLineFormat { Module, Dongle };

// The terminal's receive modes a CAN exchange uses.
enum class CanReplyMode : short { Terminal = 3, WaitAck = 6, CollectLines = 7, CollectReply = 10 };

// Command codes, as the interface's command table numbers them.
enum class CanCommand : short {
    PGMcfg = 1,
    GETcfg = 2,
    ENDcfg = 3,
    RESETpgm = 4,
    setDNet = 5,
    setCAN = 6,
    setCOpen = 7,
    BTR0 = 10,
    BTR1 = 11,
    GMS0 = 12,
    GMS1 = 13,
    UGML0 = 14,
    UGML1 = 15,
    LGML0 = 16,
    LGML1 = 17,
    UAR0 = 18,
    UAR1 = 19,
    LAR0 = 20,
    LAR1 = 21,
    XTD = 22,
    MCFG = 23,
    FRM = 24,
    LMODE = 25,
    LADDR = 26,
    LPRMPT = 27,
    Baud = 28, // "BAUD" in the dongle format, "LBAUD" in the module's
    CDEL = 29,
    INIT = 30,
    RECALL = 31,
    SAVE = 32,
    VER = 33,
};

// Target of a command: none, a controller register, message frame 1-3 of a
// dongle, or (module) frame number times 256 added to a register value.
constexpr int kCanNoTarget = -1;
constexpr int kCanController = 0;
constexpr int canModuleFrameIndex(int frame) { return frame * 256; }

// The command's name in the given format; empty for a code not in the table.
QString canCommandName(CanCommand cmd, CanLineFormat format);
std::optional<CanCommand> canCommandOfName(const QString &name);
// The receive mode the reply is collected in: 7 for "GETcfg", 10 for
// "RECALL" and "VER", 6 (ACK) for the rest.
CanReplyMode canReplyMode(CanCommand cmd);
// One complete command line, ready for the port.
QByteArray canCommandLine(CanLineFormat format, CanCommand cmd, int value = 0, int index = kCanNoTarget);

// Frame configuration bits.
constexpr short kCanFrameExtended = 4; // 29-bit identifiers
constexpr short kCanFrameTransmit = 8;
// "FRM" value: frame x 100, + 10 when it receives, + 1 for 29-bit identifiers.
int canFrameValue(int frame, short flags);

// One command of a page, with the value it carries.
struct CanStep {
    CanCommand cmd;
    int value = 0;
    int index = kCanNoTarget;
    friend bool operator==(const CanStep &, const CanStep &) = default;
};

// Pages of the window, in their button order.
enum class CanPage { BitTiming = 0, Masks = 1, Settings = 2, Frame1 = 3, Frame2 = 4, Frame3 = 5 };
constexpr int kCanPageCount = 6;

// The commands that apply one page, in order. The dongle's settings page is
// the RS-232 rate change (one "BAUD" step, see CanEngine); message frame 3 is
// applied to the module only. charDelay is sent ("CDEL") only with canExtras.
QList<CanStep> canPageSteps(CanLineFormat format, CanPage page, const CanModeRec &block, short charDelay,
                            bool canExtras);

// Mask and arbitration registers, each shown as eight clickable bits.
enum class CanRegister { GMS0, GMS1, UGML0, UGML1, LGML0, LGML1, UAR0, UAR1, LAR0, LAR1 };
// Whether a bit may be toggled: a standard (11-bit) frame uses only ID28-18,
// so UAR1 bits 0-4, all of LAR0 and LAR1 bits 3-7 need a 29-bit frame; LAR1
// bits 0-2 hold no identifier bit and never toggle.
bool canBitToggles(CanRegister reg, int bit, bool extendedFrame);
// The register after a click on one bit; unchanged when the bit may not toggle.
int canToggleBit(CanRegister reg, int value, int bit, bool extendedFrame);

// The module's RS-232 rates: list positions 0-3, rates 4800-38400, codes 48, 96, 19, 38.
const QList<int> &canModuleRates();
const QList<short> &canBaudCodes();
// Rate of a baud code (0 for an unknown code) and the code of a rate.
int canRateOfCode(short code);
std::optional<short> canCodeOfRate(int rate);
// A rate typed into the module's rate list: its code, or the refusal text.
struct CanRateEntry {
    std::optional<short> code;
    QString error;
};
CanRateEntry canModuleRateEntry(const QString &text);
inline const QString kCanNotValidBaudrate = QStringLiteral("Not a valid baudrate");

} // namespace qmx
