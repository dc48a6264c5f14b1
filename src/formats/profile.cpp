/*
 * Holds initialisation files in memory: parse cuts bytes into lines, decodes each from
 * Windows-1252 and fills sections and entries, load checks the path before handing its bytes to
 * parse, and toBytes writes everything back in stored order. Sections and each section's entries
 * are kept in file order in lists, each beside a hash from the case-folded name to the list
 * position. Every lookup and insert goes through those hashes, so a list and its hash must change
 * together.
 */
#include "profile.h"

#include "cp1252.h"

#include <QFile>
#include <QFileInfo>

namespace qmx {

namespace {
// Folded unit by unit, as the case-insensitive comparison of names does.
QString foldedName(QStringView name)
{
    // Each unit folds to a single unit, so the result keeps the name's length.
    QString out(name.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < name.size(); ++i)
        d[i] = name[i].toCaseFolded();
    return out;
}

// A line break inside a name or value (a file path may hold one) would start
// a new line, and with it a forged key or section, when the file is read.
QByteArray lineText(QStringView text)
{
    QByteArray bytes = cp1252::encode(text);
    // The bytes are replaced after encoding; CR and LF have the same byte values in Windows-1252.
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}
} // namespace

// Leading blanks and tabs are skipped and reading stops at the first non-digit: "12ab" gives 12,
// while "" and "-" give 0.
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
        // Checked after each digit, so v stays below 2^32 * 10 + 10 and cannot overflow;
        // 4294967296 is accepted, 4294967297 gives empty.
        if (v > (qint64(1) << 32))
            return std::nullopt;
    }
    return negative ? -v : v;
}

Profile Profile::parse(QByteArrayView bytes)
{
    Profile p;
    Section *current = nullptr;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // CR LF, LF and CR alone all end a line.
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView raw = bytes.sliced(pos, end - pos);
        // CR LF counts as one line end, so "\r\r\n" yields one empty line. A last line without an
        // end leaves pos at size + 1, which ends the loop.
        pos = end + 1;
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++pos;
        const QString line = cp1252::decode(raw);
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            // Without a closing bracket the name runs to the end of the line.
            const QString name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed().toString();
            // A repeated header reopens the earlier section, so its keys join that section and
            // lose to keys already there.
            current = p.findSection(name);
            if (!current)
                current = &p.appendSection(name);
            continue;
        }
        // Lines before the first header are dropped.
        if (!current)
            continue;
        // The '=' is found in the untrimmed line and the value keeps its blanks: "a = b" stores
        // key "a", value " b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = QStringView(line).left(eq).trimmed().toString();
        if (key.isEmpty())
            continue;
        current->append(key, line.mid(eq + 1));
    }
    return p;
}

Profile Profile::load(const QString &path, QString *error)
{
    if (error)
        error->clear();
    const QFileInfo info(path);
    // Missing is not an error: *error stays cleared, unlike the cases below.
    if (!info.exists())
        return {};
    // Opening a named pipe or a device would wait for a writer for ever.
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("it is not a regular file");
        return {};
    }
    QFile f(path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // This catches both a failed open and a readAll that reported an error.
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return {};
    }
    return parse(bytes);
}

QByteArray Profile::toBytes() const
{
    QByteArray out;
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        const Section &sec = m_sections[s];
        // Sections are separated by one blank line, with none after the last.
        if (s > 0)
            out += "\r\n";
        out += '[' + lineText(sec.name) + "]\r\n";
        for (const Entry &e : sec.entries)
            out += lineText(e.key) + '=' + lineText(e.value) + "\r\n";
    }
    return out;
}

const Profile::Entry *Profile::Section::find(QStringView key) const
{
    const auto it = index.constFind(foldedName(key));
    return it == index.cend() ? nullptr : &entries.at(*it);
}

bool Profile::Section::append(const QString &key, const QString &value)
{
    const QString folded = foldedName(key);
    if (index.contains(folded))
        return false;
    // entries.size() taken before the append is the new entry's position.
    index.insert(folded, entries.size());
    entries.append(Entry{key, value});
    return true;
}

const Profile::Section *Profile::findSection(QStringView name) const
{
    const auto it = m_index.constFind(foldedName(name));
    return it == m_index.cend() ? nullptr : &m_sections.at(*it);
}

Profile::Section *Profile::findSection(QStringView name)
{
    const auto it = m_index.constFind(foldedName(name));
    return it == m_index.cend() ? nullptr : &m_sections[*it];
}

Profile::Section &Profile::appendSection(const QString &name)
{
    // No duplicate check here; both callers look the name up first.
    m_index.insert(foldedName(name), m_sections.size());
    m_sections.append(Section{name, {}, {}});
    return m_sections.last();
}

bool Profile::hasSection(QStringView section) const { return findSection(section) != nullptr; }

std::optional<QString> Profile::value(QStringView section, QStringView key) const
{
    if (const Section *s = findSection(section))
        if (const Entry *e = s->find(key))
            return e->value;
    return std::nullopt;
}

QString Profile::getString(QStringView section, QStringView key, const QString &def) const
{
    const auto v = value(section, key);
    // The default is cut to MaxString as well.
    return (v ? *v : def).left(MaxString);
}

std::optional<qint64> Profile::getNumber(QStringView section, QStringView key, qint64 def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    // A present key never falls back to def: an empty value gives 0.
    return profileNumber(*v);
}

void Profile::addSection(const QString &section)
{
    if (!findSection(section))
        appendSection(section);
}

void Profile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s)
        s = &appendSection(section);
    if (!s->append(key, value))
        s->entries[s->index.value(foldedName(key))].value = value;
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
