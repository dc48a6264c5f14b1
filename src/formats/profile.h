#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qmx {

// An initialisation file held in memory, with the semantics operators' files
// were written for: section and key names compared without regard to case,
// the first of duplicate sections or keys wins, a value is the text after the
// first "=" as it stands. Files are Windows-1252, read with CR LF, LF or CR
// line ends and written with CR LF; a line break inside a name or value is
// written as a blank.
class Profile {
public:
    static constexpr int MaxString = 2047;

    Profile() = default;
    static Profile parse(QByteArrayView bytes);
    // Missing file: an empty profile (every value its default). A path that
    // is no regular file (a folder, a named pipe) or cannot be read gives an
    // empty profile as well, with *error saying why.
    static Profile load(const QString &path, QString *error = nullptr);

    QByteArray toBytes() const;

    bool hasSection(QStringView section) const;
    std::optional<QString> value(QStringView section, QStringView key) const;

    // The string rule: the stored text cut to MaxString characters, or the default.
    QString getString(QStringView section, QStringView key, const QString &def = QString()) const;
    // The integer rule: optional '-', then leading digits; none gives 0; a
    // missing key gives the default. Empty when the number is beyond 32 bits.
    std::optional<qint64> getNumber(QStringView section, QStringView key, qint64 def) const;

    // Appends the section when missing; the key replaces an existing one in place
    // or is appended to its section.
    void setValue(const QString &section, const QString &key, const QString &value);
    void addSection(const QString &section);

    QStringList sectionNames() const;
    QStringList keys(QStringView section) const;

private:
    struct Entry {
        QString key;
        QString value;
    };
    // Names are looked up through their case-folded form, so large files
    // (many windows, a hundred function-key groups) stay linear.
    struct Section {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index;
        const Entry *find(QStringView key) const;
        // False when the key already exists (the first one wins).
        bool append(const QString &key, const QString &value);
    };
    const Section *findSection(QStringView name) const;
    Section *findSection(QStringView name);
    Section &appendSection(const QString &name);

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index;
};

// Parses an integer by the profile rule from text.
std::optional<qint64> profileNumber(QStringView text);

} // namespace qmx
