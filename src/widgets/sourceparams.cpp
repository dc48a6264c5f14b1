/*
 * Holds the font, colour and editing settings that several editors read. Each look-affecting
 * setter goes through assign, which stores the value and emits changed only when the value
 * differs. Font builds the QFont editors use from the stored fields. The option slots are stored
 * apart and never signal.
 */
#include "sourceparams.h"

namespace qmx {

namespace {

// Emitting only on a real change means a setter called again with the current value does not make
// the following editors refresh. Doubles are compared exactly.
template <typename T>
void assign(SourceViewParams *p, T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit p->changed();
}

} // namespace

SourceViewParams::SourceViewParams(QObject *parent) : QObject(parent) {}

void SourceViewParams::SetFontName(const QString &name) { assign(this, m_fontName, name); }
void SourceViewParams::SetFontSize(double points) { assign(this, m_fontSize, points); }
void SourceViewParams::SetFontBold(bool bold) { assign(this, m_bold, bold); }
void SourceViewParams::SetFontItalic(bool italic) { assign(this, m_italic, italic); }

QFont SourceViewParams::Font() const
{
    QFont f(m_fontName);
    // Program files are column-aligned: a missing family must fall back to a
    // fixed-pitch font, not the proportional default.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // A size of 0 or less, which QFont cannot take, falls back to 10 points.
    f.setPointSizeF(m_fontSize > 0 ? m_fontSize : 10.0);
    f.setBold(m_bold);
    f.setItalic(m_italic);
    return f;
}

void SourceViewParams::SetTextColor(int winColor) { assign(this, m_text, winColor); }
void SourceViewParams::SetBackColor(int winColor) { assign(this, m_back, winColor); }
void SourceViewParams::SetSelTextColor(int winColor) { assign(this, m_selText, winColor); }
void SourceViewParams::SetSelBackColor(int winColor) { assign(this, m_selBack, winColor); }
void SourceViewParams::SetTabWidth(int width) { assign(this, m_tabWidth, width); }
void SourceViewParams::SetAutoIndent(bool on) { assign(this, m_autoIndent, on); }
void SourceViewParams::SetTabOption(int option) { assign(this, m_tabOption, option); }

void SourceViewParams::SetOption(int index, int value)
{
    // An index outside 0 to OptionCount - 1 is dropped silently, so m_options is never indexed out
    // of range.
    if (index >= 0 && index < OptionCount)
        m_options[size_t(index)] = value;   // no effect on the look: no signal
}

int SourceViewParams::Option(int index) const
{
    return (index >= 0 && index < OptionCount) ? m_options[size_t(index)] : 0;
}

} // namespace qmx
