/*
 * Converts Windows 0x00BBGGRR colour values to and from QColor, and keeps the colours and style
 * flags editors draw each token class with. Every setter goes through set, which ignores
 * out-of-range classes and unchanged values and otherwise stores the value and emits changed().
 * The getters read the stored look, or a default Look for classes outside the table.
 */
#include "tokeninfo.h"

#include <QGuiApplication>
#include <QPalette>

namespace qmx {

namespace {

// The Windows system colours preference files may hold (VB defaults such as
// 0x80000008 for window text), mapped to the nearest palette role.
QColor systemColor(int index)
{
    // The palette is read on each call, so a palette change in the application shows at the next
    // lookup.
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 5:  return pal.color(QPalette::Base);             // COLOR_WINDOW
    case 8:  return pal.color(QPalette::Text);             // COLOR_WINDOWTEXT
    case 13: return pal.color(QPalette::Highlight);        // COLOR_HIGHLIGHT
    case 14: return pal.color(QPalette::HighlightedText);  // COLOR_HIGHLIGHTTEXT
    case 15: return pal.color(QPalette::Button);           // COLOR_BTNFACE
    case 18: return pal.color(QPalette::ButtonText);       // COLOR_BTNTEXT
    case 17: return pal.color(QPalette::Disabled, QPalette::Text); // COLOR_GRAYTEXT
    default: return pal.color(QPalette::Text);
    }
}

} // namespace

QColor colorFromWin(int winColor)
{
    const auto v = static_cast<quint32>(winColor);
    // Top bit set: the low byte is the system colour index, e.g. 0x80000008 gives 8, window text.
    if (v & 0x80000000u)
        return systemColor(int(v & 0xFFu));
    // Red is the low byte: 0x0000FF becomes QColor(255, 0, 0).
    return QColor(int(v & 0xFFu), int((v >> 8) & 0xFFu), int((v >> 16) & 0xFFu));
}

int winFromColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

SourceTokenInfo::SourceTokenInfo(QObject *parent) : QObject(parent) {}

void SourceTokenInfo::set(int tokenClass, int Look::*field, int value)
{
    // An unchanged value emits nothing, so editors do not restyle for nothing.
    if (!valid(tokenClass) || m_looks[size_t(tokenClass)].*field == value)
        return;
    m_looks[size_t(tokenClass)].*field = value;
    emit changed();
}

void SourceTokenInfo::SetForeColor(int tokenClass, int winColor) { set(tokenClass, &Look::fore, winColor); }
void SourceTokenInfo::SetBackColor(int tokenClass, int winColor) { set(tokenClass, &Look::back, winColor); }

// Bits other than Bold and Italic are dropped before storing.
void SourceTokenInfo::SetStyleFlags(int tokenClass, int flags)
{
    set(tokenClass, &Look::flags, flags & (Bold | Italic));
}

int SourceTokenInfo::ForeColor(int tokenClass) const
{
    return valid(tokenClass) ? m_looks[size_t(tokenClass)].fore : Look{}.fore;
}

int SourceTokenInfo::BackColor(int tokenClass) const
{
    return valid(tokenClass) ? m_looks[size_t(tokenClass)].back : Look{}.back;
}

int SourceTokenInfo::StyleFlags(int tokenClass) const
{
    return valid(tokenClass) ? m_looks[size_t(tokenClass)].flags : Look{}.flags;
}

} // namespace qmx
