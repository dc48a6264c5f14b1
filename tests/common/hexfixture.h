#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <map>

namespace qmx::test {

// Builds Intel HEX upgrade files line by line and keeps the image they
// describe (address = segment × 16 + offset), so tests can compare what a
// controller received with what the file holds. Header-only: the upgrade
// benchmark uses it too.
class HexFileBuilder {
public:
    using Image = std::map<quint32, quint8>;

    // One record with its checksum, upper-case digits.
    static QByteArray record(quint8 type, quint16 address, const QByteArray &data)
    {
        QByteArray raw;
        raw += char(data.size());
        raw += char(address >> 8);
        raw += char(address & 0xFF);
        raw += char(type);
        raw += data;
        quint8 sum = 0;
        for (const char b : raw)
            sum = quint8(sum + quint8(b));
        raw += char(quint8(0x100 - sum));
        return ':' + raw.toHex().toUpper();
    }

    HexFileBuilder &segment(quint16 value)
    {
        m_segment = value;
        QByteArray v(2, 0);
        qToBigEndian(value, v.data());
        return line(record(2, 0, v));
    }
    HexFileBuilder &data(quint16 address, const QByteArray &bytes)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            m_image[quint32(m_segment) * 16 + address + quint32(i)] = quint8(bytes[i]);
        return line(record(0, address, bytes));
    }
    // Records of recordSize bytes from address on, length bytes in all, of a
    // pattern that depends on the address.
    HexFileBuilder &fill(quint16 address, int length, int recordSize = 16)
    {
        for (int done = 0; done < length; done += recordSize) {
            QByteArray bytes;
            for (int i = 0; i < qMin(recordSize, length - done); ++i) {
                const quint32 at = quint32(address) + quint32(done + i);
                bytes += char((at * 7 + (at >> 8) + m_segment) & 0xFF);
            }
            data(quint16(address + done), bytes);
        }
        return *this;
    }
    HexFileBuilder &end() { return line(":00000001FF"); }
    HexFileBuilder &line(const QByteArray &text)
    {
        m_lines.append(text);
        return *this;
    }

    QByteArray bytes() const { return m_lines.join("\r\n") + "\r\n"; }
    QList<QByteArray> lines() const { return m_lines; }
    const Image &image() const { return m_image; }

private:
    QList<QByteArray> m_lines;
    Image m_image;
    quint16 m_segment = 0;
};

inline QByteArray floatBytes(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    QByteArray out(4, 0);
    qToLittleEndian(bits, out.data());
    return out;
}

// A uTavo upgrade file: upperBytes of data in segment 0x1000 ending with the
// record at 0xFFE4 (core, upgrade version, the identity area, 28 bytes in
// all), then, with lowRecords, records in segment 0 below and above 0x8000.
inline HexFileBuilder uTavoFile(int upperBytes, float core, float version, bool lowRecords = false)
{
    HexFileBuilder b;
    if (lowRecords)
        b.segment(0).fill(0x1000, 64).fill(0x8000, 64);
    b.segment(0x1000).fill(quint16(0xFFE4 - (upperBytes - 28)), upperBytes - 28);
    b.data(0xFFE4, floatBytes(core) + floatBytes(version) + QByteArray(16, '\xFF') + QByteArray(4, '\x5A'));
    return b.segment(0).end();
}

// A KVI/MVI upgrade file: its version (major.minor words) at 0x7770 and, in
// the upper segment, the model letter at 0xFF70.
inline HexFileBuilder kviFile(int bytes, quint16 major, quint16 minor, char model = 'I')
{
    HexFileBuilder b;
    QByteArray version(4, 0);
    qToLittleEndian(major, version.data());
    qToLittleEndian(minor, version.data() + 2);
    b.segment(0).fill(0x0000, bytes).data(0x7770, version);
    b.segment(0x1000).data(0xFF70, QByteArray(1, model) + QByteArray(5, '\0'));
    return b.segment(0).end();
}

} // namespace qmx::test
