#pragma once

#include "kinds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace qmx {

// Data types of a transfer (iXfer_Types): what the dialog's check boxes tick.
enum TransferType : int {
    TransferVariables = 1,   // uTavo, Korvex, Ferdane, MV: variables; 740J: micro-position table; HMI: registers
    TransferFlags = 2,       // uTavo: flags; 740J: variables; HMI: parameters
    TransferPrograms = 4,
};

// Section header lines of the upload text, as bytes.
inline constexpr char kVariablesHeader[] = "'[VARIABLES]";
inline constexpr char kFlagsHeader[] = "'[FLAGS]";
inline constexpr char kProgramsHeader[] = "'[PROGRAMS]";
inline constexpr char kEndLine[] = "'[END]";

// strLine_End of a transfer: LF when a device name frames the lines, else CR.
char transferLineEnd(const QString &deviceName);
// strDev_Name, the text and strLine_End, as the port sends them.
QByteArray frameTransferLine(const QString &deviceName, QByteArrayView text);

// The lines of a download source: split at LF, a CR before the LF dropped;
// a last line without LF counts. Any bytes are accepted.
QList<QByteArray> splitTransferLines(QByteArrayView bytes);

// The data type whose header line this is (1, 2, 4), 0 for "'[END]" and -1
// for any other line.
int sectionOfLine(QByteArrayView line);
// The line is one of the four section markers.
inline bool isSectionMarker(QByteArrayView line) { return sectionOfLine(line) >= 0; }
// The text after "pgm" (any case) in the line, trimmed; empty when none.
QByteArray programNameOf(QByteArrayView line);

// How a reply to an upload command is handled.
enum class UploadReply {
    Lines,          // written by the line writer
    IndexerRegister,  // 740J: one register read, written as its code and value
    IndexerAll,     // 740J: "[1984 35", every register of the table at once
    IndexerEnd,     // 740J: "[2019", ends the variables section
    HmiBlock,       // HMI: 33 bytes, 32 data and the check character
};

struct UploadStep {
    QByteArray command;     // without device name and line end
    int type = 0;           // 1, 2 or 4
    UploadReply reply = UploadReply::Lines;
    QByteArray header;      // written when the reply begins; empty: none
    QByteArray code;        // 740J register code
    int bytes = 0;          // 740J register width
    int block = 0;          // HMI block, 1..192
};

// The commands of an upload, in the order they are sent, for the ticked
// types; address is strXfer_Addr (uTavo: the name after "list ").
QList<UploadStep> uploadPlan(DeviceKind device, int types, const QByteArray &address);

// The line writer for one device kind: takes each reply line (with its line
// end) of the current section and gives the lines to write, without line
// ends. Keeps the programs section's header state between lines.
class UploadLineWriter {
public:
    explicit UploadLineWriter(DeviceKind device = DeviceKind::UTavo) : m_device(device) {}
    // A new section begins (the header has been written).
    void startSection(int type);
    int section() const { return m_section; }
    QList<QByteArray> take(QByteArrayView line);
    // A label line kept back while the upload ended, written as it is.
    QList<QByteArray> flush();

private:
    QByteArray clean(QByteArrayView line) const;
    QList<QByteArray> variable(QByteArray line) const;
    QList<QByteArray> program(QByteArray line);

    DeviceKind m_device;
    int m_section = 0;
    int m_listing = 0;          // listing lines seen in the programs section
    bool m_headerDue = false;
    QByteArray m_label;         // the label line kept back for after the header
};

// Lines written at the end of an upload before "'[END]": the program entry's
// end for uTavo ("PGM") and Korvex, Ferdane ("PG") after a programs section.
QByteArray programTrailer(DeviceKind device);

// 740J: the value of a register read from a reply line of decimal byte
// values; the register's line is code, " = " and the value. Empty when the
// reply holds too few bytes.
QByteArray indexerRegisterLine(QByteArrayView code, int bytes, QByteArrayView reply);
// 740J: the lines of all the table's registers from the reply to "[1984 35".
QList<QByteArray> indexerAllRegisterLines(QByteArrayView reply);

// HMI: a 33-character block whose character codes sum to 0 modulo 256.
constexpr int kHmiBlockSize = 33;
bool hmiBlockValid(QByteArrayView block);
// The block with its check character appended (the device's side).
QByteArray hmiBlockWithCheck(QByteArrayView data32);
// HMI: the address of a block in the command (block - 1) x 32.
inline int hmiBlockAddress(int block) { return (block - 1) * 32; }
// HMI registers or parameters: one line per 16-bit little-endian value,
// "R" or "P", its number from the range's start, " = ", the value.
QList<QByteArray> hmiValueLines(int block, QByteArrayView data32);
// HMI program image: the address (four digits), a blank, the 32 bytes as
// "<HH>"; one line per block 0..127 that arrived.
QByteArray hmiImageLine(int block0, QByteArrayView data32);
constexpr int kHmiImageBlocks = 128;

} // namespace qmx
