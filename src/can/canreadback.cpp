/*
 * Turns the two read-back replies into a CanModeRec. canParseRecall reads fixed byte positions
 * from the tail of the module's collected RECALL reply, and canParseGetcfg reads "NAME = VALUE"
 * lines by their line number from the dongle's GETcfg reply. Both parsers work on a copy of the
 * record and assign it back only when parsing succeeds, so a failed read-back leaves the caller's
 * record unchanged. GetcfgReader keeps the first unreadable line as the error while later fields
 * go on parsing.
 */
#include "canreadback.h"

#include "cancommands.h"

#include <array>
#include <optional>

namespace qmx {

namespace {

CanReadBack failed(QString why)
{
    // A failed read-back always reports a character delay of 0.
    return CanReadBack{false, std::move(why), 0};
}

// Frame f's direction and size codes of the module's block.
short moduleFrameFlags(short flags, int direction, int size)
{
    // A direction of 0 sets the transmit flag and any other value clears it; a size of 1 sets the
    // extended flag and any other value clears it. All other bits of flags are kept.
    flags = direction == 0 ? short(flags | kCanFrameTransmit) : short(flags & ~kCanFrameTransmit);
    return size == 1 ? short(flags | kCanFrameExtended) : short(flags & ~kCanFrameExtended);
}

short moduleBaudCode(int code, short current)
{
    switch (code) {
    case 1:
        return 19;
    case 3:
        return 38;
    case 4:
        return 48;
    case 9:
        return 96;
    default:
        // A code not listed leaves the record's baud code unchanged.
        return current;
    }
}

// BTR0, BTR1 and the global masks, in the order both replies give them.
std::array<short *, 8> controllerRegisters(CanModeRec &r)
{
    return {&r.BTR0, &r.BTR1, &r.GMS0, &r.GMS1, &r.UGML0, &r.UGML1, &r.LGML0, &r.LGML1};
}

// The value of a "NAME = VALUE" reply line: it starts two characters after
// the first "=".
std::optional<QByteArray> lineValue(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    // Skipping eq + 2 drops "= "; for example, "MASK = 1C\r\n" gives "1C". An "=" at the end of
    // the line gives an empty value.
    QByteArray value = line.mid(eq + 2);
    while (value.endsWith('\n') || value.endsWith('\r'))
        value.chop(1);
    return value;
}

class GetcfgReader {
public:
    explicit GetcfgReader(const QList<QByteArray> &lines) : m_lines(lines) {}

    // Line n (1-based) read as a number of the given base.
    std::optional<int> number(int n, int base, int max)
    {
        // A missing line reads as empty, so it fails like an unreadable one.
        const auto value = lineValue(m_lines.value(n - 1));
        bool ok = false;
        const int v = value ? value->trimmed().toInt(&ok, base) : 0;
        // Values outside 0..max count as unreadable too, and only the first failure is recorded.
        if (!ok || v < 0 || v > max) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("configuration line %1 is unreadable: \"%2\"")
                              .arg(n)
                              .arg(QString::fromLatin1(m_lines.value(n - 1).trimmed()));
            return std::nullopt;
        }
        return v;
    }
    void reg(int n, short &field)
    {
        // On failure the field keeps its previous value.
        if (const auto v = number(n, 16, 255))
            field = short(*v);
    }
    QString error() const { return m_error; }

private:
    // The reader holds a reference, so it must not outlive the list.
    const QList<QByteArray> &m_lines;
    QString m_error;
};

} // namespace

CanReadBack canParseRecall(const QByteArray &collected, CanModeRec &rec)
{
    // Replies shorter than kCanRecallMinimum are rejected. The block is the last 36 bytes; code()
    // is 1-based and reads bytes unsigned, giving values 0 to 255.
    if (collected.size() < kCanRecallMinimum)
        return failed(QStringLiteral("the module's configuration reply is too short (%1 characters)")
                          .arg(collected.size()));
    const QByteArray block = collected.right(kCanRecallBlock);
    const auto code = [&block](int position) { return int(static_cast<unsigned char>(block.at(position - 1))); };
    CanModeRec r = rec;
    int position = 1;
    for (short *reg : controllerRegisters(r))
        *reg = short(code(position++));
    // The three 7-byte frame descriptors start at bytes 9, 16 and 23. Their first byte picks the
    // slot, so they may come in any order; for example, byte 16 = 2 fills slot 1 from bytes 17 to
    // 22. A frame number outside 1 to 3 fails the whole parse.
    for (const int at : {9, 16, 23}) {
        const int frame = code(at);
        if (frame < 1 || frame > 3)
            return failed(QStringLiteral("the module's configuration names message frame %1").arg(frame));
        const size_t slot = size_t(frame - 1);
        r.FLAGS[slot] = moduleFrameFlags(r.FLAGS[slot], code(at + 1), code(at + 2));
        r.UAR0[slot] = short(code(at + 3));
        r.UAR1[slot] = short(code(at + 4));
        r.LAR0[slot] = short(code(at + 5));
        r.LAR1[slot] = short(code(at + 6));
    }
    r.TAVOMode = short(code(30));
    // Single bytes become characters by their code point.
    r.TAVODn = QChar(char16_t(code(31)));
    r.TAVOPrompt = QChar(char16_t(code(32)));
    r.TAVOBaud = moduleBaudCode(code(33), r.TAVOBaud);
    rec = r;
    // Byte 34 is the character delay; bytes 35 and 36 are not read.
    return CanReadBack{true, {}, short(code(34))};
}

CanReadBack canParseGetcfg(const QList<QByteArray> &lines, int received, CanModeRec &rec)
{
    if (received < kCanGetcfgMinimum)
        return failed(QStringLiteral("only %1 of %2 configuration lines arrived").arg(received).arg(kCanGetcfgLines));
    CanModeRec r = rec;
    GetcfgReader in(lines);
    if (const auto rate = in.number(5, 10, 1000000)) {
        if (const auto code = canCodeOfRate(*rate))
            r.TAVOBaud = *code;
    }
    int line = 8;
    for (short *reg : controllerRegisters(r))
        in.reg(line++, *reg);
    // Frame 1 reports only its size; any size but 29 bits clears its configuration.
    const auto size = lineValue(lines.value(18));
    r.FLAGS[0] = size && size->trimmed() == "29" ? short(r.FLAGS[0] | kCanFrameExtended) : short(0);
    in.reg(20, r.UAR0[0]);
    in.reg(21, r.UAR1[0]);
    in.reg(22, r.LAR0[0]);
    in.reg(23, r.LAR1[0]);
    if (const auto word = in.number(28, 16, 0x7FFF))
        r.FLAGS[1] = short(*word);
    in.reg(29, r.UAR0[1]);
    in.reg(30, r.UAR1[1]);
    in.reg(31, r.LAR0[1]);
    in.reg(32, r.LAR1[1]);
    // Any recorded error discards the whole copy.
    if (!in.error().isEmpty())
        return failed(in.error());
    rec = r;
    return CanReadBack{true, {}, 0};
}

} // namespace qmx
