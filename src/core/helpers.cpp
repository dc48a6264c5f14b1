/*
 * Turns document paths into caption text, lays out the terminal window, reads token style bits
 * from the document styles, and carries an edit document through the ask-to-save and write-to-disk
 * steps. strDisplay_Name and strCompact_Path read the FullName and UseFileName options from the
 * global state G(); strCompact_Path leaves the pixel fitting to strFit_Path. bSave_Changes asks
 * the operator, then calls Save_Edit_File or the main window's Save As. Save_Edit_File clears the
 * Modified flag in the editor and in the EditDocs record only after writeDocument succeeds, so
 * bSave_Changes can judge the outcome by that flag alone.
 */
#include "helpers.h"

#include "cp1252.h"
#include "msgbox.h"
#include "sourceview.h"
#include "twips.h"

#include <QFontMetrics>

namespace qmx {

QString strDisplay_Name(const QString &path, const QString &fallback)
{
    // UseFileName is tested first, so a zero there gives the fallback whatever FullName says; an
    // empty path also ends at the fallback.
    const GlobalState &g = G();
    if (g.UseFileName == 0)
        return fallback;
    if (g.FullName != 0)
        return path;
    if (!path.isEmpty())
        return strFile_Title(path);
    return fallback;
}

QString strCompact_Path(const QString &path, qint32 widthTwips, const QFontMetrics &fm)
{
    if (G().FullName == 0)
        return path;
    // Widths above 2300 twips lose 2300 before the pixel conversion; smaller ones are used whole,
    // e.g. 5000 becomes 2700 and 2000 stays 2000.
    const qint32 tw = widthTwips > 2300 ? widthTwips - 2300 : widthTwips;
    return strFit_Path(path, fm, Twips::forWidget().toPxX(tw));
}

QString strFit_Path(const QString &path, const QFontMetrics &fm, int pixelWidth)
{
    // A path that already fits is returned as it is, whatever its separators.
    if (fm.horizontalAdvance(path) <= pixelWidth)
        return path;
    const QString ellipsis = QStringLiteral("...");
    // A separator at index 0 or none at all skips the folder-wise shortening and goes straight to
    // Qt's middle elision below.
    const qsizetype sep = lastPathSeparator(path);
    if (sep > 0) {
        // Keep the file name and as many leading folders as fit.
        const QString tail = path.mid(sep);   // separator and file name
        // Only separators before the last one are collected, so the head never reaches the tail.
        // For "C:\a\bb\f.txt" the last separator is at 7, the cuts are 3 and 5, and with the 0
        // added the candidates are "...\f.txt", "C:\...\f.txt" and "C:\a\...\f.txt".
        QList<qsizetype> cuts;                // candidate head lengths, each ending after a separator
        for (qsizetype i = 0; i < sep; ++i) {
            const QChar c = path.at(i);
            if (c == QLatin1Char('\\') || c == QLatin1Char('/'))
                cuts << i + 1;
        }
        cuts.prepend(0);
        auto width = [&](qsizetype k) { return fm.horizontalAdvance(path.left(cuts[k]) + ellipsis + tail); };
        // If even the shortest candidate (no folders kept) is too wide, the folder form is dropped
        // for plain middle elision.
        if (width(0) <= pixelWidth) {
            qsizetype lo = 0, hi = cuts.size() - 1;   // widths grow with k
            while (lo < hi) {
                // Rounding mid up lets "lo = mid" always move, so the search ends on the longest
                // head that fits; with lo 0 and hi 2, mid is 1 and then 2.
                const qsizetype mid = (lo + hi + 1) / 2;
                if (width(mid) <= pixelWidth)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            return path.left(cuts[lo]) + ellipsis + tail;
        }
    }
    // A negative width is clamped to 0 before it reaches elidedText.
    return fm.elidedText(path, Qt::ElideMiddle, qMax(0, pixelWidth));
}

short iToken_Style(int docStyle, int styleIndex)
{
    const GlobalState &g = G();
    // Style indices run 0 to 9; an unknown document style or index reads as plain (0) instead of
    // indexing out of range.
    if (docStyle < 0 || docStyle >= int(g.DocStyles.size()) || styleIndex < 0 || styleIndex >= 10)
        return 0;
    const DocStyleRec &r = g.DocStyles[size_t(docStyle)];
    // Bold true and italic true give 3, italic alone gives 2.
    return short((r.Bold[size_t(styleIndex)] ? 1 : 0) | (r.Italic[size_t(styleIndex)] ? 2 : 0));
}

CommWindowLayout commWindowLayout(const CommWindowMetrics &m, bool funcKeysShown)
{
    CommWindowLayout l;
    l.panelHeight = m.displayHeight + 60;
    l.panelWidth = m.displayWidth + 120;
    // The window height stacks the padded panel, the status bar, the frame's extra height (outer
    // minus inner), 60 more and the function-key bar when shown. With display 4000, status 300,
    // window 5000, inner 4700 and a shown key bar of 400: panel 4060, window 4060+300+300+60+400 =
    // 5120.
    l.windowHeight = l.panelHeight + m.statusBarHeight + (m.windowHeight - m.innerHeight) + 60
        + (funcKeysShown ? m.funcKeyBarHeight : 0);
    l.windowWidth = m.panelLeft + l.panelWidth + 120;
    return l;
}

void Size_Comm_Window(int commIdx)
{
    GlobalState &g = G();
    // A negative index stands for the current terminal window.
    if (commIdx < 0)
        commIdx = g.CurCommIdx;
    CommWindowApi *w = g.commWindow(commIdx);
    // Nothing is resized unless the window exists, reports a normal state and has a CommDocs
    // entry.
    if (!w || !w->isNormalState() || commIdx >= g.CommDocs.size())
        return;
    w->applyCommLayout(commWindowLayout(w->commMetrics(), g.CommDocs[commIdx].FKeyEn != 0));
}

// Save As for the current edit window: the main window asks for the name.
static void saveUnderNewName()
{
    GlobalState &g = G();
    // ActiveKind is set before File_Save_As so that the main window's Save As acts on an edit
    // window.
    g.ActiveKind = ChildKind::Edit;
    if (g.Main)
        g.Main->File_Save_As();
}

bool bSave_Changes(int editIdx)
{
    GlobalState &g = G();
    // An index outside EditDocs has nothing to save, so the caller may go on.
    if (editIdx < 0 || editIdx >= g.EditDocs.size())
        return true;
    EditDocRec &doc = g.EditDocs[editIdx];
    if (!doc.Modified)
        return true;
    const int answer = MsgBox(QStringLiteral("Save Changes to ") + doc.Name + QStringLiteral("?"),
                              mb::YesNoCancel | mb::Question, QStringLiteral("Save Changes"));
    // Only Cancel stops the caller; No, or any answer other than Yes, lets the changes go.
    if (answer == mb::Cancel)
        return false;
    if (answer != mb::Yes)
        return true;
    // A document without a name, or still named "Program", has no file of its own yet, so it goes
    // through Save As.
    if (!doc.Name.isEmpty() && doc.Name != QLatin1String("Program")) {
        if (Save_Edit_File(editIdx, doc.Name))
            g.EditDocs[editIdx].Modified = vbFalse;
    } else {
        saveUnderNewName();
    }
    // A save that failed or was cancelled must not let the window close
    // and take the text with it.
    return !g.EditDocs[editIdx].Modified;
}

bool Save_Edit_File(int editIdx, const QString &path, KeepBackup backup)
{
    EditWindowApi *w = G().editWindow(editIdx);
    SourceView *ed = w ? w->editor() : nullptr;
    // Without an editor nothing is written and no message is shown.
    if (!ed)
        return false;
    if (isReadOnlyFile(path)) {
        const int answer = MsgBox(QStringLiteral("The file ") + path
                                      + QStringLiteral(" is read-only and was not saved.\nSave it under another name?"),
                                  mb::YesNo | mb::Exclamation, QStringLiteral("Save"));
        if (answer == mb::Yes)
            saveUnderNewName();
        // The read-only case returns false even when Save As was offered and taken, so the caller
        // does not treat this path as saved.
        return false;
    }

    QByteArray bytes;
    const int n = ed->NumLines();
    for (int i = 0; i < n; ++i) {
        QString line = ed->GetLine(i);
        qsizetype end = line.size();
        // Only spaces are stripped; tabs and other blanks stay.
        while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
            --end;
        line.truncate(end);
        // The empty line after a final break is not a line of its own; a last
        // line without a break is still written.
        if (i == n - 1 && line.isEmpty())
            break;
        // Every written line, the last one included, ends in CR LF: lines "a  " and "b" give
        // "a\r\nb\r\n", as do "a", "b" and a final empty line.
        bytes += cp1252::encode(line);
        bytes += "\r\n";
    }

    QString reason;
    // writeDocument fills reason on failure; the flags below are untouched then, so the document
    // stays modified.
    if (!writeDocument(path, bytes, backup, &reason)) {
        MsgBox(QStringLiteral("The file ") + path + QStringLiteral(" could not be saved: ") + reason
                   + QStringLiteral("\nThe document was not changed on disk and is still open."),
               mb::OKOnly | mb::Critical, QStringLiteral("Save"));
        return false;
    }
    ed->setModified(false);
    // The EditDocs record is only cleared when the index is inside the list; the editor's own flag
    // is cleared regardless.
    if (editIdx < G().EditDocs.size())
        G().EditDocs[editIdx].Modified = vbFalse;
    // The window is told last, after both flags are already false.
    w->modifiedChanged();
    return true;
}

} // namespace qmx
