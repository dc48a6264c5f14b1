/*
 * Builds a per-byte lookup table from the display flags and expands received text with it.
 * setFlags() fills each of the 256 entries with either the byte itself or its four-character <hh>
 * form, then settles CR and LF. It then records whether every entry is a single byte.
 * translatedSize(), appendTo() and translate() all read that table, and they skip the walk when it
 * is an identity.
 */
#include "displaytranslation.h"

#include "records.h"

#include <cstring>

namespace qmx {

TranslateFlags TranslateFlags::fromRecord(const CommRec &rec)
{
    TranslateFlags f;
    f.crTranslate = rec.CRTranslate != 0;
    f.controlHex = rec.ControlHEX != 0;
    f.notCrLf = rec.NotCRLF != 0;
    // Only the two defined bits are kept.
    f.displayHex = rec.DisplayHEX & 3;
    return f;
}

DisplayTranslation::DisplayTranslation(const TranslateFlags &flags)
{
    setFlags(flags);
}

void DisplayTranslation::setFlags(const TranslateFlags &flags)
{
    m_flags = flags;
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto plain = [this](int c) {
        m_text[c] = {char(c), 0, 0, 0};
        m_len[c] = 1;
    };
    const auto hex = [this](int c) {
        m_text[c] = {'<', digits[c >> 4], digits[c & 15], '>'};
        m_len[c] = 4;
    };
    for (int c = 0; c < 256; ++c) {
        // 00-1F follow controlHex, 20-7F bit 0 and 80-FF bit 1; with displayHex 2, byte 0xE9
        // becomes "<E9>" and 'A' stays itself.
        const bool asHex = c < 0x20 ? flags.controlHex
                         : c < 0x80 ? (flags.displayHex & 1) != 0
                                    : (flags.displayHex & 2) != 0;
        if (asHex)
            hex(c);
        else
            plain(c);
    }
    // CR and LF: with controlHex they are hex unless notCrLf exempts them;
    // otherwise CR may grow an LF.
    if (!flags.controlHex || flags.notCrLf) {
        // Reached when controlHex is off, or when notCrLf exempts CR and LF. With controlHex,
        // notCrLf and crTranslate, CR becomes CR LF while other control bytes stay <hh>.
        plain('\n');
        if (flags.crTranslate) {
            m_text['\r'] = {'\r', '\n', 0, 0};
            m_len['\r'] = 2;
        } else {
            plain('\r');
        }
    }
    // Any hex entry (4 bytes) or a CR LF entry (2 bytes) ends identity.
    m_identity = true;
    for (int c = 0; c < 256 && m_identity; ++c)
        m_identity = m_len[c] == 1;
}

qsizetype DisplayTranslation::translatedSize(QByteArrayView text) const
{
    if (m_identity)
        return text.size();
    qsizetype n = 0;
    for (const char ch : text)
        n += m_len[quint8(ch)];
    return n;
}

void DisplayTranslation::appendTo(QByteArrayView text, QByteArray &out) const
{
    if (m_identity) {
        out.append(text);
        return;
    }
    const qsizetype start = out.size();
    // Resized once to the exact total, so the loop writes through a raw pointer with no
    // reallocation.
    out.resize(start + translatedSize(text));
    char *dst = out.data() + start;
    for (const char ch : text) {
        const quint8 c = quint8(ch);
        const quint8 len = m_len[c];
        if (len == 1)
            *dst = m_text[c][0];
        else
            std::memcpy(dst, m_text[c].data(), len);
        dst += len;
    }
}

QByteArray DisplayTranslation::translate(const QByteArray &text) const
{
    // Returns the same QByteArray, sharing its data.
    if (m_identity)
        return text;
    QByteArray out;
    appendTo(text, out);
    return out;
}

} // namespace qmx
