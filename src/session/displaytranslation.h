#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>

namespace qmx {

struct CommRec;

// The terminal's display options for received text.
struct TranslateFlags {
    bool crTranslate = false;   // CR shown as CR LF
    bool controlHex = false;    // 00-1F shown as <hh>
    bool notCrLf = false;       // with controlHex: CR and LF act normally
    int displayHex = 0;         // bit 0: 20-7F as <hh>; bit 1: 80-FF as <hh>

    static TranslateFlags fromRecord(const CommRec &rec);
    bool operator==(const TranslateFlags &) const = default;
};

// Turns received bytes into what the screen is given. Every byte maps on its
// own (no state between bytes), so a chunk may be split anywhere. Built once
// per flag set as a 256-entry table; translating is a table walk into one
// exactly sized buffer.
class DisplayTranslation {
public:
    explicit DisplayTranslation(const TranslateFlags &flags = {});

    void setFlags(const TranslateFlags &flags);
    const TranslateFlags &flags() const { return m_flags; }
    // True when every byte shows as itself.
    bool isIdentity() const { return m_identity; }

    // With identity flags this returns the input itself (shared, not copied).
    QByteArray translate(const QByteArray &text) const;
    // Appends the translation of text to out.
    void appendTo(QByteArrayView text, QByteArray &out) const;
    // Size translate() would return.
    qsizetype translatedSize(QByteArrayView text) const;

private:
    TranslateFlags m_flags;
    bool m_identity = true;
    std::array<std::array<char, 4>, 256> m_text{};
    std::array<quint8, 256> m_len{};
};

} // namespace qmx
