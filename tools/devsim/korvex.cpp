/*
 * Simulates a Korvex-style controller and its dialects on the serial line: each byte is echoed,
 * and each complete line is checked, has its checksum or address taken off, and goes either to
 * program entry or to the command interpreter. onBytes handles editing keys and terminators, and
 * answerLine runs the checks and ends each reply with CR LF. programEntry owns the entry flag and
 * the running address, and execute changes the variables, flags and program that listing,
 * listValues and printItems read back. Dialect differences sit in the constructor, entryWord and a
 * few branches of execute.
 */
#include "korvex.h"

#include <QRegularExpression>

#include <utility>

namespace devsim {

namespace {

// Both caps are silent: longer lines are truncated, and program lines past the limit are dropped
// while the command still counts as handled.
constexpr qsizetype kMaxLine = 250;
constexpr qsizetype kMaxProgram = 2000;

// False when the line ends in a checksum character that does not match.
bool takeChecksum(QByteArray &line)
{
    // A last byte below 0x80 means the line carries no checksum and passes untouched; only a byte
    // with the top bit set is taken off and checked.
    if (line.isEmpty() || static_cast<unsigned char>(line.back()) < 0x80)
        return true;
    const int given = static_cast<unsigned char>(line.back());
    line.chop(1);
    int sum = 0;
    for (char c : line)
        sum += static_cast<unsigned char>(c);
    // Example: for "AB" the sum is 131 and 131 % 128 is 3, so the expected byte is 125 + 128 =
    // 253; a sum that is a multiple of 128 expects 128.
    return given == (128 - sum % 128) % 128 + 128;
}

// Splits at commas outside double quotes.
QList<QByteArray> splitItems(const QByteArray &items)
{
    // The list starts with one empty item, so empty input yields one empty item and "a,,b" yields
    // three; quote characters stay in the items.
    QList<QByteArray> out(1);
    bool quoted = false;
    for (char c : items) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            out.append(QByteArray());
        else
            out.back() += c;
    }
    return out;
}

} // namespace

// The word that starts program entry (and ends it alone), empty for none.
QByteArray entryWord(KorvexDevice::Dialect dialect)
{
    // MV gets the empty word, which programEntry takes to mean the dialect has no program entry at
    // all.
    switch (dialect) {
    case KorvexDevice::Dialect::UTavo:
        return "PGM";
    case KorvexDevice::Dialect::Korvex:
    case KorvexDevice::Dialect::Ferdane:
        return "PG";
    case KorvexDevice::Dialect::Mv:
        break;
    }
    return {};
}

// "00012 text": the address of a listed program line, or -1.
int lineAddress(const QByteArray &line)
{
    // The first five characters must form the address and the sixth, if present, must be a blank:
    // "00012 MA 200" gives 12, while "12 MA" gives -1.
    if (line.size() < 5 || (line.size() > 5 && line.at(5) != ' '))
        return -1;
    bool ok = false;
    const int address = line.left(5).toInt(&ok);
    return ok && address >= 0 ? address : -1;
}

KorvexDevice::KorvexDevice(Dialect dialect) : m_dialect(dialect)
{
    // Korvex keeps only these three globals; every other dialect adds the local LOOP and a sample
    // program, and only uTavo gets flags and a program using LBL.
    m_vars = {{"V1", {0, true}}, {"V2", {1500, true}}, {"V3", {-25, true}}};
    if (dialect == Dialect::Korvex)
        return;
    m_vars.insert("LOOP", {3, false});
    if (dialect == Dialect::UTavo) {
        m_flags = {{"F1", {1, true}}, {"F2", {0, true}}, {"LF", {1, false}}};
        m_program = {"00000 LBL MAIN", "00001 MOVE X 100", "00002 WAIT 50", "00003 END"};
    } else {
        m_program = {"00000 LB START", "00001 MA 200", "00002 GO"};
    }
}

