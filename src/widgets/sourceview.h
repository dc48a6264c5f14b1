#pragma once

#include "sourcelex.h"
#include "sourceparams.h"
#include "tokeninfo.h"

#include <Qsci/qsciscintilla.h>

#include <QPointer>

namespace qmx {

class SourceLexer;

// The program editor control: a Scintilla editor coloured by our own lexer.
// Font, colours and options come from a shared SourceViewParams, the look of
// each token class from a shared SourceTokenInfo, the language from a shared
// SourceLex (LexParams). Changes to any of them reach the editor by itself on
// the next turn of the event loop; Refresh() applies them at once.
//
// Text is Windows-1252 on disk and Unicode here: GetLine returns decoded text,
// cp1252::encode gives the file bytes back. Characters the code page lacks turn
// into '?' as they are typed, pasted, dropped or inserted, so what is shown is
// what is saved.
// Lines and columns count from 0; columns count characters (a tab is one).
//
// Typing must stay quick in very long programs, so QsciScintilla's
// textChanged() and linesChanged() are not emitted, and the editor has a plain
// accessibility interface instead of QScintilla's (both unless a screen
// reader is active); follow modifiedChanged() and caretMoved() instead.
class SourceView : public QsciScintilla {
    Q_OBJECT
public:
    explicit SourceView(QWidget *parent = nullptr);
    ~SourceView() override;

    // The shared objects are not owned; null means built-in defaults
    // (no lexer: nothing coloured).
    void setParams(SourceViewParams *params);
    SourceViewParams *Params() const { return m_params; }
    void setTokenInfo(SourceTokenInfo *info);
    SourceTokenInfo *TokenInfo() const { return m_tokenInfo; }
    void setLexParams(SourceLex *lex);
    SourceLex *LexParams() const { return m_lex; }
    // The program sets this to false for plain-text documents only: no token
    // colouring at all, every character in the default text style.
    void setColourise(bool on);
    bool Colourise() const;
    // Kept for the program; no meaning to the editor.
    void setExtraData(int value) { m_extraData = value; }
    int ExtraData() const { return m_extraData; }

    // Empty document: no undo, not modified.
    void Initialize();
    // Replaces the text with the file's bytes (Windows-1252), line ends as
    // they are. Afterwards nothing can be undone and Modified is false.
    // False (text unchanged, *error set when given) when the file can't be read.
    bool LoadFile(const QString &path, QString *error = nullptr);
    // Counts the empty line after a final line break: "a\r\nb\r\n" has 3.
    int NumLines() const;
    // Line text without its line end; empty for an index out of range.
    QString GetLine(int index) const;
    // The whole text as file bytes (Windows-1252), line ends as they stand.
    QByteArray FileBytes() const;
    // Inserts text as it is (line ends included) at a line and column. A column
    // past the line's end means its end; a line past the last means the end of
    // the document; negative values mean 0. The caret stays where it was.
    void Insert(const QString &text, int line, int col);

    // True after any edit, and after setModified(true), until setModified(false)
    // or an undo back to the last unmodified state.
    bool Modified() const;
    void setModified(bool modified) override;
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    void ClearUndoStack();

    // Caret line and column; the second form also gives the selection anchor.
    void GetCaretPos(int &line, int &col) const;
    void GetCaretPos(int &line, int &col, int &anchorLine, int &anchorCol) const;

    // Applies the shared objects now and recolours the text.
    void Refresh();

Q_SIGNALS:
    void modifiedChanged(bool modified);
    // Reported as the editor updates its display after the caret moved.
    void caretMoved(int line, int col);
    // The Insert key switched between insert and overwrite (overwriteMode()).
    void overwriteModeChanged(bool overwrite);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;

private:
    template <typename Shared>
    void follow(QPointer<Shared> &slot, QMetaObject::Connection &conn, Shared *object);
    void applyLook();
    void updateEventMask();
    void scheduleRefresh();
    void updateModified();
    void updateCaret();
    void lineCol(long pos, int &line, int &col) const;
    long positionOf(int line, int col) const;
    QString textRange(long start, long end) const;
    void replaceText(const QByteArray &utf8);

    SourceLexer *m_lexer;
    QPointer<SourceViewParams> m_params;
    QPointer<SourceTokenInfo> m_tokenInfo;
    QPointer<SourceLex> m_lex;
    QMetaObject::Connection m_paramsConn, m_tokenConn, m_lexConn;
    SourceViewParams m_defaultParams;
    SourceTokenInfo m_defaultTokenInfo;

    int m_extraData = 0;
    bool m_forcedModified = false;
    bool m_lastModified = false;
    bool m_loading = false;
    bool m_refreshPending = false;
    int m_caretLine = -1;
    int m_caretCol = -1;
};

} // namespace qmx
