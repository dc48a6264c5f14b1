/*
 * Maps each device kind to its keyword file and editor-support set, finds that file on disk, and
 * fills the set's lexer, view parameters and token colours from the document styles.
 * Configure_Editor_Kinds runs bConfig_Editor_Kind over every kind and shows a single error box.
 * bConfig_Editor_Kind treats set 4 as plain text (DocStyles[1], no keyword file) and the others as
 * device sets (DocStyles[2] plus a keyword file found by keywordFilePath). The sets are fetched
 * from G(); if any of the three parts is missing the kind counts as failed.
 */
#include "keywords.h"

#include "globals.h"
#include "helpers.h"
#include "msgbox.h"
#include "sourcelex.h"
#include "sourceparams.h"
#include "tokeninfo.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {

QString keywordFileName(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::UTavo: return QStringLiteral("TAVO_ALL.rw");
    case DeviceKind::Korvex: return QStringLiteral("KORVEX_ALL.rw");
    case DeviceKind::Ferdane: return QStringLiteral("FERDANE_ALL.rw");
    case DeviceKind::Marovelt: return QStringLiteral("MV_ALL.rw");
    // Any other kind, plain text included, has no keyword file and gets an empty name.
    default: return {};
    }
}

int editorSetOfKind(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::UTavo: return 0;
    case DeviceKind::Korvex: return 1;
    case DeviceKind::Ferdane: return 2;
    case DeviceKind::Marovelt: return 3;
    // Every kind not listed shares set 4.
    default: return 4;
    }
}

QString keywordFilePath(const QString &name)
{
    const QDir app(G().AppPath);
    const QString beside = app.filePath(name);
    // cleanPath folds the "..", so the path names the data directory itself.
    const QString shared = QDir::cleanPath(app.filePath(QStringLiteral("../share/qmxterm/") + name));
    // Each platform's own place first; the other one serves a program run
    // from an unpacked tree of the other layout.
#ifdef Q_OS_WIN
    const QString candidates[] = {beside, shared};
#else
    const QString candidates[] = {shared, beside};
#endif
    for (const QString &c : candidates)
        if (QFileInfo::exists(c))
            return c;
    // When neither place has the file, the platform's first choice is returned, so the later load
    // fails there.
    return candidates[0];
}

namespace {

void configureParams(SourceViewParams &p, const DocStyleRec &r, int firstOption)
{
    // Only option 0 differs between callers (0 for text, 3 for device kinds); the other numbered
    // options are fixed.
    p.SetOption(0, firstOption);
    p.SetOption(1, 1);
    p.SetOption(2, 2);
    p.SetTabWidth(r.Tab);
    p.SetTabOption(0);
    p.SetAutoIndent(r.AIndent != 0);
    p.SetFontName(r.Font);
    p.SetFontSize(r.Size);
    p.SetFontItalic(r.Italic[0] != 0);
    p.SetFontBold(r.Bold[0] != 0);
    p.SetTextColor(r.Forecolor);
    p.SetBackColor(r.Backcolor);
    p.SetOption(3, 33);
    p.SetSelTextColor(r.SelFGnd);
    p.SetSelBackColor(r.SelBGnd);
}

void setColors(SourceTokenInfo &t, int tokenClass, int fore, int back)
{
    t.SetForeColor(tokenClass, fore);
    t.SetBackColor(tokenClass, back);
}

} // namespace