QByteArray KorvexDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    QByteArray out;
    for (char c : bytes) {
        switch (c) {
        // Ctrl+C discards the partial line without noting it and sends a fresh prompt.
        case '\x03':
            m_line.clear();
            out += "\r\n>";
            break;
        case '\b':
        case '\x7f':
            // On an empty line backspace echoes nothing, so the client cannot erase past the
            // start; otherwise "\b \b" blanks the character on screen.
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                out += "\b \b";
            }
            break;
        case '\r':
            // CR gets CR LF, the replies and the prompt; LF gets only the echoed LF and the
            // replies, and only LF lines may carry the unit name.
            out += "\r\n" + answerLine(line, false) + '>';
            break;
        case '\n':
            out += '\n' + answerLine(line, true);
            break;
        default:
            out += c;
            if (m_line.size() < kMaxLine)
                m_line += c;
        }
    }
    return out;
}

QByteArray KorvexDevice::answerLine(const LineSettings &line, bool addressed)
{
    // The buffer is emptied before any check, so a line rejected for its checksum is still noted
    // and leaves nothing behind.
    QByteArray command = std::exchange(m_line, {});
    m_notes.append("LINE " + command);
    if (!takeChecksum(command))
        return {};
    // A leading "*" is removed on either terminator; the unit name is removed only on LF lines and
    // only when a name has been set.
    if (command.startsWith('*'))
        command.remove(0, 1);
    else if (addressed && !m_name.isEmpty() && command.startsWith(m_name))
        command.remove(0, m_name.size());
    // Program entry is tried first, so that during entry every line is stored rather than run as a
    // command.
    if (programEntry(command))
        return {};
    QByteArray out;
    for (const QByteArray &reply : execute(command.trimmed(), line))
        out += reply + "\r\n";
    return out;
}

// Lines of a program being entered; true when the line was one of them.
bool KorvexDevice::programEntry(const QByteArray &command)
{
    const QByteArray word = entryWord(m_dialect);
    const QByteArray trimmed = command.trimmed();
    if (word.isEmpty())
        return false;
    const QList<QByteArray> words = trimmed.simplified().split(' ');
    // Only the first word decides, in any case: "pg 100" starts entry at address 100, "PG" alone
    // ends it, and "PG 1 2" falls through to execute.
    const bool entryLine = words.first().toUpper() == word;
    if (m_entry) {
        if (entryLine && words.size() == 1) {
            m_entry = false;
            return true;
        }
        // Comments and blank lines inside entry are swallowed without being stored.
        if (trimmed.startsWith('\'') || trimmed.isEmpty())
            return true;
        int address = lineAddress(trimmed);
        QByteArray text = trimmed;
        // Unnumbered lines get the running address padded to five digits, so after "PG 40" the
        // line "MA 200" is stored as "00040 MA 200"; a numbered line moves the running address to
        // one past its own.
        if (address < 0) {
            address = m_nextAddress;
            text = QByteArray::number(address).rightJustified(5, '0') + ' ' + trimmed;
        }
        m_nextAddress = address + 1;
        if (m_program.size() < kMaxProgram)
            m_program.append(text);
        return true;
    }
    if (!entryLine || words.size() != 2)
        return false;
    bool ok = false;
    m_nextAddress = words.at(1).toInt(&ok);
    if (!ok)
        return false;
    m_entry = true;
    // Entry clears the program only once the address has parsed, so entry replaces the program
    // instead of adding to it.
    m_program.clear();
    return true;
}

QList<QByteArray> KorvexDevice::listing(const QByteArray &label) const
{
    QList<QByteArray> lines;
    // Korvex, Ferdane and MV start their listing with an empty line.
    if (m_dialect != Dialect::UTavo)
        lines.append(QByteArray());
    // With no label the whole program is listed; otherwise listing starts at the first line whose
    // words contain LBL followed by the label, compared in upper case, so an unknown label lists
    // nothing.
    bool from = label.isEmpty();
    for (const QByteArray &l : m_program) {
        const QList<QByteArray> words = l.simplified().toUpper().split(' ');
        const qsizetype lbl = words.indexOf("LBL");
        if (!from && lbl >= 0 && words.value(lbl + 1) == label.toUpper())
            from = true;
        if (from)
            lines.append(l);
    }
    return lines;
}

