/*
 * Backs the options dialog. It maps page requests to tabs, converts colours between stored values
 * and palette indices, limits numeric boxes, and handles baud, device and port choices.
 * OptionsModel holds a working copy of the editor styles, the current terminal record, the port
 * map and the general settings. Each edit goes through assign, which marks the current tab changed
 * only when the value differs. apply writes the current tab, and applyChanged writes every changed
 * tab. Terminal tabs write to the records chosen by that tab's own apply-to ticks and tell
 * OptionsTargets which windows to refresh.
 */
#include "optionsmodel.h"

#include "preferences.h"
#include "termpalette.h"

namespace qmx {

// ---- Pages --------------------------------------------------------------

int iOptions_Tab(OptionsPage pageRequest)
{
    // Any request not listed, TextEditorForTerminal included, opens the text-editor tab.
    switch (pageRequest) {
    case OptionsPage::ProgramEditor: return TabProgramEditor;
    case OptionsPage::TerminalFormat: return TabTerminalFormat;
    case OptionsPage::CommSettings: return TabCommSettings;
    case OptionsPage::General: return TabGeneral;
    default: return TabTextEditor;
    }
}

bool bOptions_For_Terminal(OptionsPage pageRequest)
{
    // Only these requests make the terminal pages editable; see pageEditable.
    return pageRequest == OptionsPage::TerminalFormat || pageRequest == OptionsPage::CommSettings
           || pageRequest == OptionsPage::TextEditorForTerminal;
}

int iNext_Options_Tab(int tab)
{
    // Cycles through 1..OptionsTabCount. The last tab or an out-of-range tab goes to 1.
    return tab >= OptionsTabCount || tab < 1 ? 1 : tab + 1;
}

// ---- Colours and styles -----------------------------------------------------

short iGet_Color(qint32 colour)
{
    // Maps a stored colour to its palette index; lPalette_Color maps the other way.
    return short(PaletteIndexOfWinColor(quint32(colour)));
}

qint32 lPalette_Color(int index)
{
    return qint32(PaletteWinColor(index));
}

// List positions are the item numbers of docStyleColour: 0 text, 1 background, 2 and 3 selection,
// then pairs up to 15. Other tabs list nothing, so setColour rejects every item on them.
QStringList colourItems(int tab)
{
    static const QStringList editor{
        QStringLiteral("Text"), QStringLiteral("BackGround"),
        QStringLiteral("Select Foreground"), QStringLiteral("Select Background")};
    switch (tab) {
    case TabTextEditor:
        return editor;
    case TabProgramEditor:
        return editor + QStringList{
            QStringLiteral("Comment Foreground"), QStringLiteral("Comment Background"),
            QStringLiteral("String Foreground"), QStringLiteral("String Background"),
            QStringLiteral("Key Word Foreground"), QStringLiteral("Key Word Background"),
            QStringLiteral("Numbers Foreground"), QStringLiteral("Numbers Background"),
            QStringLiteral("LBL/VAR/FLG Foreground"), QStringLiteral("LBL/VAR/FLG Background"),
            QStringLiteral("Math/Logic Foreground"), QStringLiteral("Math/Logic Background")};
    case TabTerminalFormat:
        return {QStringLiteral("Text"), QStringLiteral("BackGround")};
    default:
        return {};
    }
}

// Returns a reference, so the same numbering serves both reading and writing. Item 0 and any
// unlisted number give Forecolor.
qint32 &docStyleColour(DocStyleRec &s, int item)
{
    switch (item) {
    case 1: return s.Backcolor;
    case 2: return s.SelFGnd;
    case 3: return s.SelBGnd;
    case 4: return s.CmtFGnd;
    case 5: return s.CmtBGnd;
    case 6: return s.StrFGnd;
    case 7: return s.StrBGnd;
    case 8: return s.KWdFGnd;
    case 9: return s.KWdBGnd;
    case 10: return s.DtaFGnd;
    case 11: return s.DtaBGnd;
    case 12: return s.SymFGnd;
    case 13: return s.SymBGnd;
    case 14: return s.SpclFGnd;
    case 15: return s.SpclBGnd;
    default: return s.Forecolor;
    }
}

int iItem_Style(int item)
{
    // i / 2 with halves going to the even neighbour.
    const int half = item / 2;
    // Traced: 0→0, 1→0, 2→1, 3→2, 4→2, 5→2, 6→3, 7→4.
    if (item % 2 == 0)
        return half;
    return half % 2 == 0 ? half : half + 1;
}

// ---- Numeric boxes ---------------------------------------------------------------

NumRange numRange(NumField field)
{
    switch (field) {
    case NumField::Tabs: return {0, 16};
    case NumField::Margin: return {0, 999};
    case NumField::CharDelay:
    case NumField::LineDelay: return {0, 999};
    case NumField::FuncGrpCt: return {1, MaxFuncKeyGroups};
    case NumField::LastLdMax: return {0, 16};
    case NumField::Rows: return {1, TerminalMaxRows};
    case NumField::Columns: return {1, TerminalMaxColumns};
    case NumField::ScrollRows: return {0, 32767};
    }
    // A value outside the enum gets a default range.
    return {};
}

bool bNumeric_Key(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads only the leading digits, so "12ab" gives 12. Text without a leading digit, such as "" or
// "-5", gives the minimum. The result is clamped, so Rows "0" becomes 1.
int iLimit_Value(NumField field, const QString &text)
{
    const NumRange r = numRange(field);
    qsizetype n = 0;
    while (n < text.size() && bNumeric_Key(text.at(n)))
        ++n;
    if (n == 0)
        return r.min;
    // More digits than any limit has: far beyond the range.
    if (n > 9)
        return r.max;
    return std::clamp(text.left(n).toInt(), r.min, r.max);
}

// ---- Serial settings ----------------------------------------------------------

const QStringList BaudRates{QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                            QStringLiteral("38400"), QStringLiteral("115200")};
const QStringList ScrollBackSizes{QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
                                  QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("1000"),
                                  QStringLiteral("2000")};

int iBaud_Index(const QString &settings)
{
    // The first comma field of "9600,N,8,1" is "9600", index 1. An unknown rate also gives index
    // 1.
    const qsizetype i = BaudRates.indexOf(settings.section(u',', 0, 0).trimmed());
    return i < 0 ? 1 : int(i);
}

int iStored_Baud_Index(const QString &settings)
{
    const int i = iBaud_Index(settings);
    // Indices above 3 (115200) fall back to index 1.
    return i > 3 ? 1 : i;
}

DeviceDelays deviceDelays(DeviceKind device)
{
    switch (device) {
    case DeviceKind::Other740J: return {10, 200};
    case DeviceKind::Hmi: return {0, 55};
    case DeviceKind::Korvex:
    case DeviceKind::Ferdane:
    case DeviceKind::Marovelt: return {0, 60};
    // Devices not listed get no delays.
    default: return {0, 0};
    }
}

DeviceOption deviceOption(DeviceKind device)
{
    switch (device) {
    case DeviceKind::UTavo: return {QStringLiteral("uTavo"), QStringLiteral("TAVO - micro TAVO Motion Controllers")};
    case DeviceKind::Other740J: return {QStringLiteral("Other"), QStringLiteral("740J - QX2210J - Gorvath LI/E - Gorvath HI/E")};
    case DeviceKind::Hmi: return {QStringLiteral("HMI"), QStringLiteral("Human/Machine Interface")};
    case DeviceKind::Korvex: return {QStringLiteral("KVI"), QStringLiteral("Korvex/Halvyn Motion Controllers")};
    case DeviceKind::Ferdane: return {QStringLiteral("MVI"), QStringLiteral("Marovelt Motion Controllers")};
    case DeviceKind::Marovelt: return {QStringLiteral("MV"), QStringLiteral("Marovelt Drive - MVM, MVO or MVT")};
    default: return {};
    }
}

QString strTransfer_Tip(const QString &tip, bool upload, DeviceKind device)
{
    // Indexed by the device code, and codes outside 1..6 name nothing.
    static const char *const names[] = {"", "uTavo", "740J", "HMI", "Korvex", "Ferdane", "MV[C,M,O,T]"};
    const short code = deviceCode(device);
    const QString name = QString::fromLatin1(code >= 1 && code <= 6 ? names[code] : "");
    const QString sep = upload ? QStringLiteral(" from ") : QStringLiteral(" to ");
    // The last separator is used, so earlier text is kept. Example: upload of "Upload from X"
    // gives "Upload from " plus the new name. A tip without the separator is rebuilt from scratch.
    const qsizetype at = tip.lastIndexOf(sep);
    if (at < 0)
        return (upload ? QStringLiteral("Upload") : QStringLiteral("Download")) + sep + name;
    return tip.left(at + sep.size()) + name;
}

QList<PresentPort> Stable_Port_Names(QList<PresentPort> ports, const QString &byIdDir)
{
    // Each path with a stable name under byIdDir is replaced by it. Others keep their path.
    for (PresentPort &p : ports) {
        const QString stable = byIdName(p.path, byIdDir);
        if (!stable.isEmpty())
            p.path = stable;
    }
    return ports;
}

void Resize_Func_Groups(CommRec &rec)
{
    // Clamps the count to 1..MaxFuncKeyGroups and pads missing names as "Group1", "Group2", and so
    // on. Names and keys are then cut to fit, ten keys per group. An FGroupCt of 0 becomes one
    // group of ten keys.
    const int groups = std::clamp<int>(rec.FGroupCt, 1, MaxFuncKeyGroups);
    rec.FGroupCt = short(groups);
    while (rec.FGrpName.size() < groups)
        rec.FGrpName.append(QStringLiteral("Group%1").arg(rec.FGrpName.size() + 1));
    rec.FGrpName.resize(groups);
    rec.FuncKeys.resize(qsizetype(groups) * 10);
    // FGroup is the first key of the shown group.
    if (rec.FGroup < 0 || rec.FGroup >= groups * 10)
        rec.FGroup = 0;
}

// ---- Working copy -------------------------------------------------------------

namespace {

// Reads a document style into the editable form. The base font flags come from slot 0 of the style
// arrays.
FormatWork editorWork(const DocStyleRec &s)
{
    FormatWork w;
    w.Font = s.Font;
    w.Size = s.Size;
    w.Bold = s.Bold[0];
    w.Italic = s.Italic[0];
    // docStyleColour takes a non-const reference, so it reads from a local copy.
    DocStyleRec copy = s;
    for (int i = 0; i < 16; ++i)
        w.Colour[i] = iGet_Color(docStyleColour(copy, i));
    w.StyleBold = s.Bold;
    w.StyleItalic = s.Italic;
    w.Tab = s.Tab;
    w.TabEn = s.TabEn;
    w.AIndent = s.AIndent;
    w.Margin = s.Margin;
    return w;
}

vbBool vb(bool on)
{
    return on ? vbTrue : vbFalse;
}

} // namespace

OptionsModel::OptionsModel(GlobalRecords &g, OptionsPage page, OptionsTargets *targets)
    : m_g(g), m_targets(targets)
{
    m_forTerminal = bOptions_For_Terminal(page);
    m_format[0] = editorWork(g.DocStyles[1]);
    m_format[1] = editorWork(g.DocStyles[2]);

    // An out-of-range current index falls back to record 0.
    const int cur = g.CurCommIdx >= 0 && g.CurCommIdx < g.CommDocs.size() ? g.CurCommIdx : 0;
    m_term = g.CommDocs.value(cur);
    // The record as first read is kept, so setDevice can restore its values and applyCommSettings
    // can renew it.
    m_stored = m_term;
    FormatWork &t = m_format[2];
    t.Font = m_term.Font;
    t.Size = m_term.Size;
    t.Bold = m_term.Bold;
    t.Italic = m_term.Italic;
    // Terminal records hold palette indices directly, unlike document styles, so they are only
    // clamped here.
    t.Colour[0] = short(std::clamp(m_term.Forecolor, 0, kPaletteSize - 1));
    t.Colour[1] = short(std::clamp(m_term.Backcolor, 0, kPaletteSize - 1));
    m_baud = iBaud_Index(m_term.Settings);
    m_ports = g.Ports;

    m_general = {g.FullName, g.RemFileHistory, g.MaxFileHistoryCt, g.AutoReconnect};
    // The current tab is set last, so a terminal tab loads its own ticks.
    setCurrentTab(iOptions_Tab(page));
}

void OptionsModel::setCurrentTab(int tab)
{
    m_tab = std::clamp(tab, 1, OptionsTabCount);
    // Each terminal tab keeps its own ticks. Other tabs keep whatever m_ticks holds.
    if (pageEditable(m_tab) && (m_tab == TabTerminalFormat || m_tab == TabCommSettings))
        m_ticks = m_termTicks[m_tab - TabTerminalFormat];
}

bool OptionsModel::pageEditable(int tab) const
{
    return (tab != TabTerminalFormat && tab != TabCommSettings) || m_forTerminal;
}

bool OptionsModel::changed(int tab) const
{
    return tab >= 1 && tab <= OptionsTabCount && m_changed[tab - 1];
}

void OptionsModel::markChanged()
{
    // Edits count only once m_loaded is set and only on an editable page, so setting up the
    // controls marks nothing.
    if (m_loaded && pageEditable(m_tab))
        m_changed[m_tab - 1] = true;
}

void OptionsModel::setApplyTo(quint8 ticks)
{
    // Bits other than the three apply-to flags are dropped.
    m_ticks = ticks & (ApplyDefault | ApplyActive | ApplyAll);
    if (m_forTerminal && (m_tab == TabTerminalFormat || m_tab == TabCommSettings))
        m_termTicks[m_tab - TabTerminalFormat] = m_ticks;
}

template <class T> void OptionsModel::assign(T &field, const T &value)
{
    // Equal values leave the changed flag alone, so redoing an edit marks nothing.
    if (field == value)
        return;
    field = value;
    markChanged();
}

// ---- Edits ----------------------------------------------------------------------

void OptionsModel::setFont(const QString &name, float size)
{
    FormatWork &w = format(m_tab);
    assign(w.Font, name);
    assign(w.Size, size);
}

void OptionsModel::setColour(int item, short paletteIndex)
{
    // Only items the current page lists can change. The palette index is clamped into the palette.
    if (item < 0 || item >= colourItems(m_tab).size())
        return;
    assign(format(m_tab).Colour[item], short(std::clamp<int>(paletteIndex, 0, kPaletteSize - 1)));
}

vbBool &OptionsModel::styleFlag(int item, bool italic)
{
    FormatWork &w = format(m_tab);
    // The terminal page has one bold and one italic flag, whatever the item.
    if (m_tab == TabTerminalFormat)
        return italic ? w.Italic : w.Bold;
    // Editor items share style slots through iItem_Style, clamped to 0..9.
    const int s = std::clamp(iItem_Style(item), 0, 9);
    return italic ? w.StyleItalic[s] : w.StyleBold[s];
}

bool OptionsModel::bold(int item) const
{
    // const_cast only reuses styleFlag's lookup; nothing is written.
    return const_cast<OptionsModel *>(this)->styleFlag(item, false) != 0;
}

bool OptionsModel::italic(int item) const
{
    return const_cast<OptionsModel *>(this)->styleFlag(item, true) != 0;
}

void OptionsModel::setStyle(int item, bool italic, bool on)
{
    // Example: setBold(4, true) sets StyleBold[2] and then clears StyleItalic[2].
    assign(styleFlag(item, italic), vb(on));
    // The terminal page has two items only; the base font may be both.
    if (on && item >= 2 && m_tab != TabTerminalFormat)
        assign(styleFlag(item, !italic), vbFalse);
}

void OptionsModel::setBold(int item, bool on) { setStyle(item, false, on); }
void OptionsModel::setItalic(int item, bool on) { setStyle(item, true, on); }

void OptionsModel::setTabs(int tabs)
{
    const NumRange r = numRange(NumField::Tabs);
    assign(format(m_tab).Tab, short(std::clamp(tabs, r.min, r.max)));
}

void OptionsModel::setTabEn(bool on) { assign(format(m_tab).TabEn, vb(on)); }
void OptionsModel::setAutoIndent(bool on) { assign(format(m_tab).AIndent, vb(on)); }

void OptionsModel::setMargin(int margin)
{
    const NumRange r = numRange(NumField::Margin);
    assign(format(m_tab).Margin, qint32(std::clamp(margin, r.min, r.max)));
}

void OptionsModel::setTermName(const QString &name) { assign(m_term.Name, name); }
void OptionsModel::setAutoName(bool on) { assign(m_term.AutoName, vb(on)); }

void OptionsModel::setPort(short port)
{
    assign(m_term.Port, short(std::clamp<int>(port, 1, PortCount)));
}

// A path already mapped to a port number selects that number. Otherwise the path is mapped onto
// the current port, clamped to 1..PortCount. Returns the chosen number.
short OptionsModel::choosePortDevice(const QString &path)
{
    for (short n = 1; n <= PortCount; ++n) {
        if (m_ports.devicePath(n) == path) {
            setPort(n);
            return n;
        }
    }
    const short n = short(std::clamp<int>(m_term.Port, 1, PortCount));
    m_ports.setPath(n, path);
    // The map is part of what this page applies, even when the number stays.
    markChanged();
    setPort(n);
    return n;
}

// Clamped to the list, so 4 (115200) is the highest.
void OptionsModel::setBaudIndex(int index) { assign(m_baud, std::clamp(index, 0, int(BaudRates.size()) - 1)); }

// Going through iLimit_Value means a negative number, formatted with '-', becomes the range
// minimum.
void OptionsModel::setCharDelay(int ms) { assign(m_term.CharDelay, qint32(iLimit_Value(NumField::CharDelay, QString::number(ms)))); }
void OptionsModel::setLineDelay(int ms) { assign(m_term.LineDelay, qint32(iLimit_Value(NumField::LineDelay, QString::number(ms)))); }
void OptionsModel::setRows(int rows) { assign(m_term.Rows, short(iLimit_Value(NumField::Rows, QString::number(rows)))); }
void OptionsModel::setColumns(int columns) { assign(m_term.Columns, short(iLimit_Value(NumField::Columns, QString::number(columns)))); }
void OptionsModel::setScrollRows(int rows) { assign(m_term.ScrollRows, short(iLimit_Value(NumField::ScrollRows, QString::number(rows)))); }
void OptionsModel::setBlockCursor(bool block) { assign(m_term.BlockCursor, short(block ? 1 : 0)); }
void OptionsModel::setFuncKeysEnabled(bool on) { assign(m_term.FKeyEn, vb(on)); }
void OptionsModel::setFuncGroupCount(int count) { assign(m_term.FGroupCt, short(iLimit_Value(NumField::FuncGrpCt, QString::number(count)))); }
void OptionsModel::setCANInterface(bool on) { assign(m_term.CANInterface, vb(on)); }

void OptionsModel::setDevice(DeviceKind device)
{
    // Choosing a device other than the stored one loads its default delays, plus 9600 baud for
    // Other740J. Choosing the stored device again restores its stored delays and baud.
    if (device != deviceKind(m_stored.Device)) {
        const DeviceDelays d = deviceDelays(device);
        assign(m_term.CharDelay, d.charDelay);
        assign(m_term.LineDelay, d.lineDelay);
        if (device == DeviceKind::Other740J)
            assign(m_baud, 1);
    } else {
        assign(m_term.CharDelay, m_stored.CharDelay);
        assign(m_term.LineDelay, m_stored.LineDelay);
        if (device == DeviceKind::Other740J)
            assign(m_baud, iStored_Baud_Index(m_stored.Settings));
    }
    assign(m_term.Device, deviceCode(device));
}

// Any nonzero mode is stored as 1.
void OptionsModel::setFullName(short mode) { assign(m_general.FullName, short(mode ? 1 : 0)); }
void OptionsModel::setRemFileHistory(bool on) { assign(m_general.RemFileHistory, short(on ? 1 : 0)); }

void OptionsModel::setMaxFileHistory(int count)
{
    assign(m_general.MaxFileHistoryCt, short(iLimit_Value(NumField::LastLdMax, QString::number(count))));
}

void OptionsModel::setAutoReconnect(bool on) { assign(m_general.AutoReconnect, vb(on)); }

// ---- Applying -------------------------------------------------------------------

void OptionsModel::apply()
{
    applyTab(m_tab);
}

void OptionsModel::applyChanged()
{
    for (int tab = 1; tab <= OptionsTabCount; ++tab)
        if (changed(tab))
            applyTab(tab);
}

void OptionsModel::applyTab(int tab)
{
    if (tab < 1 || tab > OptionsTabCount)
        return;
    // A page that is not editable has its flag cleared without writing anything.
    if (pageEditable(tab)) {
        switch (tab) {
        case TabTextEditor:
        case TabProgramEditor: applyEditor(tab); break;
        case TabTerminalFormat: applyTerminalFormat(); break;
        case TabCommSettings: applyCommSettings(); break;
        case TabGeneral: applyGeneral(); break;
        }
    }
    m_changed[tab - 1] = false;
}

// Copies the form into a document style. items limits how many colours are written.
void OptionsModel::writeFormat(const FormatWork &w, DocStyleRec &s, int items) const
{
    s.Font = w.Font;
    s.Size = w.Size;
    // Only the items the page lists: colours outside the palette elsewhere stay.
    for (int i = 0; i < items; ++i)
        docStyleColour(s, i) = lPalette_Color(w.Colour[i]);
    s.Tab = w.Tab;
    s.TabEn = w.TabEn;
    s.AIndent = w.AIndent;
    s.Margin = w.Margin;
    s.Bold = w.StyleBold;
    s.Italic = w.StyleItalic;
}

void OptionsModel::applyEditor(int tab)
{
    // Edit windows have no style record of their own: every tick writes the
    // shared style of the document kind; the ticks choose which windows
    // recolour now.
    if (!m_ticks)
        return;
    // Nothing is written when no tick is set.
    writeFormat(format(tab), m_g.DocStyles[tab], int(colourItems(tab).size()));
    if (!m_targets)
        return;
    // All takes precedence over Active. Edit window 0 is skipped, and a CurEditIdx below 1 means
    // there is no active window.
    if (m_ticks & ApplyAll) {
        for (int i = 1; i < m_g.EditDocs.size(); ++i)
            m_targets->Set_Editor(i);
    } else if (m_ticks & ApplyActive) {
        if (m_g.CurEditIdx >= 1)
            m_targets->Set_Editor(m_g.CurEditIdx);
    }
}

// Example: Default and Active ticked with current record 2 give [0, 2] and includesActive true.
// With a current index of 0, includesActive is always false.
QList<int> OptionsModel::commTargets(int tab, bool *includesActive) const
{
    // A terminal page applies with its own ticks, also when OK applies it
    // from another page.
    const quint8 ticks = m_termTicks[tab - TabTerminalFormat];
    QList<int> targets;
    if (ticks & ApplyDefault)
        targets.append(0);
    const int cur = m_g.CurCommIdx;
    if (ticks & ApplyAll) {
        for (int i = 1; i < m_g.CommDocs.size(); ++i)
            targets.append(i);
    } else if ((ticks & ApplyActive) && cur >= 1 && cur < m_g.CommDocs.size()) {
        targets.append(cur);
    }
    *includesActive = cur >= 1 && targets.contains(cur);
    return targets;
}

void OptionsModel::writeTerminalLook(CommRec &rec) const
{
    const FormatWork &w = m_format[2];
    rec.Font = w.Font;
    rec.Size = w.Size;
    rec.Bold = w.Bold;
    rec.Italic = w.Italic;
    rec.Forecolor = w.Colour[0];
    rec.Backcolor = w.Colour[1];
    rec.AutoName = m_term.AutoName;
    // An automatic name uses the target record's own port, so port 3 gives "Terminal 3".
    rec.Name = m_term.AutoName ? QStringLiteral("Terminal %1").arg(rec.Port) : m_term.Name;
}

void OptionsModel::applyTerminalFormat()
{
    bool active = false;
    for (int i : commTargets(TabTerminalFormat, &active)) {
        writeTerminalLook(m_g.CommDocs[i]);
        // Record 0 is written, but no window is told about it.
        if (i > 0 && m_targets)
            m_targets->Set_Terminal(i, TerminalChange::Display);
    }
}

void OptionsModel::writeCommSettings(CommRec &rec) const
{
    rec.Port = m_term.Port;
    // An index outside the list writes 9600. The format part is always ",N,8,1".
    rec.Settings = BaudRates.value(m_baud, BaudRates.at(1)) + QStringLiteral(",N,8,1");
    rec.TranslateCR = m_term.TranslateCR;
    rec.CRTranslate = m_term.CRTranslate;
    rec.ControlHEX = m_term.ControlHEX;
    rec.NotCRLF = m_term.NotCRLF;
    rec.DisplayHEX = m_term.DisplayHEX;
    rec.RTSActive = m_term.RTSActive;
    rec.DTRActive = m_term.DTRActive;
    rec.Rows = m_term.Rows;
    rec.Columns = m_term.Columns;
    rec.ScrollRows = m_term.ScrollRows;
    rec.BlockCursor = m_term.BlockCursor ? 1 : 0;
    rec.CharDelay = m_term.CharDelay;
    rec.LineDelay = m_term.LineDelay;
    rec.FKeyEn = m_term.FKeyEn;
    rec.FGroupCt = m_term.FGroupCt;
    // Runs after FGroupCt is copied, so the names and keys lists match the new count.
    Resize_Func_Groups(rec);
    rec.Device = m_term.Device;
    rec.CANInterface = m_term.CANInterface;
}

void OptionsModel::applyCommSettings()
{
    bool active = false;
    const QList<int> targets = commTargets(TabCommSettings, &active);
    // With nothing ticked, the port map stays as it was.
    if (targets.isEmpty())
        return;
    // The port numbers written name the devices chosen on this page.
    m_g.Ports = m_ports;
    for (int i : targets) {
        writeCommSettings(m_g.CommDocs[i]);
        if (i == 0 || !m_targets)
            continue;
        // Each open terminal is reconnected, then resized, then its function keys are refilled.
        m_targets->Set_Terminal(i, TerminalChange::Connection);
        m_targets->Size_Comm_Window(i);
        m_targets->Fill_Func_Keys(i);
    }
    // When the active record was written, m_stored follows it, so later device choices compare
    // with the new device. The callback runs only when it is set.
    if (active) {
        m_stored = m_g.CommDocs[m_g.CurCommIdx];
        if (transferDeviceChanged)
            transferDeviceChanged(deviceKind(m_term.Device));
    }
}

void OptionsModel::applyGeneral()
{
    m_g.FullName = m_general.FullName;
    // UseFileName is set to 1 whatever the page shows.
    m_g.UseFileName = 1;
    m_g.RemFileHistory = m_general.RemFileHistory;
    m_g.MaxFileHistoryCt = m_general.MaxFileHistoryCt;
    m_g.AutoReconnect = m_general.AutoReconnect;
    // Turning history off empties it. Otherwise a list of 10 with a new maximum of 6 keeps its
    // first 6.
    if (!m_g.RemFileHistory) {
        m_g.FileHistory.clear();
        m_g.FileHistoryCt = 0;
    } else {
        // A lowered maximum holds at once, not only at the next file opened.
        if (m_g.FileHistory.size() > m_g.MaxFileHistoryCt)
            m_g.FileHistory.resize(m_g.MaxFileHistoryCt);
        m_g.FileHistoryCt = std::min(m_g.FileHistoryCt, m_g.MaxFileHistoryCt);
    }
    // Every edit window except index 0 is resized.
    if (m_targets)
        for (int i = 1; i < m_g.EditDocs.size(); ++i)
            m_targets->Form_Resize(i);
}

} // namespace qmx
