#pragma once

#include <QColor>
#include <QObject>

#include <array>

namespace qmx {

// Token classes the lexer gives to text. The numbers are the ones the program
// passes to SourceTokenInfo; class 8 is never produced.
enum TokenClass : int {
    TokDefault = 0,     // words that are nothing else, punctuation
    TokWhitespace = 1,  // blanks, tabs, line ends
    TokName = 2,        // label/variable/flag words and the name or number after them
    TokNumber = 3,      // decimal integer or real
    TokHexNumber = 4,   // 0x1F, 0FFh
    TokOperator = 5,    // + - * / = < > & | ! ^ ~ % \ and operator words (AND, OR ...)
    TokComment = 6,
    TokString = 7,
    TokBadChar = 9,     // control characters and non-ASCII text outside comments and strings
    TokKeyword = 10,
};
inline constexpr int TokenClassCount = 11;

// Windows colour value 0x00BBGGRR. Values with the top bit set name a system
// colour (0x80000000 | COLOR_xxx) and map to the application palette.
QColor colorFromWin(int winColor);
int winFromColor(const QColor &c);

// Look of each token class: colours and bold/italic. One object serves every
// editor of a document kind; editors follow its changed() signal.
class SourceTokenInfo : public QObject {
    Q_OBJECT
public:
    enum StyleFlag : int { Bold = 1, Italic = 2 };

    explicit SourceTokenInfo(QObject *parent = nullptr);

    // Class numbers outside 0..10 are ignored by the setters and read as the defaults.
    void SetForeColor(int tokenClass, int winColor);
    void SetBackColor(int tokenClass, int winColor);
    void SetStyleFlags(int tokenClass, int flags);   // StyleFlag bits

    int ForeColor(int tokenClass) const;
    int BackColor(int tokenClass) const;
    int StyleFlags(int tokenClass) const;

Q_SIGNALS:
    void changed();

private:
    struct Look {
        int fore = 0x000000;
        int back = 0xFFFFFF;
        int flags = 0;
    };
    void set(int tokenClass, int Look::*field, int value);
    static bool valid(int tokenClass) { return tokenClass >= 0 && tokenClass < TokenClassCount; }
    std::array<Look, TokenClassCount> m_looks{};
};

} // namespace qmx
