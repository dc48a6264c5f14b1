#pragma once

#include <Qsci/qscilexercustom.h>

#include <QPointer>

#include <vector>

namespace qmx {

class SourceLex;

// The Scintilla side of colouring for one editor. A QsciLexer serves a single
// editor, while the language rules (SourceLex) are shared by every editor of a
// device family, so each SourceView owns one of these reading the shared rules.
class SourceLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit SourceLexer(QObject *parent = nullptr);
    ~SourceLexer() override;

    const char *language() const override;
    QString description(int style) const override;
    // Styles whole lines from start's line to the line holding end - 1.
    void styleText(int start, int end) override;

    void setRules(const SourceLex *rules);
    const SourceLex *rules() const { return m_rules; }
    // Off: everything in the default class (plain text).
    void setColourise(bool on) { m_colourise = on; }
    bool colourise() const { return m_colourise; }

private:
    QPointer<const SourceLex> m_rules;
    bool m_colourise = true;
    std::vector<char> m_text;
    std::vector<char> m_styles;
};

} // namespace qmx
