#include "korvex.h"

#include <QRegularExpression>

namespace devsim {

namespace {

constexpr qsizetype kMaxLine = 250;
constexpr qsizetype kMaxProgram = 2000;

// False when the line ends in a checksum character that does not match.
bool takeChecksum(QByteArray &line)
{
    if (line.isEmpty() || static_cast<unsigned char>(line.back()) < 0x80)
        return true;
    const int given = static_cast<unsigned char>(line.back());
    line.chop(1);
    int sum = 0;
    for (char c : line)
        sum += static_cast<unsigned char>(c);
    return given == (128 - sum % 128) % 128 + 128;
}

// Splits at commas outside double quotes.
QList<QByteArray> splitItems(const QByteArray &items)
{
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

KorvexDevice::KorvexDevice()
{
    m_vars = {{"V1", 0}, {"V2", 1500}, {"V3", -25}};
}

QByteArray KorvexDevice::onBytes(const QByteArray &bytes, const LineSettings &line)
{
    QByteArray out;
    for (char c : bytes) {
        switch (c) {
        case '\x03':
            m_line.clear();
            out += "\r\n>";
            break;
        case '\b':
        case '\x7f':
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                out += "\b \b";
            }
            break;
        case '\r':
            out += "\r\n" + answerLine(line) + '>';
            break;
        case '\n':
            out += '\n' + answerLine(line);
            break;
        default:
            out += c;
            if (m_line.size() < kMaxLine)
                m_line += c;
        }
    }
    return out;
}

QByteArray KorvexDevice::answerLine(const LineSettings &line)
{
    QByteArray command = m_line;
    m_line.clear();
    if (!takeChecksum(command))
        return {};
    if (command.startsWith('*'))
        command.remove(0, 1);
    QByteArray out;
    for (const QByteArray &reply : execute(command.trimmed(), line))
        out += reply + "\r\n";
    return out;
}

QList<QByteArray> KorvexDevice::execute(const QByteArray &command, const LineSettings &line)
{
    static const QRegularExpression print(QStringLiteral("^(?:pr|print)\\s+(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assign(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)\\s*=\\s*(-?\\d+)$"));
    const QString text = QString::fromLatin1(command);
    const QByteArray lower = command.toLower();

    if (lower.isEmpty())
        return {};
    if (const auto m = print.match(text); m.hasMatch()) {
        if (m.captured(1).trimmed().compare(QLatin1String("al"), Qt::CaseInsensitive) == 0) {
            QList<QByteArray> lines;
            for (auto it = m_vars.cbegin(); it != m_vars.cend(); ++it)
                lines.append(it.key() + " = G " + QByteArray::number(it.value()));
            return lines;
        }
        return {printItems(m.captured(1).toLatin1(), line)};
    }
    if (const auto m = assign.match(text); m.hasMatch()) {
        m_vars.insert(m.captured(1).toUpper().toLatin1(), m.captured(2).toLongLong());
        return {};
    }
    if (lower == "l" || lower == "list")
        return m_program;
    if (lower == "new") {
        m_program.clear();
        return {};
    }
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
            out += QByteArray::number(m_vars.value(key));
        else
            out += '?';
    }
    return out;
}

} // namespace devsim
