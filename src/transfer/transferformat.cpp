/*
 * Builds and reads the text of device program transfers: how a sent line is framed, how a download
 * source splits into lines, which section a marker line opens, and which commands an upload sends
 * per device kind. uploadPlan gives those commands in send order, each with its section type, the
 * header to write and its reply kind. That reply kind matches one group of helpers here:
 * UploadLineWriter for plain lines, the kIndexerRegisters helpers for 740J register reads, the HMI
 * block helpers for 33-byte blocks. UploadLineWriter keeps state per section, so startSection
 * comes before a section's lines reach take, and flush returns a label line still held back when
 * the upload ends.
 */
#include "transferformat.h"

#include "cp1252.h"

#include <array>

namespace qmx {

namespace {

struct IndexerRegister {
    const char *command;
    const char *code;
    int address;
    int bytes;
};

// The 740J variables: one read each, in the order they are asked for.
constexpr std::array<IndexerRegister, 17> kIndexerRegisters{{
    {"[1985", "H", 1985, 1},    {"[1986", "r", 1986, 1},    {"[1987", "D", 1987, 1},
    {"[1988 1", "B", 1988, 2},  {"[1990 1", "K", 1990, 2},  {"[1992 3", "T", 1992, 4},
    {"[1996 1", "Y", 1996, 2},  {"[1998", "E", 1998, 1},    {"[1999 1", "e", 1999, 2},
    {"[2001", "s", 2001, 1},    {"[2002", "d", 2002, 1},    {"[2004", "t", 2004, 1},
    {"[2006 1", "I", 2006, 2},  {"[2011 1", "V", 2011, 2},  {"[2016 1", "v", 2016, 2},
    {"[2018", "h", 2018, 1},    {"[2019", "na", 2019, 0},
}};
// The first address of the "[1984 35" reply, so register address minus this is its byte's index in
// that reply.
constexpr int kIndexerAllFirst = 1984;

// Words that parse as integers are kept, masked to their low byte, and anything else is skipped:
// "12 300 x" gives 12, 44.
QList<int> byteValues(QByteArrayView reply)
{
    QList<int> values;
    for (const QByteArray &word : reply.toByteArray().simplified().split(' ')) {
        bool ok = false;
        const int v = word.toInt(&ok);
        if (ok)
            values.append(v & 0xFF);
    }
    return values;
}

// The value of a register from its bytes (little-endian); false when too few.
bool registerValue(QByteArrayView code, int bytes, const QList<int> &b, qint64 *value)
{
    // "T" is four bytes wide, but only three are read. Bytes 0, 0, 128 give 128 x 65536 - 8388608
    // = 0.
    if (code == "T") {
        if (b.size() < 3)
            return false;
        *value = qint64(b[0]) + 256 * qint64(b[1]) + 65536 * qint64(b[2]) - 8388608;
        return true;
    }
    if (bytes == 1) {
        if (b.isEmpty())
            return false;
        *value = b[0];
        return true;
    }
    if (b.size() < 2)
        return false;
    const qint64 r = b[0] + 256 * b[1];
    // Example: r = 64335 counts 1200 down, so the value is 14745600 / (1200 x 12) = 1024.
    if (code == "I" || code == "V" || code == "v") {
        // A rate: the register counts down from 65535 at 14.7456 MHz / 12.
        // 65535 itself (a stopped rate) would divide by zero and reads 0.
        *value = r >= 65535 ? 0 : 14745600 / ((65535 - r) * 12);
        return true;
    }
    *value = r;
    return true;
}

QByteArray registerLine(QByteArrayView code, qint64 value)
{
    return code.toByteArray() + " = " + QByteArray::number(value);
}

bool holdsLabel(QByteArrayView line, QByteArrayView label)
{
    // Compares whole words, ignoring case, so "LB" matches in "lb 5" but not in "LBL".
    for (const QByteArray &word : line.toByteArray().simplified().split(' ')) {
        if (word.compare(label, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// This word decides both the programs header (UploadLineWriter::program) and the trailer
// (programTrailer); an empty word means neither is written.
QByteArray programHeaderWord(DeviceKind device)
{
    switch (device) {
    case DeviceKind::UTavo:
        return "PGM";
    case DeviceKind::Korvex:
    case DeviceKind::Ferdane:
        return "PG";
    default:
        return {};
    }
}

// The four kinds whose replies go through the variable and program rewriting of UploadLineWriter.
bool isLineDevice(DeviceKind device)
{
    return device == DeviceKind::UTavo || device == DeviceKind::Korvex || device == DeviceKind::Ferdane
        || device == DeviceKind::Marovelt;
}

UploadStep step(QByteArray command, int type, QByteArray header = {}, UploadReply reply = UploadReply::Lines)
{
    UploadStep s;
    s.command = std::move(command);
    s.type = type;
    s.header = std::move(header);
    s.reply = reply;
    return s;
}

QByteArray rangeHeader(const char *what, int first, int last)
{
    return QByteArray("'[") + what + " (" + QByteArray::number(first) + '-' + QByteArray::number(last) + ")]";
}

// Asks for each block by its byte address: block 129 becomes ESC "4096J". Only the range's first
// block carries the header.
void addHmiRange(QList<UploadStep> &plan, int type, int first, int last, const QByteArray &header)
{
    for (int block = first; block <= last; ++block) {
        UploadStep s = step("\x1b" + QByteArray::number(hmiBlockAddress(block)) + 'J', type,
                            block == first ? header : QByteArray(), UploadReply::HmiBlock);
        s.block = block;
        plan.append(s);
    }
}

} // namespace

char transferLineEnd(const QString &deviceName)
{
    // An empty device name gives CR, any other name LF.
    return deviceName.isEmpty() ? '\r' : '\n';
}

QByteArray frameTransferLine(const QString &deviceName, QByteArrayView text)
{
    return cp1252::encode(deviceName) + text.toByteArray() + transferLineEnd(deviceName);
}

// "a\r\nb" gives "a" and "b", "\n" gives one empty line, and empty input gives none. A CR not
// followed by LF stays in the line.
QList<QByteArray> splitTransferLines(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', pos);
        const qsizetype next = lf < 0 ? bytes.size() : lf + 1;
        qsizetype end = lf < 0 ? bytes.size() : lf;
        if (lf >= 0 && end > pos && bytes.at(end - 1) == '\r')
            --end;
        lines.append(bytes.sliced(pos, end - pos).toByteArray());
        pos = next;
    }
    return lines;
}

int sectionOfLine(QByteArrayView line)
{
    // The checks look for the marker anywhere in the line and run in this order, so a line holding
    // several markers counts as the first one found.
    if (line.contains(QByteArrayView(kVariablesHeader)))
        return TransferVariables;
    if (line.contains(QByteArrayView(kFlagsHeader)))
        return TransferFlags;
    if (line.contains(QByteArrayView(kProgramsHeader)))
        return TransferPrograms;
    if (line.contains(QByteArrayView(kEndLine)))
        return 0;
    return -1;
}

QByteArray programNameOf(QByteArrayView line)
{
    // The search ignores case, but the name is sliced from the line as given: "PGM Main" gives
    // "Main".
    const QByteArray lower = line.toByteArray().toLower();
    const qsizetype at = lower.indexOf("pgm");
    if (at < 0)
        return {};
    return line.sliced(at + 3).toByteArray().trimmed();
}

QList<UploadStep> uploadPlan(DeviceKind device, int types, const QByteArray &address)
{
    QList<UploadStep> plan;
    switch (device) {
    case DeviceKind::UTavo:
        if (types & TransferVariables)
            plan.append(step("print vars", TransferVariables, kVariablesHeader));
        if (types & TransferFlags)
            plan.append(step("print flags", TransferFlags, kFlagsHeader));
        if (types & TransferPrograms)
            plan.append(step("list " + address, TransferPrograms, kProgramsHeader));
        break;
    case DeviceKind::Korvex:
    case DeviceKind::Ferdane:
    case DeviceKind::Marovelt:
        if (types & TransferVariables)
            plan.append(step("pr al", TransferVariables, kVariablesHeader));
        if (types & TransferPrograms)
            plan.append(step("l", TransferPrograms, kProgramsHeader));
        break;
    case DeviceKind::Other740J:
        if (types & TransferVariables)
            plan.append(step("[1792 101", TransferVariables, "'[MICRO-POSITION TABLE (1792-1893)]"));
        if (types & TransferFlags) {
            if (types & TransferVariables) {
                // After the table the whole variables area is read at once.
                plan.append(step("[1984 35", TransferFlags, kVariablesHeader, UploadReply::IndexerAll));
            } else {
                for (const IndexerRegister &r : kIndexerRegisters) {
                    const bool last = r.bytes == 0;
                    // Only the first register step gets the header, because later ones follow a
                    // flags step.
                    UploadStep s = step(r.command, TransferFlags, plan.isEmpty() || plan.back().type != TransferFlags
                                                                      ? QByteArray(kVariablesHeader) : QByteArray(),
                                        last ? UploadReply::IndexerEnd : UploadReply::IndexerRegister);
                    s.code = r.code;
                    s.bytes = r.bytes;
                    plan.append(s);
                }
            }
        }
        if (types & TransferPrograms) {
            plan.append(step("[0 99", TransferPrograms, rangeHeader("PROGRAMS", 0, 99)));
            for (int block = 1; block <= 16; ++block)
                plan.append(step("[" + QByteArray::number(block * 100) + " 99", TransferPrograms,
                                 rangeHeader("PROGRAMS", block * 100, block * 100 + 99)));
            plan.append(step("[1700 90", TransferPrograms, rangeHeader("PROGRAMS", 1700, 1790)));
        }
        break;
    case DeviceKind::Hmi:
        // HMI blocks 129..176 are registers, 177..192 parameters, 1..128 the program image.
        if (types & TransferVariables)
            addHmiRange(plan, TransferVariables, 129, 176, "'[REGISTERS] ");
        if (types & TransferFlags)
            addHmiRange(plan, TransferFlags, 177, 192, "'[PARAMETERS] ");
        if (types & TransferPrograms)
            addHmiRange(plan, TransferPrograms, 1, 128, "'[PROGRAM] ");
        break;
    case DeviceKind::Text:
        break;
    }
    return plan;
}

void UploadLineWriter::startSection(int type)
{
    m_section = type;
    m_listing = 0;
    // A programs header is due only for kinds with a header word.
    m_headerDue = type == TransferPrograms && !programHeaderWord(m_device).isEmpty();
    m_label.clear();
}

QByteArray UploadLineWriter::clean(QByteArrayView line) const
{
    qsizetype from = 0;
    // Leading CR and LF are dropped. For line devices, text from the first CR on is cut as well.
    while (from < line.size() && (line.at(from) == '\r' || line.at(from) == '\n'))
        ++from;
    QByteArray text = line.sliced(from).toByteArray();
    if (isLineDevice(m_device)) {
        const qsizetype cr = text.indexOf('\r');
        if (cr >= 0)
            text.truncate(cr);
    }
    // The line end itself: the writer puts CR LF after every line.
    while (!text.isEmpty() && (text.back() == '\n' || text.back() == '\r'))
        text.chop(1);
    return text;
}

QList<QByteArray> UploadLineWriter::take(QByteArrayView raw)
{
    QByteArray line = clean(raw);
    if (isLineDevice(m_device)) {
        // For a line device in the flags section, only uTavo goes through variable(). Other kinds
        // fall to the length check below, which drops lines under 3 bytes.
        if (m_section == TransferVariables || (m_section == TransferFlags && m_device == DeviceKind::UTavo))
            return variable(std::move(line));
        if (m_section == TransferPrograms)
            return program(std::move(line));
    }
    if (line.size() < 3)
        return {};
    return {line};
}

QList<QByteArray> UploadLineWriter::variable(QByteArray line) const
{
    // Lines holding "= L " are dropped.
    if (line.contains("= L "))
        return {};
    const qsizetype g = line.indexOf("= G");
    const bool global = g >= 0;
    // Removes the G and one blank after it: "X = G 5" becomes "X = 5", and a global variable line
    // then gets "VAR " (uTavo) or "VA " in front.
    if (global)
        line.remove(g + 2, line.mid(g + 3, 1) == " " ? 2 : 1);
    if (m_section == TransferFlags) {
        // Everything from FALSE or TRUE on becomes 0 or 1: "F1 = G FALSE" becomes "FLG F1 = 0".
        if (const qsizetype f = line.indexOf("FALSE"); f >= 0)
            line = line.left(f) + '0';
        else if (const qsizetype t = line.indexOf("TRUE"); t >= 0)
            line = line.left(t) + '1';
        if (global)
            line.prepend("FLG ");
    } else if (global) {
        line.prepend(m_device == DeviceKind::UTavo ? "VAR " : "VA ");
    }
    if (line.size() < 3)
        return {};
    return {line};
}

QList<QByteArray> UploadLineWriter::program(QByteArray line)
{
    // Short lines are counted even though they are dropped, so they move the point where the
    // header may start.
    ++m_listing;
    // uTavo may take its header from the first listing line, other kinds from the second; earlier
    // lines pass as they are.
    const int first = m_device == DeviceKind::UTavo ? 1 : 2;
    if (line.size() < 3)
        return {};
    if (!m_headerDue || m_listing < first)
        return {line};
    const QByteArray word = programHeaderWord(m_device);
    // The first label line is held back rather than written. The next line then gives the header
    // from its first five characters, followed by the label and the line itself. Example: Korvex
    // "LB 5" held, then "00010 X=1" gives "PG 00010", "LB 5", "00010 X=1".
    if (m_label.isEmpty() && holdsLabel(line, word == "PGM" ? QByteArrayView("LBL") : QByteArrayView("LB"))) {
        m_label = line;
        return {};
    }
    m_headerDue = false;
    QList<QByteArray> out{word + ' ' + line.left(5)};
    if (!m_label.isEmpty())
        out.append(std::exchange(m_label, {}));
    out.append(line);
    return out;
}

QList<QByteArray> UploadLineWriter::flush()
{
    if (m_label.isEmpty())
        return {};
    return {std::exchange(m_label, {})};
}

QByteArray programTrailer(DeviceKind device)
{
    const QByteArray word = programHeaderWord(device);
    // Eight blanks and the word, e.g. "        PG"; empty for kinds without a header word.
    return word.isEmpty() ? QByteArray() : QByteArray(8, ' ') + word;
}

QByteArray indexerRegisterLine(QByteArrayView code, int bytes, QByteArrayView reply)
{
    qint64 value = 0;
    if (!registerValue(code, bytes, byteValues(reply), &value))
        return code.toByteArray() + " ? " + reply.toByteArray().trimmed();
    return registerLine(code, value);
}

QList<QByteArray> indexerAllRegisterLines(QByteArrayView reply)
{
    const QList<int> b = byteValues(reply);
    QList<QByteArray> lines;
    for (const IndexerRegister &r : kIndexerRegisters) {
        // The "na" entry has width 0 and no value of its own in the table read.
        if (r.bytes == 0)
            continue;
        // Example: register B at 1988 takes bytes 4 and 5. A reply too short for a register leaves
        // that register out.
        const QList<int> own = b.mid(r.address - kIndexerAllFirst, r.bytes);
        qint64 value = 0;
        if (registerValue(r.code, r.bytes, own, &value))
            lines.append(registerLine(r.code, value));
    }
    return lines;
}

bool hmiBlockValid(QByteArrayView block)
{
    if (block.size() != kHmiBlockSize)
        return false;
    unsigned sum = 0;
    for (const char c : block)
        sum += static_cast<unsigned char>(c);
    // The block is valid only at exactly 33 bytes whose sum is 0 modulo 256.
    return sum % 256 == 0;
}

QByteArray hmiBlockWithCheck(QByteArrayView data32)
{
    unsigned sum = 0;
    for (const char c : data32)
        sum += static_cast<unsigned char>(c);
    // Example: a byte sum of 300 leaves 44, so the check character is 212. A sum of 256 gives
    // check 0.
    return data32.toByteArray() + char((256 - sum % 256) % 256);
}

QList<QByteArray> hmiValueLines(int block, QByteArrayView data32)
{
    const bool registers = block <= 176;
    // Block 130 gives registers starting at R16; block 177 gives P0. At most 16 values are made,
    // and an odd last byte is ignored.
    const int first = (block - (registers ? 129 : 177)) * 16;
    QList<QByteArray> lines;
    for (int i = 0; i + 1 < data32.size() && i < 32; i += 2) {
        const int value = static_cast<unsigned char>(data32.at(i)) + 256 * static_cast<unsigned char>(data32.at(i + 1));
        lines.append((registers ? "R" : "P") + QByteArray::number(first + i / 2) + " = " + QByteArray::number(value));
    }
    return lines;
}

QByteArray hmiImageLine(int block0, QByteArrayView data32)
{
    // Block 3 starts "0096 "; block 127, at 4064, still fits four digits.
    QByteArray line = QByteArray::number(block0 * 32).rightJustified(4, '0') + ' ';
    for (const char c : data32)
        line += '<' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, '0') + '>';
    return line;
}

} // namespace qmx
