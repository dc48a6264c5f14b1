/*
 * Reads an Intel HEX upgrade file into checked records, scans them for what will be sent and for
 * version fields, and builds identity records with fresh checksums. parse splits the bytes into
 * lines and hands each ":" line to readRecord. On the first fault, or when there is no end-of-file
 * record, it keeps no records, only the fault. scanUpgradeFile then walks the records in order,
 * carrying the upper-segment flag from each type 02 record to the data records after it.
 * withChecksum recomputes the last two digits of records the program builds or patches.
 */
#include "upgradefile.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace qmx {

namespace {

// Gives the value of one hex digit in either case, and -1 for any other character, which
// readRecord reports as NotHex.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte at hex pair i of checked digits.
quint8 pairAt(QByteArrayView digits, qsizetype i)
{
    // Pair i is digits 2i and 2i+1, so pair 3 is digits 6 and 7, the record type. The result has
    // meaning only once every digit has been checked.
    return quint8(hexValue(digits[2 * i]) * 16 + hexValue(digits[2 * i + 1]));
}

QString shownChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Control and non-ASCII bytes show as uppercase hex in angle brackets, so a tab shows as <09>.
    // Printable ones show in quotes.
    if (u < 32 || u > 126)
        return QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("\"%1\"").arg(QLatin1Char(c));
}

QString hex2(int value)
{
    // Only the low byte is kept, so -61 shows as "C3". withChecksum relies on this for negative
    // sums.
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Checks one record line; the record, or the fault.
std::optional<UpgradeFileFault> readRecord(QByteArrayView line, int lineNo, HexRecord &out)
{
    using Kind = UpgradeFileFault::Kind;
    UpgradeFileFault fault;
    fault.line = lineNo;
    // The leading ':' is dropped, so digit i stands at 1-based column i + 2 of the line.
    const QByteArrayView digits = line.sliced(1);
    // Every digit is checked before the length, so a bad character is reported first, even on a
    // short line.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (hexValue(digits[i]) < 0) {
            fault.kind = Kind::NotHex;
            fault.column = int(i) + 2;
            fault.detail = shownChar(digits[i]);
            return fault;
        }
    }
    if (digits.size() % 2 != 0) {
        fault.kind = Kind::OddLength;
        fault.found = int(digits.size());
        return fault;
    }
    // Ten digits are five bytes: count, two address bytes, type and checksum, with no data.
    if (digits.size() < 10) {
        fault.kind = Kind::TooShort;
        fault.found = int(digits.size());
        return fault;
    }
    const qsizetype bytes = digits.size() / 2;
    const int count = pairAt(digits, 0);
    // A 12-digit line is 6 bytes and so 1 data byte, which matches a count of 01. A count of 02
    // reports expected 2, found 1.
    if (bytes - 5 != count) {
        fault.kind = Kind::CountMismatch;
        fault.expected = count;
        fault.found = int(bytes - 5);
        return fault;
    }
    int sum = 0;
    for (qsizetype i = 0; i < bytes - 1; ++i)
        sum += pairAt(digits, i);
    // The checksum is the two's complement of the low byte of the other bytes' sum. A sum of 0x1C3
    // needs 0x3D.
    const int need = (-sum) & 0xFF;
    const int given = pairAt(digits, bytes - 1);
    if (need != given) {
        fault.kind = Kind::Checksum;
        fault.found = given;
        fault.expected = need;
        return fault;
    }
    out.line = lineNo;
    // The whole line, from ':' to the checksum, is kept because upperSegment, addressDigits and
    // patchIdentity index into it.
    out.text = line.toByteArray();
    out.count = quint8(count);
    // The address is big-endian: the digits "FFE4" give 0xFFE4.
    out.address = quint16(pairAt(digits, 1) << 8 | pairAt(digits, 2));
    out.type = pairAt(digits, 3);
    out.data.resize(count);
    for (int i = 0; i < count; ++i)
        out.data[i] = char(pairAt(digits, 4 + i));
    return std::nullopt;
}

} // namespace

UpgradeFamily upgradeFamilyOf(short deviceKind)
{
    // Kinds 4 and 5 share Kvi. Every other kind gets None.
    switch (deviceKind) {
    case 1:
        return UpgradeFamily::UTavo;
    case 4:
    case 5:
        return UpgradeFamily::Kvi;
    default:
        return UpgradeFamily::None;
    }
}