QList<QByteArray> KorvexDevice::listValues(const QMap<QByteArray, Value> &values, bool flags) const
{
    QList<QByteArray> lines;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // QMap iterates in key order, so names come out sorted; a flag prints from its stored 0 or
        // 1, for example "F1 = G TRUE".
        const QByteArray value = flags ? QByteArray(it->value ? "TRUE" : "FALSE") : QByteArray::number(it->value);
        lines.append(it.key() + (it->global ? " = G " : " = L ") + value);
    }
    return lines;
}

QList<QByteArray> KorvexDevice::execute(const QByteArray &command, const LineSettings &line)
{
    static const QRegularExpression print(QStringLiteral("^(?:pr|print)\\s+(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assign(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)\\s*=\\s*(-?\\d+)$"));
    static const QRegularExpression global(QStringLiteral("^(VAR|VA|FLG)\\s+([A-Za-z][A-Za-z0-9]*)\\s*=\\s*(-?\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(command);
    const QByteArray lower = command.toLower();

    // Empty lines and comments do nothing and are not stored as program lines.
    if (lower.isEmpty() || lower.startsWith('\''))
        return {};
    // VAR, VA and FLG are accepted in every dialect, and names are upper-cased; a flag stores 1
    // for any non-zero value, so "FLG F9 = 7" sets F9 to 1.
    if (const auto m = global.match(text); m.hasMatch()) {
        QMap<QByteArray, Value> &into = m.captured(1).compare(QLatin1String("FLG"), Qt::CaseInsensitive) == 0 ? m_flags : m_vars;
        const qint64 value = m.captured(3).toLongLong();
        into.insert(m.captured(2).toUpper().toLatin1(), {&into == &m_flags ? qint64(value != 0) : value, true});
        return {};
    }
    // uTavo's words are checked before the generic print regex, which would otherwise read "print
    // vars" as printing an item named vars and answer "?".
    if (m_dialect == Dialect::UTavo) {
        if (lower == "print vars")
            return listValues(m_vars, false);
        if (lower == "print flags")
            return listValues(m_flags, true);
        // mid(5) takes what follows "list ", so "list main" lists from the line holding "LBL
        // MAIN".
        if (lower == "list" || lower.startsWith("list "))
            return listing(command.mid(5).trimmed());
    }
    if (const auto m = print.match(text); m.hasMatch()) {
        // "pr al" lists the variables in every dialect, uTavo included.
        if (m.captured(1).trimmed().compare(QLatin1String("al"), Qt::CaseInsensitive) == 0)
            return listValues(m_vars, false);
        return {printItems(m.captured(1).toLatin1(), line)};
    }
    // Plain assignment always stores a global and replaces any earlier entry, so "LOOP=5" makes
    // LOOP global.
    if (const auto m = assign.match(text); m.hasMatch()) {
        m_vars.insert(m.captured(1).toUpper().toLatin1(), {m.captured(2).toLongLong(), true});
        return {};
    }
    if (lower == "l" || lower == "list")
        return listing({});
    if (lower == "new") {
        m_program.clear();
        return {};
    }
    // Anything unrecognised becomes a program line exactly as typed, unnumbered, until kMaxProgram
    // lines are stored.
    if (m_program.size() < kMaxProgram)
        m_program.append(command);
    return {};
}

QByteArray KorvexDevice::printItems(const QByteArray &items, const LineSettings &line) const
{
    QByteArray out;
    for (QByteArray item : splitItems(items)) {
        item = item.trimmed();
        const QByteArray key = item.toUpper();
        // Items are joined with nothing between them, and a quoted item prints without its quotes:
        // pr "V=",V2 gives V=1500.
        if (item.size() >= 2 && item.startsWith('"') && item.endsWith('"'))
            out += item.mid(1, item.size() - 2);
        else if (key == "BD")
            out += QByteArray::number(line.baud > 0 ? line.baud : 9600).left(2);
        else if (key == "EM")
            out += '1';
        else if (key == "BY")
            out += '0';
        else if (key == "VR")
            out += version;
        else if (m_vars.contains(key))
            out += QByteArray::number(m_vars.value(key).value);
        else
            out += '?';
    }
    return out;
}

} // namespace devsim
