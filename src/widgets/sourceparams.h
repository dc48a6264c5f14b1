#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <array>

namespace qmx {

// Font, colours and editing options shared by every editor of a document kind.
// Colours are Windows colour values (0x00BBGGRR). Editors follow changed().
class SourceViewParams : public QObject {
    Q_OBJECT
public:
    // Option slots the program fills with fixed values (3 or 0, 1, 2, 33).
    // They are kept for the program to read back and do not change the editor.
    static constexpr int OptionCount = 4;

    explicit SourceViewParams(QObject *parent = nullptr);

    void SetFontName(const QString &name);
    void SetFontSize(double points);
    void SetFontBold(bool bold);
    void SetFontItalic(bool italic);
    QString FontName() const { return m_fontName; }
    double FontSize() const { return m_fontSize; }
    bool FontBold() const { return m_bold; }
    bool FontItalic() const { return m_italic; }
    // The font as the editor uses it: a fixed-pitch fallback when the family is
    // missing, sizes of 0 or less read as 10 points.
    QFont Font() const;

    void SetTextColor(int winColor);
    void SetBackColor(int winColor);
    void SetSelTextColor(int winColor);
    void SetSelBackColor(int winColor);
    int TextColor() const { return m_text; }
    int BackColor() const { return m_back; }
    int SelTextColor() const { return m_selText; }
    int SelBackColor() const { return m_selBack; }

    // Tab stops every n characters; the editor uses at least 1.
    void SetTabWidth(int width);
    int TabWidth() const { return m_tabWidth; }
    void SetAutoIndent(bool on);
    bool AutoIndent() const { return m_autoIndent; }
    // 0: the Tab key and auto-indent put tab characters; other values: blanks.
    void SetTabOption(int option);
    int TabOption() const { return m_tabOption; }

    // index 0..OptionCount-1; other indices are ignored / read 0.
    void SetOption(int index, int value);
    int Option(int index) const;

Q_SIGNALS:
    void changed();

private:
    QString m_fontName = QStringLiteral("Courier New");
    double m_fontSize = 10;
    bool m_bold = false;
    bool m_italic = false;
    int m_text = 0x000000;
    int m_back = 0xFFFFFF;
    int m_selText = 0xFFFFFF;
    int m_selBack = 0x800000;   // navy, the Windows highlight
    int m_tabWidth = 8;
    bool m_autoIndent = false;
    int m_tabOption = 0;
    std::array<int, OptionCount> m_options{};
};

} // namespace qmx