QString UpgradeFileFault::text() const
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("the file does not exist");
    case Kind::Unreadable:
        return QStringLiteral("the file cannot be read: %1").arg(detail);
    case Kind::NotHex:
        return QStringLiteral("line %1: character %2 (%3) is not a hexadecimal digit").arg(line).arg(column).arg(detail);
    case Kind::OddLength:
        return QStringLiteral("line %1: the record has an odd number of digits (%2)").arg(line).arg(found);
    case Kind::TooShort:
        return QStringLiteral("line %1: the record is too short (%2 digits, at least 10 needed)").arg(line).arg(found);
    case Kind::CountMismatch:
        return QStringLiteral("line %1: the byte count is %2 but the line holds %3 data bytes")
            .arg(line)
            .arg(expected)
            .arg(found);
    case Kind::Checksum:
        return QStringLiteral("line %1: the checksum is %2, its bytes need %3").arg(line).arg(hex2(found), hex2(expected));
    case Kind::NoEndRecord:
        return QStringLiteral("the file ends after line %1 without an end-of-file record").arg(line);
    case Kind::Changed:
        return QStringLiteral("the file was changed after it was checked");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString UpgradeFileFault::message() const
{
    // The CR LF breaks and the two-space indents are part of the message box text.
    return QStringLiteral("\r\n  Upgrade File refused:\r\n  %1.\r\n  Please Select Another Upgrade File (Previous) or CANCEL").arg(text());
}

UpgradeFile UpgradeFile::parse(QByteArrayView bytes)
{
    UpgradeFile file;
    // Every line counts, record or not, so fault line numbers match the file. NoEndRecord gets the
    // number of lines read.
    int lineNo = 0;
    bool hasEnd = false;
    qsizetype pos = 0;
    // Lines end with CR, LF or CR LF, as a line-by-line read takes them.
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArrayView line = bytes.sliced(pos, end - pos);
        ++lineNo;
        pos = end;
        if (pos < bytes.size())
            pos += (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ? 2 : 1;
        // Empty lines and lines not starting with ':' are dropped without a fault.
        if (line.isEmpty() || line[0] != ':')
            continue;
        HexRecord record;
        if (auto fault = readRecord(line, lineNo, record)) {
            // One damaged record discards the records already kept, so callers see an empty list
            // with the fault set.
            file.m_records.clear();
            file.m_fault = std::move(fault);
            return file;
        }
        // The end-of-file record need not be last. Records after it are still kept.
        hasEnd = hasEnd || record.is(HexRecordType::EndOfFile);
        file.m_records.append(std::move(record));
    }
    if (!hasEnd) {
        file.m_records.clear();
        file.m_fault = UpgradeFileFault::of(UpgradeFileFault::Kind::NoEndRecord, lineNo);
    }
    return file;
}

bool isSentDataRecord(const HexRecord &record, bool upperSegment, UpgradeFamily family)
{
    // Kvi sends every data record. Other families send only records at 0x8000 or above, or those
    // after an upper-segment record. For example, 0x7770 in the lower segment is sent for Kvi but
    // not for UTavo.
    return upperSegment || record.address >= 0x8000 || family == UpgradeFamily::Kvi;
}

UpgradeScan scanUpgradeFile(const UpgradeFile &file, UpgradeFamily family)
{
    UpgradeScan scan;
    bool upper = false;
    for (const HexRecord &r : file.records()) {
        if (r.is(HexRecordType::ExtendedSegment)) {
            // The flag holds until the next type 02 record, so the order of records decides it.
            upper = r.upperSegment();
            continue;
        }
        if (!r.is(HexRecordType::Data))
            continue;
        scan.hasData = true;
        if (isSentDataRecord(r, upper, family)) {
            scan.totalBytes += r.count;
            ++scan.dataRecords;
        }
        // word(i) reads data bytes i and i+1 as a little-endian word. It is only called on 4-byte
        // records. The data 05 00 0A 00 gives versionText(5, 10), "5.010".
        const auto word = [&r](int i) { return qFromLittleEndian<quint16>(r.data.constData() + i); };
        if (family == UpgradeFamily::Kvi) {
            if (r.count == 4 && (r.address == 0x7770 || (r.address == 0xFF60 && upper))) {
                scan.fileVersionText = versionText(word(0), word(2));
                scan.fileVersion = scan.fileVersionText.toDouble();
            } else if (r.count == 6 && r.address == 0xFF70 && upper) {
                // The model letter is the first data byte.
                scan.modelLetter = r.data.at(0);
            }
        } else if (family == UpgradeFamily::UTavo && r.address == kIdentityRecordAddress && upper) {
            // The first four data bytes at most are the core and the next four at most the upgrade
            // version. A record of four bytes or fewer gives an empty upgrade version.
            scan.fileCore = singleVersion(QByteArrayView(r.data).first(qMin<qsizetype>(4, r.data.size())));
            scan.upgradeVersionText = singleVersion(r.data.size() > 4 ? QByteArrayView(r.data).sliced(4, qMin<qsizetype>(4, r.data.size() - 4))
                                                                      : QByteArrayView());
        }
    }
    return scan;
}

