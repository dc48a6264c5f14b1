/*
 * Produces the stream piece by piece as serve pulls it, up to the configured size, from given
 * bytes, a seeded generator or generated text lines. onBytes only starts the stream; pull does the
 * work and counts what is sent, and streamEnded is true once that count reaches the size.
 */
#include "stream.h"

#include <algorithm>

namespace devsim {

StreamDevice::StreamDevice(Kind kind, qint64 size)
    : m_kind(kind)
    , m_size(std::max<qint64>(0, size))
{
}

StreamDevice::StreamDevice(const QByteArray &data)
    : m_kind(Kind::Data)
    , m_size(data.size())
    , m_data(data)
{
}

// Numbered lines of varying length, all shorter than a 60-column screen, as
// a controller listing or log would look. Cheap enough to outrun any client.
void StreamDevice::appendTextLine()
{
    static const char words[] = "MOVE POS VEL ACC JERK AXIS HOME LIMIT TORQUE PID GAIN OK ";
    constexpr qsizetype kWords = sizeof words - 1;
    // The line number counts up in place, 8 decimal digits.
    for (int i = 7; i >= 0; --i) {
        // The digits count up with carries, so "00000009" becomes "00000010".
        if (++m_number[i] <= '9')
            break;
        m_number[i] = '0';
    }
    ++m_lineNo;
    m_carry.append(m_number, 8);
    m_carry.append(": ", 2);
    const qsizetype len = 10 + qsizetype(m_lineNo * 7 % 37);
    qsizetype from = qsizetype(m_lineNo * 13 % kWords);
    for (qsizetype left = len; left > 0;) {
        const qsizetype piece = std::min(left, kWords - from);
        m_carry.append(words + from, piece);
        left -= piece;
        from = 0;
    }
    m_carry.append("\r\n", 2);
}

QByteArray StreamDevice::onBytes(const QByteArray &bytes, const LineSettings &)
{
    if (!bytes.isEmpty())
        m_started = true;
    return {};
}

QByteArray StreamDevice::pull(qsizetype maxBytes)
{
    // Nothing before the client's first byte, nothing after the last byte, and nothing for a
    // non-positive request.
    if (!m_started || m_sent >= m_size || maxBytes <= 0)
        return {};
    const qsizetype n = qsizetype(std::min<qint64>(maxBytes, m_size - m_sent));
    QByteArray out;
    switch (m_kind) {
    case Kind::Data:
        out = m_data.mid(qsizetype(m_sent), n);
        break;
    case Kind::Random: {
        out.resize(n);
        qsizetype i = 0;
        // Each generator draw fills four bytes, low byte first; the last one to three bytes take
        // one draw each.
        for (; i + 4 <= n; i += 4) {
            const quint32 r = quint32(m_rng());
            for (int k = 0; k < 4; ++k)
                out[i + k] = char((r >> (8 * k)) & 0xff);
        }
        for (; i < n; ++i)
            out[i] = char(m_rng() & 0xff);
        break;
    }
    case Kind::Text:
        // Whole lines are added until the request is covered, and the rest of the last line waits
        // in m_carry, so the text continues across pieces.
        while (m_carry.size() < n)
            appendTextLine();
        out = m_carry.left(n);
        m_carry.remove(0, n);
        break;
    }
    m_sent += out.size();
    return out;
}

} // namespace devsim