bool bConfig_Editor_Kind(DeviceKind kind)
{
    GlobalState &g = G();
    const int set = editorSetOfKind(kind);
    SourceViewParams *params = g.SvParams(set);
    SourceLex *lex = g.SvLex(set);
    SourceTokenInfo *info = g.SvTokenInfo(set);
    // A set that is not there counts as a failure (true).
    if (!params || !lex || !info)
        return true;
    constexpr int White = 0xFFFFFF;

    if (set == 4) {
        const DocStyleRec &r = g.DocStyles[1];
        // Reset leaves the text set without keywords before its delimiters and options are set.
        lex->Reset();
        lex->SetCommentDelimiter(QStringLiteral("'"));
        lex->SetStringDelimiter(QStringLiteral("\""));
        lex->SetOptions(112);
        configureParams(*params, r, 0);
        // Every coloured class takes the document's own colours; classes 1 and 0 are white on
        // white.
        for (int c : {6, 7, 10, 3, 4, 2, 5, 9})
            setColors(*info, c, r.Forecolor, r.Backcolor);
        for (int c : {1, 0})
            setColors(*info, c, White, White);
        // Class 6 alone is italic; classes 10, 2 and 5 have their flags cleared.
        info->SetStyleFlags(6, SourceTokenInfo::Italic);
        for (int c : {10, 2, 5})
            info->SetStyleFlags(c, 0);
        // The text set never reports a failure.
        return false;
    }

    const DocStyleRec &r = g.DocStyles[2];
    // A missing file leaves the family without keywords (also when an earlier
    // run had loaded one). A corrupt one is reported, but the rest is still
    // set up so comments, strings and numbers keep their colours.
    const QString keywords = keywordFilePath(keywordFileName(kind));
    const SourceLex::LoadResult loaded = lex->LoadKeywordFile(0, keywords);
    // The trace records the path for both outcomes, loaded or not.
    g.Trace->mark(loaded == SourceLex::LoadResult::Loaded ? QStringLiteral("keywords") : QStringLiteral("keywords failed"),
                  keywords);
    // Only a corrupt file counts; any other load result that is not Loaded passes as no failure.
    const bool failed = loaded == SourceLex::LoadResult::Corrupt;
    lex->SetCommentDelimiter(QStringLiteral("'"));
    lex->SetStringDelimiter(QStringLiteral("\""));
    lex->SetOptions(113);
    configureParams(*params, r, 3);

    // Colour keys and style indices do not pair up by name: comments take the
    // Cmt colours but the style flags of index 2 (SymBold, SymItalic).
    struct Entry {
        int tokenClass, fore, back, styleIndex;
    };
    // Each row pairs a token class with a colour pair and a style index that iToken_Style reads
    // from DocStyles[2]; classes 3 and 4 share the data colours and index 5.
    const Entry entries[] = {
        {6, r.CmtFGnd, r.CmtBGnd, 2}, {7, r.StrFGnd, r.StrBGnd, 3}, {10, r.KWdFGnd, r.KWdBGnd, 4},
        {3, r.DtaFGnd, r.DtaBGnd, 5}, {4, r.DtaFGnd, r.DtaBGnd, 5}, {2, r.SymFGnd, r.SymBGnd, 6},
        {5, r.SpclFGnd, r.SpclBGnd, 7},
    };
    for (const Entry &e : entries)
        setColors(*info, e.tokenClass, e.fore, e.back);
    // Classes 9, 1 and 0 get fixed colours instead of style colours.
    setColors(*info, 9, 0xFFFF00, White);
    setColors(*info, 1, White, White);
    setColors(*info, 0, White, White);
    for (const Entry &e : entries)
        info->SetStyleFlags(e.tokenClass, iToken_Style(2, e.styleIndex));
    // Class 5 is forced bold and italic after the loop, overriding the flags its style index 7
    // gave it.
    info->SetStyleFlags(5, SourceTokenInfo::Bold | SourceTokenInfo::Italic);
    return failed;
}

bool Configure_Editor_Kinds(bool prefsFailed)
{
    bool failed = false;
    for (DeviceKind kind : {DeviceKind::UTavo, DeviceKind::Korvex, DeviceKind::Ferdane, DeviceKind::Marovelt,
                            DeviceKind::Text})
        failed = bConfig_Editor_Kind(kind) || failed;
    // The box is shown once, whether one kind failed, several did, or only the preferences.
    if (failed || prefsFailed)
        MsgBox(QStringLiteral("Corrupted or missing .INI or .RW File"), mb::OKOnly | mb::Critical,
               QStringLiteral("Preference Setup"));
    return failed;
}

} // namespace qmx