QString versionText(int major, int minor)
{
    // 1 and 5 give "1.005". A minor of 1000 or more is written in full.
    return QStringLiteral("%1.%2").arg(major).arg(minor, 3, 10, QLatin1Char('0'));
}

QString wordPairVersion(QByteArrayView fourBytes)
{
    if (fourBytes.size() < 4)
        return {};
    const auto code = [&](int i) { return int(static_cast<unsigned char>(fourBytes[i])); };
    for (int i = 0; i < 4; ++i) {
        if (code(i) == 255)
            return {};
    }
    // Each number is a little-endian word, so the bytes 01 00 05 00 give "1.005".
    return versionText(code(0) + 256 * code(1), code(2) + 256 * code(3));
}

QString singleVersion(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    unsigned char b[4] = {0, 0, 0, 0};
    std::memcpy(b, bytes.data(), size_t(qMin<qsizetype>(4, bytes.size())));
    if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255)
        return {};
    // The bytes are taken lowest first, so 00 00 80 3F gives 0x3F800000, which is 1.0, shown as
    // "1.000".
    const quint32 bits = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    // From the bits as they stand: zero and denormal encodings are not special.
    const int exponent = int((bits >> 23) & 0xFF) - 127;
    const double mantissa = 1.0 + double(bits & 0x7FFFFF) / double(1 << 23);
    const double value = std::ldexp(mantissa, exponent) * ((bits & 0x80000000u) ? -1.0 : 1.0);
    return QString::number(value, 'f', 3);
}

double roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, so 2.5 gives 2 and 3.5 gives 4 only while the
    // mode is round-to-nearest.
    return std::nearbyint(value); // the default rounding mode: halves to even
}

QByteArray withChecksum(QByteArray record)
{
    if (record.size() < 3)
        return record;
    int sum = 0;
    // end indexes the placeholder. The pairs summed run from digit 1, after ':', up to it.
    const qsizetype end = record.size() - 2;
    for (qsizetype i = 1; i + 1 < end; i += 2)
        sum += qMax(0, hexValue(record[i])) * 16 + qMax(0, hexValue(record[i + 1]));
    const QByteArray cc = hex2(-sum).toLatin1();
    record[end] = cc[0];
    record[end + 1] = cc[1];
    return record;
}

QByteArray identityBlock(const QString &serialNumber, const QString &configuration)
{
    const QString serial = serialNumber.left(15);
    // The serial number takes priority, and the configuration fills whatever is left of the 15
    // characters.
    const QString config = configuration.left(15 - serial.size());
    // Serial "AB123" and configuration "X1" give "AB123", eight spaces, then "X1".
    const QString text = serial + QString(15 - serial.size() - config.size(), QLatin1Char(' ')) + config;
    return text.toLatin1().toHex().toUpper() + "00";
}

QByteArray identityRecord(const QString &serialNumber, const QString &configuration)
{
    // The block's trailing "00" is the placeholder that withChecksum overwrites, so the record
    // carries the 15 data bytes its count 0F gives.
    return withChecksum(":0FFFEC00" + identityBlock(serialNumber, configuration));
}

QByteArray patchIdentity(const HexRecord &record, const QByteArray &block)
{
    QByteArray text = record.text;
    // Data bytes 8-23 (0xFFEC-0xFFFB), as far as the record holds them.
    for (int i = 8; i < 24 && i < record.count; ++i) {
        // Data byte i starts at character 9 + 2i, after ':' and the eight header digits, so byte 8
        // starts at 25.
        const qsizetype at = 9 + 2 * i;
        // Block digits 0-31 map to data bytes 8-23. The block's final pair, in place of byte 23,
        // is never written here.
        text[at] = block[2 * (i - 8)];
        text[at + 1] = block[2 * (i - 8) + 1];
    }
    // The checksum is recomputed over the patched bytes, replacing the record's old last two
    // characters.
    return withChecksum(text);
}

} // namespace qmx
