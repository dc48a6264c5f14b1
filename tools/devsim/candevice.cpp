/*
 * Simulates a CAN dongle, monitor or module that is configured over a serial line at one rate.
 * onBytes gathers characters into lines, answers ENQ at once and hands each line to execute. Lines
 * starting with ":" go to dongleCommand for every kind; other lines reach moduleCommand only on a
 * module. Both parse NAME or NAME=value, change the shared m_config (controller registers, three
 * frames, serial-side settings) and answer ACK, NAK or a text or binary report. A rate change
 * either applies at once (BAUD) or waits in m_pendingBaud from LBAUD until RESETpgm.
 */
#include "candevice.h"

#include <QList>

#include <utility>

namespace devsim {

namespace {

constexpr char kEnq = '\x05';
constexpr char kAck = '\x06';
constexpr char kNak = '\x15';
constexpr qsizetype kMaxLine = 80;

const QByteArray ack(1, kAck);
const QByteArray nak(1, kNak);

// Maps the two-digit codes that LBAUD accepts and baudCode stores to the rates they select.
const QList<std::pair<int, int>> kBaudCodes{{48, 4800}, {96, 9600}, {19, 19200}, {38, 38400}};
// These are the only rates the dongle's BAUD command accepts.
const QList<int> kDongleRates{2400, 4800, 9600, 19200, 38400, 57600, 115200};

bool isHexDigit(char c)
{
    // Only upper case counts, so "0a" is refused as a register value.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Exactly `digits` upper-case hex digits.
std::optional<int> hexValue(const QByteArray &text, int digits)
{
    if (text.size() != digits)
        return std::nullopt;
    for (char c : text) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    return text.toInt(nullptr, 16);
}

std::optional<int> decimalValue(const QByteArray &text, int minDigits = 1)
{
    // Allowing at most nine digits keeps toInt within int range.
    if (text.size() < minDigits || text.size() > 9)
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toInt();
}

int rateOfCode(int code)
{
    for (const auto &[c, rate] : kBaudCodes) {
        if (c == code)
            return rate;
    }
    // 0 means no code, and callers treat it as false.
    return 0;
}

int codeOfRate(int rate)
{
    for (const auto &[c, r] : kBaudCodes) {
        if (r == rate)
            return c;
    }
    return 0;
}

// The byte the module's "RECALL" gives for a baud code.
char recallBaudByte(int code)
{
    // Example: 19 gives 1, 38 gives 3, 48 gives 4, and 96 or anything else gives 9.
    switch (code) {
    case 19:
        return 1;
    case 38:
        return 3;
    case 48:
        return 4;
    default:
        return 9;
    }
}

bool isPlainCommand(const QByteArray &name)
{
    static const QList<QByteArray> names{"PGMcfg", "GETcfg", "ENDcfg", "RESETpgm", "setDNet", "setCAN",
                                         "setCOpen", "INIT", "SAVE", "VER", "RECALL"};
    return names.contains(name);
}

QByteArray hex2(int v)
{
    // Gives two upper-case digits: 10 becomes "0A".
    return QByteArray::number(v, 16).toUpper().rightJustified(2, '0');
}

} // namespace

CanDevice::CanDevice(Kind kind, int baud, QString failCommand) : m_kind(kind), m_baud(baud), m_fail(std::move(failCommand))
{
    // A rate outside the code table leaves baudCode at its default.
    if (const int code = codeOfRate(baud))
        m_config.baudCode = code;
}

std::optional<CanDevice::Kind> CanDevice::kindFromName(const QString &name)
{
    static const QList<std::pair<QString, Kind>> names{{QStringLiteral("can-dongle"), Kind::Dongle},
                                                       {QStringLiteral("can-monitor"), Kind::Monitor},
                                                       {QStringLiteral("can-module"), Kind::Module}};
    for (const auto &[n, kind] : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QByteArray CanDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    if (line.baud != m_baud || line.dataBits != 8 || line.parity != 'N') {
        // Mis-timed bits: nothing it can read, and the partial line is spoilt.
        m_line.clear();
        return {};
    }
    QByteArray out;
    for (char c : bytes) {
        // ENQ is answered immediately, even mid-line, and is not stored.
        if (c == kEnq) {
            out += ack;
        } else if (c == '\r' || c == '\n') {
            // Empty lines, such as the LF after a CR, produce no answer.
            if (!m_line.isEmpty())
                out += execute(std::exchange(m_line, {}));
        } else if (m_line.size() < kMaxLine) {
            m_line += c;
        }
    }
    return out;
}

QByteArray CanDevice::execute(const QByteArray &line)
{
    if (line.startsWith(':'))
        return dongleCommand(line.mid(1));
    if (m_kind == Kind::Module)
        return moduleCommand(line);
    return nak;
}

int *CanDevice::controllerRegister(const QByteArray &name)
{
    Config &c = m_config;
    // These are pointers into m_config, so a match lets the caller write the register directly.
    const QList<std::pair<const char *, int *>> regs{{"BTR0", &c.btr0},   {"BTR1", &c.btr1},   {"GMS0", &c.gms0},
                                                     {"GMS1", &c.gms1},   {"UGML0", &c.ugml0}, {"UGML1", &c.ugml1},
                                                     {"LGML0", &c.lgml0}, {"LGML1", &c.lgml1}};
    for (const auto &[n, reg] : regs) {
        if (name == n)
            return reg;
    }
    return nullptr;
}

int *CanDevice::frameRegister(Frame &frame, const QByteArray &name)
{
    if (name == "UAR0")
        return &frame.uar0;
    if (name == "UAR1")
        return &frame.uar1;
    if (name == "LAR0")
        return &frame.lar0;
    if (name == "LAR1")
        return &frame.lar1;
    return nullptr;
}

void CanDevice::preset(const QByteArray &name)
{
    // Starting from a default Config means setCAN, and any bus register not named here, return to
    // defaults.
    Config fresh;
    if (name == "setDNet") {
        fresh.btr0 = 0x40; // 500 kbit/s
        fresh.profile = "DNET";
    } else if (name == "setCOpen") {
        fresh.btr0 = 0x41; // 250 kbit/s
        fresh.profile = "COPEN";
    } else if (name == "INIT") {
        fresh.btr0 = 0x53; // 50 kbit/s
        fresh.btr1 = 0x34;
        fresh.frames = {Frame{255, 254, 0, 0, 0}, Frame{255, 254, 0, 0, 8}, Frame{255, 254, 0, 0, 8}};
    }
    // The bus side only: the serial settings stay.
    fresh.mode = m_config.mode;
    fresh.deviceName = m_config.deviceName;
    fresh.prompt = m_config.prompt;
    fresh.baudCode = m_config.baudCode;
    fresh.charDelay = m_config.charDelay;
    m_config = fresh;
}

QByteArray CanDevice::dongleCommand(const QByteArray &line)
{
    QByteArray body = line;
    int frame = 0;
    bool controller = false;
    // C_ addresses controller registers and M1_ to M3_ one of the three frames; without a prefix,
    // frame stays 0.
    if (body.startsWith("C_")) {
        controller = true;
        body.remove(0, 2);
    } else if (body.size() > 3 && body[0] == 'M' && body[1] >= '1' && body[1] <= '3' && body[2] == '_') {
        frame = body[1] - '0';
        body.remove(0, 3);
    }
    const qsizetype eq = body.indexOf('=');
    const QByteArray name = eq < 0 ? body : body.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : body.mid(eq + 1);
    // Naming a command in m_fail makes it answer NAK, whatever its value.
    if (m_fail == QLatin1String(name))
        return nak;
    // Plain commands take no prefix and no value. RECALL is not plain here and falls through to
    // NAK.
    if (isPlainCommand(name) && name != "RECALL") {
        if (controller || frame || eq >= 0)
            return nak;
        if (name == "GETcfg")
            return getcfgReply();
        if (name == "VER")
            return m_kind == Kind::Module ? "CAN DONGLE SIDE V2.10\r\n" : "CAN DONGLE V2.10\r\n";
        // Applies a rate staged by LBAUD, once only: std::exchange clears the pending value, so a
        // second RESETpgm changes nothing.
        if (name == "RESETpgm" && std::exchange(m_pendingBaud, 0) > 0)
            m_baud = rateOfCode(m_config.baudCode);
        if (name.startsWith("set") || name == "INIT")
            preset(name);
        return ack;
    }
    if (int *reg = controllerRegister(name)) {
        const auto v = hexValue(value, 2);
        // Controller registers need the C_ prefix and exactly two hex digits, e.g. ":C_BTR0=4F".
        if (!controller || !v)
            return nak;
        *reg = *v;
        return ack;
    }
    if (frame) {
        // frame is 1 to 3 from the prefix check, so the index is 0 to 2.
        Frame &f = m_config.frames[size_t(frame - 1)];
        if (int *reg = frameRegister(f, name)) {
            const auto v = hexValue(value, 2);
            if (!v)
                return nak;
            *reg = *v;
            return ack;
        }
        if (name == "XTD" && (value == "0" || value == "1")) {
            // Bit 4 marks an extended (29-bit) identifier, as the SIZE line of GETcfg shows.
            f.flags = value == "1" ? (f.flags | 4) : (f.flags & ~4);
            return ack;
        }
        if (name == "MCFG") {
            const auto v = hexValue(value, 2);
            if (!v)
                return nak;
            // Only bit 8, the transmit direction, is taken from the value; the other bits stay.
            f.flags = (f.flags & ~8) | (*v & 8);
            return ack;
        }
        return nak;
    }
    if (name == "BAUD" && !controller) {
        const auto rate = decimalValue(value);
        if (!rate || !kDongleRates.contains(*rate))
            return nak;
        // Acknowledged at the old rate; from the next byte on it listens at the new one.
        m_baud = *rate;
        // Cancels any LBAUD still waiting for RESETpgm. baudCode follows only rates in the code
        // table, so 57600 leaves it unchanged.
        m_pendingBaud = 0;
        if (const int code = codeOfRate(*rate))
            m_config.baudCode = code;
        return ack;
    }
    return nak;
}

QByteArray CanDevice::moduleCommand(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    const QByteArray name = eq < 0 ? line : line.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : line.mid(eq + 1);
    if (m_fail == QLatin1String(name))
        return nak;
    if (isPlainCommand(name)) {
        if (eq >= 0)
            return nak;
        if (name == "RECALL")
            return recallReply();
        if (name == "VER")
            return "MicroTAVO CAN MODULE V1.05\r\n";
        if (name == "GETcfg")
            return getcfgReply();
        if (name == "RESETpgm" && std::exchange(m_pendingBaud, 0) > 0)
            m_baud = rateOfCode(m_config.baudCode);
        if (name.startsWith("set") || name == "INIT")
            preset(name);
        return ack;
    }
    // BTR0 and BTR1 take two hex digits here, unlike the other registers. They are checked first,
    // so the three-digit rule below never applies to them.
    if (name == "BTR0" || name == "BTR1") {
        const auto v = hexValue(value, 2);
        if (!v)
            return nak;
        *controllerRegister(name) = *v;
        return ack;
    }
    // Registers carry their frame in the third hex digit: 0 for the controller.
    const auto v3 = hexValue(value, 3);
    if (int *reg = controllerRegister(name)) {
        // The frame digit must be 0: "GMS0=0FF" sets 0xFF, while "GMS0=1FF" is refused.
        if (!v3 || (*v3 >> 8) != 0)
            return nak;
        *reg = *v3 & 0xFF;
        return ack;
    }
    // Example: "UAR0=2AB" writes 0xAB to frame 2. A frame number outside 1 to 3, or a name that is
    // not a frame register, falls through to the checks below.
    const int frameNo = v3 ? *v3 >> 8 : 0;
    if (frameNo >= 1 && frameNo <= 3) {
        Frame &f = m_config.frames[size_t(frameNo - 1)];
        if (int *reg = frameRegister(f, name)) {
            *reg = *v3 & 0xFF;
            return ack;
        }
        if (name == "MCFG") {
            f.flags = (f.flags & ~8) | (*v3 & 8);
            return ack;
        }
    }
    if (name == "FRM") {
        const auto v = decimalValue(value, 2);
        // The hundreds digit picks the frame. In the rest, tens 0 means transmit (bit 8) and units
        // 1 means extended (bit 4). "FRM=211" makes frame 2 receive with 29-bit identifiers;
        // "FRM=11" is refused as frame 0.
        const int no = v ? *v / 100 : 0;
        const int rest = v ? *v % 100 : -1;
        if (no < 1 || no > 3 || (rest != 0 && rest != 1 && rest != 10 && rest != 11))
            return nak;
        Frame &f = m_config.frames[size_t(no - 1)];
        f.flags = (f.flags & ~12) | (rest < 10 ? 8 : 0) | (rest % 10 == 1 ? 4 : 0);
        return ack;
    }
    if (name == "LMODE") {
        const auto v = decimalValue(value);
        if (!v || *v > 1)
            return nak;
        m_config.mode = *v;
        return ack;
    }
    if (name == "LADDR" || name == "LPRMPT") {
        if (value.size() != 1)
            return nak;
        (name == "LADDR" ? m_config.deviceName : m_config.prompt) = value[0];
        return ack;
    }
    if (name == "LBAUD") {
        const auto v = decimalValue(value, 2);
        // Needs exactly two digits naming a known code, e.g. "LBAUD=38". The code is stored now,
        // but m_baud changes only at the next RESETpgm.
        if (!v || value.size() != 2 || !rateOfCode(*v))
            return nak;
        m_config.baudCode = *v;
        m_pendingBaud = rateOfCode(*v);
        return ack;
    }
    if (name == "CDEL") {
        const auto v = decimalValue(value);
        if (!v || *v > 255)
            return nak;
        m_config.charDelay = *v;
        return ack;
    }
    return nak;
}

QByteArray CanDevice::getcfgReply() const
{
    const Config &c = m_config;
    const char *title = m_kind == Kind::Dongle ? "CAN DONGLE" : m_kind == Kind::Monitor ? "CAN MONITOR" : "CAN MODULE";
    // BAUD reports the rate the device listens at now, not a pending LBAUD.
    QList<QByteArray> lines{title + QByteArray(" = V2.10"),
                            "PROFILE = " + c.profile,
                            "CONFIG = 1",
                            "CLOCK = 20",
                            "BAUD = " + QByteArray::number(m_baud),
                            "FORMAT = N81",
                            "SAVED = 0"};
    const std::pair<const char *, int> regs[] = {{"BTR0", c.btr0},   {"BTR1", c.btr1},   {"GMS0", c.gms0},
                                                 {"GMS1", c.gms1},   {"UGML0", c.ugml0}, {"UGML1", c.ugml1},
                                                 {"LGML0", c.lgml0}, {"LGML1", c.lgml1}};
    for (const auto &[name, v] : regs)
        lines.append(name + QByteArray(" = ") + hex2(v));
    // Only frames 1 and 2 are reported, and only frame 2 lists its MCFG flags.
    for (int no = 1; no <= 2; ++no) {
        const Frame &f = c.frames[size_t(no - 1)];
        const QByteArray m = 'M' + QByteArray::number(no);
        lines.append(m + " = " + QByteArray::number(no));
        lines.append(m + "_DIR = " + ((f.flags & 8) ? "TX" : "RX"));
        lines.append(m + "_VALID = 1");
        lines.append(m + "_SIZE = " + ((f.flags & 4) ? "29" : "11"));
        if (no == 2)
            lines.append(m + "_MCFG = " + hex2(f.flags));
        lines.append(m + "_UAR0 = " + hex2(f.uar0));
        lines.append(m + "_UAR1 = " + hex2(f.uar1));
        lines.append(m + "_LAR0 = " + hex2(f.lar0));
        lines.append(m + "_LAR1 = " + hex2(f.lar1));
    }
    lines += {"RXCOUNT = 0", "TXCOUNT = 0", "END = OK"};
    return lines.join("\r\n") + "\r\n";
}

QByteArray CanDevice::recallReply() const
{
    const Config &c = m_config;
    QByteArray block;
    // This is a binary block. The eight controller registers come first, one byte each. Then, for
    // each frame, come its number, 0 for transmit or 1 for receive, 1 if extended, and its four
    // address bytes.
    for (int v : {c.btr0, c.btr1, c.gms0, c.gms1, c.ugml0, c.ugml1, c.lgml0, c.lgml1})
        block += char(v);
    for (int no = 1; no <= 3; ++no) {
        const Frame &f = c.frames[size_t(no - 1)];
        block += char(no);
        block += char((f.flags & 8) ? 0 : 1);
        block += char((f.flags & 4) ? 1 : 0);
        for (int v : {f.uar0, f.uar1, f.lar0, f.lar1})
            block += char(v);
    }
    // The serial settings follow: mode, device name, prompt, the recalled baud byte and the
    // character delay.
    block += char(c.mode);
    block += c.deviceName;
    block += c.prompt;
    block += recallBaudByte(c.baudCode);
    block += char(c.charDelay);
    return block + "\r\n";
}

} // namespace devsim
