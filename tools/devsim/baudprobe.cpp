/*
 * Simulates controllers strapped to one baud rate. BaudProbeDevice checks each chunk's line
 * settings. At the right setting it passes the bytes to the unit built once from its kind and
 * rate; otherwise it answers with silence or high-bit noise. Every kind but Korvex is a
 * QueryDevice. It gathers characters into a line, verifies and strips an optional trailing
 * checksum and a leading "*", and replies with fixed text when the line equals its one query.
 */
#include "baudprobe.h"

#include "korvex.h"

#include <utility>

namespace devsim {

namespace {

constexpr qsizetype kMaxLine = 250;

// A line ending in a character with the top bit set carries a checksum: all
// its codes together are a multiple of 128. False when that does not hold.
bool dropChecksum(QByteArray &line)
{
    // A last byte without the top bit means there is no checksum, so the line passes unchanged.
    // Example: "ab\xBD" sums 97+98+189 = 384 = 3×128, so it passes and becomes "ab".
    if (line.isEmpty() || static_cast<unsigned char>(line.back()) < 0x80)
        return true;
    int sum = 0;
    for (char c : line)
        sum += static_cast<unsigned char>(c);
    line.chop(1);
    return sum % 128 == 0;
}

// A unit that knows one query and answers it on the line it came on; Ctrl+C
// drops a partial line.
class QueryDevice : public Device {
public:
    QueryDevice(QByteArray query, QByteArray reply) : m_query(std::move(query)), m_reply(std::move(reply)) {}

    QByteArray onBytes(const QByteArray &bytes, const LineSettings &) override
    {
        QByteArray out;
        for (char c : bytes) {
            if (c == '\x03') {
                m_line.clear();
            } else if (c == '\r' || c == '\n') {
                // The checksum covers a leading "*" too.
                QByteArray command = std::exchange(m_line, {});
                // This is checked before the "*" is removed, because the sum includes it. A CR LF
                // pair yields an empty second line, which matches no query and gets no reply.
                const bool intact = dropChecksum(command);
                if (command.startsWith('*'))
                    command.remove(0, 1);
                // Trimming and lower-casing let "PR BD,EM,VR " match. A failed checksum gets no
                // reply at all.
                if (intact && command.trimmed().toLower() == m_query)
                    out += m_reply + "\r\n";
            } else if (m_line.size() < kMaxLine) {
                m_line += c;
            }
        }
        return out;
    }

private:
    QByteArray m_query;
    QByteArray m_reply;
    QByteArray m_line;
};

std::unique_ptr<Device> unitOfKind(BaudProbeDevice::Kind kind, int baud)
{
    // Only the first two digits of the rate are used: 19200 gives "19", 9600 gives "96" and 115200
    // gives "11".
    const QByteArray bd = QByteArray::number(baud).left(2);
    switch (kind) {
    case BaudProbeDevice::Kind::UTavo:
        return std::make_unique<QueryDevice>("pr bd,em,vr", bd + " 1 3.10");
    case BaudProbeDevice::Kind::Marovelt:
        return std::make_unique<QueryDevice>("pr bd,em,vr", bd + ",1,2.05");
    case BaudProbeDevice::Kind::Other:
        return std::make_unique<QueryDevice>("print baud 1,\" \",echo 1,\" \",bsy,\" \",ver",
                                             QByteArray::number(baud) + " 1 0 1.10");
    case BaudProbeDevice::Kind::Korvex:
        break;
    }
    return std::make_unique<KorvexDevice>();
}

} // namespace

BaudProbeDevice::BaudProbeDevice(int baud, Kind kind, Wrong wrong)
    : m_baud(baud), m_wrong(wrong), m_device(unitOfKind(kind, baud))
{
}

BaudProbeDevice::~BaudProbeDevice() = default;

std::optional<BaudProbeDevice::Kind> BaudProbeDevice::kindFromName(const QString &name)
{
    static const QList<std::pair<QString, Kind>> names{{QStringLiteral("korvex"), Kind::Korvex},
                                                       {QStringLiteral("utavo"), Kind::UTavo},
                                                       {QStringLiteral("mv"), Kind::Marovelt},
                                                       {QStringLiteral("other"), Kind::Other}};
    for (const auto &[n, kind] : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

std::optional<BaudProbeDevice::Wrong> BaudProbeDevice::wrongFromName(const QString &name)
{
    if (name.compare(QLatin1String("silent"), Qt::CaseInsensitive) == 0)
        return Wrong::Silent;
    if (name.compare(QLatin1String("garbage"), Qt::CaseInsensitive) == 0)
        return Wrong::Garbage;
    return std::nullopt;
}

QByteArray BaudProbeDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    // At any other setting the inner unit sees nothing, so its partial line stays as it was.
    if (line.baud == m_baud && line.dataBits == 8 && line.parity == 'N')
        return m_device->onBytes(bytes, line);
    if (m_wrong == Wrong::Silent)
        return {};
    // Mis-timed bits come out as high codes, about one for every two sent.
    QByteArray noise;
    // One noise byte is made for every two bytes sent, rounded up. "p" (0x70) gives 0x70^0x35 =
    // 0x45, then the top bit is set, giving 0xC5.
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        noise += char(0x80 | (static_cast<unsigned char>(bytes[i]) ^ 0x35));
    return noise;
}

} // namespace devsim
