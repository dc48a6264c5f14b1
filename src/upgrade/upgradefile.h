#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace qmx {

// The controller families the upgrader knows, from the terminal's device kind.
enum class UpgradeFamily {
    None,  // no upgrade for this kind
    UTavo, // kind 1
    Kvi,   // kinds 4 (Korvex) and 5 (Ferdane): "KVI/MVI"
};
UpgradeFamily upgradeFamilyOf(short deviceKind);

enum class HexRecordType : quint8 { Data = 0x00, EndOfFile = 0x01, ExtendedSegment = 0x02 };

// One record line of an upgrade file, already checked.
struct HexRecord {
    int line = 0;    // 1-based line number in the file
    QByteArray text; // the line as sent, ":" to checksum
    quint8 count = 0;
    quint16 address = 0;
    quint8 type = 0;
    QByteArray data;

    bool is(HexRecordType t) const { return type == quint8(t); }
    // Type 02: the upper-segment flag that follows it (first segment digit not "0").
    bool upperSegment() const { return text.size() > 9 && text.at(9) != '0'; }
    // The four address digits as they stand in the file.
    QByteArray addressDigits() const { return text.mid(3, 4); }
};

// Why a file is refused before anything is sent.
struct UpgradeFileFault {
    enum class Kind {
        Missing,       // no file under the path
        Unreadable,    // could not be read
        NotHex,        // a record character that is not a hexadecimal digit
        OddLength,     // the digits do not pair into bytes
        TooShort,      // fewer digits than count, address, type and checksum
        CountMismatch, // the byte count disagrees with the line's length
        Checksum,      // the record's checksum does not match its bytes
        NoEndRecord,   // no end-of-file record
        Changed,       // the file is no longer the one checked
    };
    Kind kind = Kind::Unreadable;
    int line = 0;     // 1-based; for NoEndRecord the number of lines read
    int column = 0;   // NotHex: 1-based character position in the line
    int found = 0;    // CountMismatch: data bytes the line holds; Checksum: the record's checksum
    int expected = 0; // CountMismatch: the byte count; Checksum: what the bytes need
    QString detail;   // Unreadable: the system's reason; NotHex: the character

    static UpgradeFileFault of(Kind kind, int line = 0)
    {
        UpgradeFileFault fault;
        fault.kind = kind;
        fault.line = line;
        return fault;
    }
    // What is wrong, naming the line: "line 12: the checksum is 3C, its bytes need 3D".
    QString text() const;
    // The whole message for the message box.
    QString message() const;
};

// An upgrade file as read and checked: every record line is well formed with
// a matching checksum, and there is an end-of-file record. Lines that are not
// records are dropped.
class UpgradeFile {
public:
    // Reads the bytes; the file is empty and fault() set when any record is damaged.
    static UpgradeFile parse(QByteArrayView bytes);

    bool isValid() const { return !m_fault.has_value(); }
    const std::optional<UpgradeFileFault> &fault() const { return m_fault; }
    const QList<HexRecord> &records() const { return m_records; }

private:
    QList<HexRecord> m_records;
    std::optional<UpgradeFileFault> m_fault;
};

// What the first pass over a file found (bScan_Upgrade_File).
struct UpgradeScan {
    bool hasData = false;    // at least one data record
    qint32 totalBytes = 0;   // data bytes of the records that will be sent
    int dataRecords = 0;     // how many such records
    // KVI/MVI: at 0x7770, or 0xFF60 in the upper segment; model letter at 0xFF70.
    QString fileVersionText; // "Upgrade Version:"
    double fileVersion = 0;
    char modelLetter = 0;
    // uTavo: the record at 0xFFE4 in the upper segment.
    QString fileCore;
    QString upgradeVersionText; // "Upgrade Version:"

    QString versionText(UpgradeFamily family) const
    {
        return family == UpgradeFamily::UTavo ? upgradeVersionText : fileVersionText;
    }
};
UpgradeScan scanUpgradeFile(const UpgradeFile &file, UpgradeFamily family);

// Whether a data record goes to the controller (and counts in the total).
bool isSentDataRecord(const HexRecord &record, bool upperSegment, UpgradeFamily family);

// --- Version forms ---
// major "." minor, the minor left-padded with "0" to 3 digits: 1.005.
QString versionText(int major, int minor);
// Word pair of 4 raw bytes (KVI/MVI flash version); empty when any byte is 255.
QString wordPairVersion(QByteArrayView fourBytes);
// Single precision of up to 4 raw bytes, lowest first, "0.000" form; empty for
// no bytes or four bytes of 255 (erased memory). Fewer are padded with NULs.
QString singleVersion(QByteArrayView bytes);
// Nearest whole number, halves to even.
double roundHalfEven(double value);

// --- Records the program builds ---
// The record with its last two characters (a placeholder) replaced by the
// checksum of the hex pairs before them.
QByteArray withChecksum(QByteArray record);
// 15 characters (serial number, spaces, configuration ending at 15) as 30 hex
// digits and "00": 32 digits. Too long a pair keeps the serial number whole
// (up to 15) and cuts the configuration.
QByteArray identityBlock(const QString &serialNumber, const QString &configuration);
// The record that writes the identity block at 0xFFEC: ":0FFFEC00" + block, checksummed.
QByteArray identityRecord(const QString &serialNumber, const QString &configuration);
// The 0xFFE4 record with the block over its bytes at 0xFFEC-0xFFFB, checksummed.
QByteArray patchIdentity(const HexRecord &record, const QByteArray &block);

inline constexpr quint16 kIdentityRecordAddress = 0xFFE4;

} // namespace qmx
