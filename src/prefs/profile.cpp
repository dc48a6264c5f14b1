/*
 * Reads and writes INI-style profile text. parse splits the bytes into lines, decodes each from
 * cp1252, and builds an ordered list of sections, each holding key/value entries in file order.
 * Section and key names are compared case-insensitively everywhere. A repeated section header
 * merges into the first section of that name, and a repeated key keeps its first value. The
 * getters return stored text cut to MaxString, or a number read by profileNumber, and fall back to
 * a default only when the key is absent. setValue and addSection edit the lists in place, and
 * toBytes writes them back with CRLF line ends.
 */
#include "profile.h"

#include "cp1252.h"

#include <QFile>

namespace qmx {

namespace {
bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// Skips leading spaces and tabs, takes an optional minus sign, then reads digits up to the first
// other character. So " 42abc" gives 42, "-7" gives -7, and "", "x" or "+5" give 0.
std::optional<qint64> profileNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && text[i] == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    qint64 v = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        // Gives up as soon as the magnitude exceeds 2^32, so qint64 cannot overflow. 4294967296 is
        // still accepted, and 4294967297 yields nullopt.
        if (v > (qint64(1) << 32))
            return std::nullopt;
    }
    return negative ? -v : v;
}

// Handles LF and CRLF files alike, and reads a last line that has no newline. When end reaches the
// size, pos passes it and the loop stops.
Profile Profile::parse(QByteArrayView bytes)
{
    Profile p;
    Section *current = nullptr;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = cp1252::decode(raw);
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            // The name is the text between '[' and the first ']', trimmed, so "[ Port 1 ]" gives
            // "Port 1". Without a ']', the rest of the line is taken.
            const QString name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed().toString();
            current = p.findSection(name);
            if (!current) {
                p.m_sections.append(Section{name, {}});
                current = &p.m_sections.last();
            }
            continue;
        }
        // Lines before the first section header are dropped.
        if (!current)
            continue;
        // The key is the trimmed text before the first '='. The value is the untrimmed remainder
        // of the line, so its spaces survive a round trip through toBytes. Lines without '=' are
        // skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = QStringView(line).left(eq).trimmed().toString();
        if (key.isEmpty())
            continue;
        bool seen = false;
        for (const Entry &e : std::as_const(current->entries))
            if (sameName(e.key, key)) {
                seen = true;
                break;
            }
        if (!seen)
            current->entries.append(Entry{key, line.mid(eq + 1)});
    }
    return p;
}

// A missing or unreadable file gives an empty profile, the same result as an empty file.
Profile Profile::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

// Puts a blank line before every section but the first, and writes entries as key=value with no
// added spaces.
QByteArray Profile::toBytes() const
{
    QByteArray out;
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        const Section &sec = m_sections[s];
        if (s > 0)
            out += "\r\n";
        out += '[' + cp1252::encode(sec.name) + "]\r\n";
        for (const Entry &e : sec.entries)
            out += cp1252::encode(e.key) + '=' + cp1252::encode(e.value) + "\r\n";
    }
    return out;
}

const Profile::Section *Profile::findSection(QStringView name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

Profile::Section *Profile::findSection(QStringView name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

bool Profile::hasSection(QStringView section) const { return findSection(section) != nullptr; }

std::optional<QString> Profile::value(QStringView section, QStringView key) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (sameName(e.key, key))
                return e.value;
    return std::nullopt;
}

QString Profile::getString(QStringView section, QStringView key, const QString &def) const
{
    const auto v = value(section, key);
    // The MaxString cap applies to the default as well as to stored text.
    return (v ? *v : def).left(MaxString);
}

// Only an absent key yields def. A present but non-numeric value yields 0, and an oversized one
// yields nullopt.
std::optional<qint64> Profile::getNumber(QStringView section, QStringView key, qint64 def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    return profileNumber(*v);
}

void Profile::addSection(const QString &section)
{
    if (!findSection(section))
        m_sections.append(Section{section, {}});
}

// An existing key (any case) is updated in place and keeps its stored spelling and position. A new
// key is appended to the end of its section.
void Profile::setValue(const QString &section, const QString &key, const QString &value)
{
    addSection(section);
    // Cannot be null here, because addSection has just ensured the section exists.
    Section *s = findSection(section);
    for (Entry &e : s->entries)
        if (sameName(e.key, key)) {
            e.value = value;
            return;
        }
    s->entries.append(Entry{key, value});
}

QStringList Profile::sectionNames() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList Profile::keys(QStringView section) const
{
    QStringList k;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            k << e.key;
    return k;
}

} // namespace qmx
