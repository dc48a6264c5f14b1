/*
 * Simulates a controller's boot loader receiving an upgrade. onBytes accepts only 19200,8,N and
 * splits CR-ended lines. onLine answers queries, erase and reset, and hands hex records to
 * onRecord, which checks them, applies scripted refusals and copies accepted data into m_image.
 * Record count, last record and refusal count persist between lines, so a resend after NAK is
 * recognised as a retry. Every line is noted in m_notes, and finish appends the image;
 * createBootLoader builds the device from command-line options.
 */
#include "bootloader.h"

#include <QCommandLineParser>
#include <QtEndian>

#include <cctype>
#include <cstring>

namespace devsim {

namespace {

constexpr char kAck = '\x06';
constexpr char kNak = '\x15';
constexpr char kEtx = '\x03';

// "3.5" -> 3 and 500, "1.005" -> 1 and 5: the digits after the point are thousandths.
bool versionWords(const QString &text, quint16 &major, quint16 &minor)
{
    // "3.5" gives major 3 and "5" padded to "500"; "1.005" keeps "005", giving 5; "3" gives minor
    // 0. More than two parts, or more than three digits after the point, fail, since padding never
    // truncates.
    const QStringList parts = text.split(QLatin1Char('.'));
    bool okMajor = false, okMinor = true;
    major = quint16(parts.value(0).toUInt(&okMajor));
    const QString thousandths = parts.value(1).leftJustified(3, QLatin1Char('0'));
    minor = quint16(thousandths.toUInt(&okMinor));
    return okMajor && okMinor && parts.size() <= 2 && thousandths.size() == 3;
}

QByteArray floatField(const QString &text)
{
    // Returns the float's IEEE bits in little-endian order: "2.0" gives 00 00 00 40.
    const float value = text.toFloat();
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    QByteArray out(4, 0);
    qToLittleEndian(bits, out.data());
    return out;
}

QByteArray shown(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Printable ASCII stays as is. Anything else becomes two lower-case hex digits in angle
        // brackets, so ETX shows as "<03>".
        out += u >= 32 && u < 127 ? QByteArray(1, c) : '<' + QByteArray::number(u, 16).rightJustified(2, '0') + '>';
    }
    return out;
}

// Needed because QByteArray::fromHex skips characters that are not hex instead of failing.
bool allHex(const QByteArray &digits)
{
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

BootLoaderDevice::BootLoaderDevice(Options options) : m_options(std::move(options))
{
    if (m_options.version.isEmpty())
        m_options.version = m_options.family == Family::UTavo ? QStringLiteral("2.0") : QStringLiteral("1.005");
}

QByteArray BootLoaderDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    if (line.baud != 19200 || line.dataBits != 8 || line.parity != 'N')
        return {};
    QByteArray out;
    for (const char c : bytes) {
        // ETX counts only when no line is pending; mid-line it is kept as an ordinary character.
        // Once silent, it is only noted with "-".
        if (c == kEtx && m_line.isEmpty()) {
            m_notes.append(QByteArray("LINE <03> ") + (m_silent ? "-" : "$"));
            if (!m_silent)
                out += '$';
        } else if (c == '\r') {
            out += onLine(std::exchange(m_line, {}));
        } else if (c != '\n') {
            m_line += c;
            // The sync sequence is recognised the moment it completes, without needing CR. It is
            // noted and discarded without any answer.
            if (m_line == "\x01SYNC\x01") {
                m_notes.append("SYNC");
                m_line.clear();
            }
        }
    }
    return out;
}

QByteArray BootLoaderDevice::field(char command) const
{
    const bool uTavo = m_options.family == Family::UTavo;
    quint16 major = 0, minor = 0;
    switch (command) {
    case 'v':
        if (uTavo)
            return floatField(m_options.version);
    {
        // In the KVI form, "1.005" gives the words 1 and 5, sent as bytes 01 00 05 00.
        versionWords(m_options.version, major, minor);
        QByteArray words(4, 0);
        qToLittleEndian(major, words.data());
        qToLittleEndian(minor, words.data() + 2);
        return words;
    }
    case 'c':
        if (uTavo)
            return floatField(m_options.core);
        // Boot "2.5" gives 2 and 500 = 0x1F4, so the answer is "000201F4".
        versionWords(m_options.boot, major, minor);
        return QByteArray::number(major, 16).rightJustified(4, '0').toUpper()
            + QByteArray::number(minor, 16).rightJustified(4, '0').toUpper();
    case 'p':
        return m_options.model;
    case 's':
        // With the default ten-character serial this gives "QMX0000001A1"; longer serials are not
        // cut.
        if (uTavo || m_options.boot.toDouble() < 3.0)
            return m_options.serial.leftJustified(10, ' ') + m_options.config;
        return m_options.serial;
    default:
        return {};
    }
}

QByteArray BootLoaderDevice::onLine(const QByteArray &line)
{
    // A record starts with one colon. "::" commands and the :WOMPsr greeting are not records and
    // are never counted.
    const bool record = line.startsWith(':') && !line.startsWith("::") && line != ":WOMPsr";
    const bool retry = m_lastRefused && line == m_lastRecord;
    // Silence starts at the first new record after silentAfter records have been counted, and it
    // never ends. With 3, records 1 to 3 are answered and so is a resend of a refused record 3,
    // but the 4th record is not.
    if (record && !retry && m_options.silentAfter > 0 && m_records >= m_options.silentAfter)
        m_silent = true;
    if (m_silent) {
        m_notes.append("LINE " + shown(line) + " -");
        return {};
    }
    QByteArray answer;
    if (line == ":WOMPsr" || line == "::r") {
        answer = QByteArray(1, kAck);
    } else if (line == "::e") {
        m_image.clear();
        answer = QByteArray(1, kAck);
    } else if (line.size() == 3 && line.startsWith("::") && QByteArray("vcps").contains(line[2])) {
        // For example, "::p" gives ":p KVI" followed by ACK.
        answer = ':' + line.mid(2) + ' ' + field(line[2]) + kAck;
    } else if (record) {
        answer = onRecord(line);
    } else {
        answer = QByteArray(1, kNak);
    }
    m_notes.append("LINE " + shown(line) + ' ' + (answer.endsWith(kAck) ? "ACK" : "NAK"));
    return answer;
}

QByteArray BootLoaderDevice::onRecord(const QByteArray &line)
{
    const bool retry = m_lastRefused && line == m_lastRecord;
    if (!retry) {
        ++m_records;
        m_refusals = 0;
        m_lastRecord = line;
    }
    const QByteArray digits = line.mid(1);
    const QByteArray bytes = QByteArray::fromHex(digits);
    int sum = 0;
    for (const char b : bytes)
        sum += static_cast<unsigned char>(b);
    // The layout is count, address high, address low, type, data, checksum. So the count plus 5
    // must equal the length, and all bytes must sum to 0 mod 256.
    const bool sound = allHex(digits) && digits.size() % 2 == 0 && bytes.size() >= 5
                       && static_cast<unsigned char>(bytes[0]) + 5 == bytes.size() && sum % 256 == 0;
    // A record is refused while its refusals so far are below this number. With nak=2, record 2 is
    // refused once and its identical resend is accepted. Record numbers start at 1, so the default
    // 0 refuses nothing.
    const int refuse = m_records == m_options.nakTwice ? 2 : m_records == m_options.nak ? 1 : 0;
    m_lastRefused = !sound || m_refusals < refuse;
    if (m_lastRefused) {
        ++m_refusals;
        return QByteArray(1, kNak);
    }
    const auto type = static_cast<unsigned char>(bytes[3]);
    const quint32 offset = quint32(static_cast<unsigned char>(bytes[1])) << 8 | static_cast<unsigned char>(bytes[2]);
    // Only data records (type 00) and extended segment records (type 02 with two data bytes)
    // change state; other types are acknowledged and ignored.
    if (type == 0x00) {
        for (qsizetype i = 4; i < bytes.size() - 1; ++i)
            m_image[m_segmentBase + offset + quint32(i - 4)] = static_cast<unsigned char>(bytes[i]);
    } else if (type == 0x02 && bytes.size() == 7) {
        // Example ":020000021000EC": the bytes sum to 0x02+0x02+0x10+0xEC = 0x100, and the base
        // becomes 0x1000 × 16 = 0x10000.
        m_segmentBase = (quint32(static_cast<unsigned char>(bytes[4])) << 8 | static_cast<unsigned char>(bytes[5])) * 16;
    }
    return QByteArray(1, kAck);
}

void BootLoaderDevice::finish()
{
    m_notes += imageNotes();
}

QList<QByteArray> BootLoaderDevice::imageNotes() const
{
    QList<QByteArray> notes;
    QByteArray run;
    quint32 start = 0;
    const auto flush = [&] {
        if (!run.isEmpty())
            notes.append("IMAGE " + QByteArray::number(start, 16).rightJustified(6, '0').toUpper() + ' '
                         + run.toHex().toUpper());
        run.clear();
    };
    for (const auto &[address, byte] : m_image) {
        // std::map iterates in address order, so a run breaks at a gap or after 16 bytes.
        if (run.isEmpty() || address != start + quint32(run.size()) || run.size() == 16) {
            flush();
            start = address;
        }
        run += char(byte);
    }
    flush();
    return notes;
}

QList<QCommandLineOption> bootLoaderOptions()
{
    return {
        {QStringLiteral("boot"), QStringLiteral("kvi-boot: boot loader version (default 2.5)."), QStringLiteral("version")},
        {QStringLiteral("version"), QStringLiteral("utavo-boot, kvi-boot: flash version (default 2.0 / 1.005)."),
         QStringLiteral("version")},
        {QStringLiteral("core"), QStringLiteral("utavo-boot: core version (default 1.0)."), QStringLiteral("version")},
        {QStringLiteral("model"), QStringLiteral("utavo-boot, kvi-boot: the answer to ::p (default KVI)."),
         QStringLiteral("text")},
        {QStringLiteral("serial"), QStringLiteral("utavo-boot, kvi-boot: serial number (default QMX0000001)."),
         QStringLiteral("text")},
        {QStringLiteral("config"), QStringLiteral("utavo-boot, kvi-boot: configuration (default A1)."),
         QStringLiteral("text")},
        {QStringLiteral("nak"), QStringLiteral("Boot loaders: refuse record <n> once."), QStringLiteral("n")},
        {QStringLiteral("nak-twice"), QStringLiteral("Boot loaders: refuse record <n> twice."), QStringLiteral("n")},
        {QStringLiteral("silent-after"), QStringLiteral("Boot loaders: answer nothing after <n> records."),
         QStringLiteral("n")},
    };
}

std::unique_ptr<Device> createBootLoader(const QString &name, const QCommandLineParser &parser, QString *error)
{
    BootLoaderDevice::Options o;
    if (name.compare(QLatin1String("utavo-boot"), Qt::CaseInsensitive) == 0)
        o.family = BootLoaderDevice::Family::UTavo;
    else if (name.compare(QLatin1String("kvi-boot"), Qt::CaseInsensitive) == 0)
        o.family = BootLoaderDevice::Family::Kvi;
    else
        return nullptr;
    const auto text = [&parser](const char *option, QString &into) {
        if (parser.isSet(QLatin1String(option)))
            into = parser.value(QLatin1String(option));
    };
    const auto bytes = [&parser](const char *option, QByteArray &into) {
        if (parser.isSet(QLatin1String(option)))
            into = parser.value(QLatin1String(option)).toLatin1();
    };
    bool ok = true;
    // Each option that is set must be a positive integer. Failures accumulate in ok and are
    // reported together below.
    const auto number = [&parser, &ok](const char *option, int &into) {
        if (parser.isSet(QLatin1String(option))) {
            bool good = false;
            into = parser.value(QLatin1String(option)).toInt(&good);
            ok = ok && good && into > 0;
        }
    };
    text("boot", o.boot);
    text("version", o.version);
    text("core", o.core);
    bytes("model", o.model);
    bytes("serial", o.serial);
    bytes("config", o.config);
    number("nak", o.nak);
    number("nak-twice", o.nakTwice);
    number("silent-after", o.silentAfter);
    quint16 major = 0, minor = 0;
    // The boot version is always checked. The flash version is checked only for KVI and only when
    // given, since uTavo sends it as a float.
    if (!ok || !versionWords(o.boot, major, minor)
        || (o.family == BootLoaderDevice::Family::Kvi && !o.version.isEmpty() && !versionWords(o.version, major, minor))) {
        *error = QStringLiteral("%1: --nak, --nak-twice and --silent-after take a record number, versions look like 3.5")
                     .arg(name);
        return nullptr;
    }
    return std::make_unique<BootLoaderDevice>(std::move(o));
}

} // namespace devsim
