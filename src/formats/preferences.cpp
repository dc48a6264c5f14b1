/*
 * Reads and writes the preference profile. Loader and Saver share method names, so each section
 * layout (setupFields, docStyleFields, commFields, canModeFields, canSpiBrowserFields) is a
 * template run with a Loader to read and with a Saver to write, keeping key names and order the
 * same both ways. Loading reads [Setup] first, because its counts decide how many Pgm_n and Comm_n
 * sections are read; then come styles, windows with their function keys, file history,
 * CAN/SPI/browser and the port map. Saving builds a fresh Profile with every section header added
 * before any key, renumbers the open window slots consecutively, and writes the bytes while
 * keeping a backup.
 */
#include "preferences.h"

#include "docwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace qmx {

namespace {

// joinFuncKey always writes this separator; splitFuncKey also accepts a tab.
constexpr QChar FuncKeySeparator = QChar(0x2022); // byte 149 in Windows-1252

const QString SecVersion = QStringLiteral("uTavo TERMINAL VERSION");
const QString SecSetup = QStringLiteral("Setup");
const QString SecTxtDoc = QStringLiteral("TXT Document");
const QString SecTvxDoc = QStringLiteral("TVX Document");
const QString SecLastOpened = QStringLiteral("LastOpened");
const QString SecCan = QStringLiteral("CAN Configuration");
// Index 0 is the module mode, which canSpiBrowserFields reads and writes with the three extra TAVO
// keys.
const QString SecCanMode[2] = {QStringLiteral("MODULE Settings"), QStringLiteral("DONGLE Settings")};
const QString SecSpi = QStringLiteral("SPI Configuration");
const QString SecBrowser = QStringLiteral("BROWSER Settings");
const QString SecPortMap = QStringLiteral("Port Map");

QString pgmSection(int n) { return QStringLiteral("Pgm_%1").arg(n); }
QString commSection(int n) { return QStringLiteral("Comm_%1").arg(n); }
QString defaultPgmName(int n) { return QStringLiteral("Program%1.kvx").arg(n); }
QString defaultCommName(int n) { return QStringLiteral("Terminal%1").arg(n); }
// Group display names count from 1 and their keys from 0: group 0 is "Group1" under "FGrpName0".
// Function keys start at F1.
QString defaultGroupName(int g) { return QStringLiteral("Group%1").arg(g + 1); }
QString funcKeyName(int k) { return QStringLiteral("F%1").arg(k); }
QString groupNameKey(int g) { return QStringLiteral("FGrpName%1").arg(g); }

// Shortest text that reads back as the same single, always with a '.'.
QString singleText(float v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// A single as written by us (read back exactly), or in the user's number format.
std::optional<float> parseSingle(QStringView text)
{
    const QStringView t = text.trimmed();
    const QByteArray ascii = t.toLatin1();
    float v = 0;
    const auto res = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
    if (res.ec == std::errc() && res.ptr == ascii.constData() + ascii.size() && std::isfinite(v))
        return v;
    QLocale user = QLocale::system();
    user.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    v = user.toFloat(t, &ok);
    if (ok && std::isfinite(v))
        return v;
    return std::nullopt;
}

// Null, or a value outside T's range, gives nullopt: 40000 does not fit a short, so the caller
// leaves its field as it was.
template <typename T>
std::optional<T> fitting(std::optional<qint64> n)
{
    if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
        return std::nullopt;
    return T(*n);
}

// Reads one section into fields. Each call stands alone: a value that does
// not fit leaves the field as it was.
class Loader {
public:
    explicit Loader(const Profile &p) : m_p(p) {}
    void section(const QString &name) { m_section = name; }
    const QString &section() const { return m_section; }
    const Profile &profile() const { return m_p; }

    void integer(QStringView key, short &field, short def) const
    {
        if (const auto v = fitting<short>(m_p.getNumber(m_section, key, def)))
            field = *v;
    }
    void longInt(QStringView key, qint32 &field, qint32 def) const
    {
        if (const auto v = fitting<qint32>(m_p.getNumber(m_section, key, def)))
            field = *v;
    }
    // Any nonzero value that fits a short reads as vbTrue, "1" as well as "-1"; 70000 does not fit
    // and leaves the field unchanged.
    void boolean(QStringView key, vbBool &field, vbBool def) const
    {
        if (const auto n = fitting<short>(m_p.getNumber(m_section, key, def)))
            field = *n ? vbTrue : vbFalse;
    }
    // Receive translation options: a negative value reads as 1.
    void translation(QStringView key, short &field) const
    {
        integer(key, field, 0);
        if (field < 0)
            field = 1;
    }
    // Unlike the number fields, a missing key takes the default here, while a value that is
    // present but cannot be parsed leaves the field unchanged.
    void single(QStringView key, float &field, float def) const
    {
        const auto text = m_p.value(m_section, key);
        if (!text) {
            field = def;
        } else if (const auto v = parseSingle(*text)) {
            field = *v;
        }
    }
    void string(QStringView key, QString &field, const QString &def) const
    {
        field = m_p.getString(m_section, key, def);
    }
    // A one-character field takes the first character, a blank when empty.
    void character(QStringView key, QChar &field, QChar def) const
    {
        const QString v = m_p.getString(m_section, key, QString(def));
        field = v.isEmpty() ? QChar(u' ') : v.front();
    }

private:
    const Profile &m_p;
    QString m_section;
};

// Writes fields in call order; the defaults only matter to the Loader.
class Saver {
public:
    explicit Saver(Profile &p) : m_p(p) {}
    void section(const QString &name) { m_section = name; }

    void put(QStringView key, const QString &value) { m_p.setValue(m_section, key.toString(), value); }
    void integer(QStringView key, short v, short) { put(key, QString::number(v)); }
    void longInt(QStringView key, qint32 v, qint32) { put(key, QString::number(v)); }
    void boolean(QStringView key, vbBool v, vbBool) { put(key, v ? QStringLiteral("-1") : QStringLiteral("0")); }
    void translation(QStringView key, short v) { integer(key, v, 0); }
    void single(QStringView key, float v, float) { put(key, singleText(v)); }
    void string(QStringView key, const QString &v, const QString &) { put(key, v); }
    void character(QStringView key, QChar v, QChar) { put(key, QString(v)); }

private:
    Profile &m_p;
    QString m_section;
};

// --- Section layouts, shared by reading and writing ---------------------------

template <typename IO, typename Style>
void docStyleFields(IO &io, Style &d, bool tvx)
{
    // A default-constructed DocStyleRec supplies every default. Bold[0] and Italic[0] belong to
    // the base text.
    static const DocStyleRec def;
    io.string(u"Font", d.Font, def.Font);
    io.single(u"Size", d.Size, def.Size);
    io.integer(u"Tab", d.Tab, def.Tab);
    io.boolean(u"TabEn", d.TabEn, def.TabEn);
    io.boolean(u"AIndent", d.AIndent, def.AIndent);
    io.longInt(u"Margin", d.Margin, def.Margin);
    io.longInt(u"Forecolor", d.Forecolor, def.Forecolor);
    io.longInt(u"Backcolor", d.Backcolor, def.Backcolor);
    io.boolean(u"Bold", d.Bold[0], def.Bold[0]);
    io.boolean(u"Italic", d.Italic[0], def.Italic[0]);
    io.longInt(u"SelFGnd", d.SelFGnd, def.SelFGnd);
    io.longInt(u"SelBGnd", d.SelBGnd, def.SelBGnd);
    if (!tvx)
        return;
    // Pointers to members let one loop serve both the Loader and the Saver. style indexes Bold and
    // Italic, and the keys read like "SymFGnd" or "SymBold".
    struct Group {
        const char *prefix;
        qint32 DocStyleRec::*fg;
        qint32 DocStyleRec::*bg;
        int style;
    };
    static const Group groups[] = {
        {"Sym", &DocStyleRec::SymFGnd, &DocStyleRec::SymBGnd, 2},
        {"Cmt", &DocStyleRec::CmtFGnd, &DocStyleRec::CmtBGnd, 3},
        {"KWd", &DocStyleRec::KWdFGnd, &DocStyleRec::KWdBGnd, 4},
        {"Dta", &DocStyleRec::DtaFGnd, &DocStyleRec::DtaBGnd, 5},
        {"Str", &DocStyleRec::StrFGnd, &DocStyleRec::StrBGnd, 6},
        {"Spcl", &DocStyleRec::SpclFGnd, &DocStyleRec::SpclBGnd, 7},
        {"Brk", &DocStyleRec::BrkFGnd, &DocStyleRec::BrkBGnd, 8},
        {"ExPt", &DocStyleRec::ExPtFGnd, &DocStyleRec::ExPtBGnd, 9},
    };
    for (const Group &grp : groups) {
        const QString p = QString::fromLatin1(grp.prefix);
        const auto s = size_t(grp.style);
        io.longInt(p + QStringLiteral("FGnd"), d.*grp.fg, def.*grp.fg);
        io.longInt(p + QStringLiteral("BGnd"), d.*grp.bg, def.*grp.bg);
        io.boolean(p + QStringLiteral("Bold"), d.Bold[s], def.Bold[s]);
        io.boolean(p + QStringLiteral("Italic"), d.Italic[s], def.Italic[s]);
    }
}

// The keys every window section starts with.
template <typename IO, typename Rec, typename Def>
void windowFields(IO &io, Rec &r, const Def &def, const QString &defaultName)
{
    io.integer(u"State", r.State, def.State);
    io.string(u"Name", r.Name, defaultName);
    io.longInt(u"Width", r.Width, def.Width);
    io.longInt(u"Height", r.Height, def.Height);
    io.longInt(u"Top", r.Top, def.Top);
    io.longInt(u"Left", r.Left, def.Left);
}

// Slot 3, for example, defaults to the name "Program3.kvx".
template <typename IO, typename Rec>
void editFields(IO &io, Rec &r, int n)
{
    static const EditDocRec def;
    windowFields(io, r, def, defaultPgmName(n));
}

// Every Comm_n key up to FKeyEn and FGroup; FGroupCt and the key table follow.
template <typename IO, typename Rec>
void commFields(IO &io, Rec &r, int n)
{
    static const CommRec def;
    windowFields(io, r, def, defaultCommName(n));
    io.string(u"Font", r.Font, def.Font);
    io.single(u"Size", r.Size, def.Size);
    io.boolean(u"Bold", r.Bold, def.Bold);
    io.boolean(u"Italic", r.Italic, def.Italic);
    io.longInt(u"Forecolor", r.Forecolor, def.Forecolor);
    io.longInt(u"Backcolor", r.Backcolor, def.Backcolor);
    io.boolean(u"AutoName", r.AutoName, def.AutoName);
    io.integer(u"Rows", r.Rows, def.Rows);
    io.integer(u"Columns", r.Columns, def.Columns);
    io.integer(u"ScrollRows", r.ScrollRows, def.ScrollRows);
    io.integer(u"BlockCursor", r.BlockCursor, def.BlockCursor);
    io.integer(u"Port", r.Port, def.Port);
    io.boolean(u"Connected", r.Connected, def.Connected);
    io.string(u"Settings", r.Settings, def.Settings);
    // Translation keys carry no default of their own: the Loader uses 0, the Saver ignores it.
    io.translation(u"TranslateCR", r.TranslateCR);
    io.translation(u"CRTranslate", r.CRTranslate);
    io.translation(u"ControlHEX", r.ControlHEX);
    io.translation(u"NotCRLF", r.NotCRLF);
    io.translation(u"DisplayHEX", r.DisplayHEX);
    io.boolean(u"RTSActive", r.RTSActive, def.RTSActive);
    io.boolean(u"DTRActive", r.DTRActive, def.DTRActive);
    io.longInt(u"CharDelay", r.CharDelay, def.CharDelay);
    io.longInt(u"LineDelay", r.LineDelay, def.LineDelay);
    io.integer(u"Device", r.Device, def.Device);
    io.boolean(u"CANInterface", r.CANInterface, def.CANInterface);
    io.boolean(u"FKeyEn", r.FKeyEn, def.FKeyEn);
    io.integer(u"FGroup", r.FGroup, def.FGroup);
}

template <typename IO, typename Rec>
void canModeFields(IO &io, Rec &r, bool module)
{
    // Only the module mode has TAVOMode, TAVODn and TAVOPrompt. The filter keys come three of
    // each, "UAR0(0)" through "FLAGS(2)".
    static const CanModeRec def;
    if (module) {
        io.integer(u"TAVOMode", r.TAVOMode, def.TAVOMode);
        io.character(u"TAVODn", r.TAVODn, def.TAVODn);
        io.character(u"TAVOPrompt", r.TAVOPrompt, def.TAVOPrompt);
    }
    io.integer(u"TAVOBaud", r.TAVOBaud, def.TAVOBaud);
    io.integer(u"BTR0", r.BTR0, def.BTR0);
    io.integer(u"BTR1", r.BTR1, def.BTR1);
    io.integer(u"GMS0", r.GMS0, def.GMS0);
    io.integer(u"GMS1", r.GMS1, def.GMS1);
    io.integer(u"UGML0", r.UGML0, def.UGML0);
    io.integer(u"UGML1", r.UGML1, def.UGML1);
    io.integer(u"LGML0", r.LGML0, def.LGML0);
    io.integer(u"LGML1", r.LGML1, def.LGML1);
    for (size_t f = 0; f < 3; ++f) {
        const auto key = [f](const char *name) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(f); };
        io.integer(key("UAR0"), r.UAR0[f], def.UAR0[f]);
        io.integer(key("UAR1"), r.UAR1[f], def.UAR1[f]);
        io.integer(key("LAR0"), r.LAR0[f], def.LAR0[f]);
        io.integer(key("LAR1"), r.LAR1[f], def.LAR1[f]);
        io.integer(key("FLAGS"), r.FLAGS[f], def.FLAGS[f]);
    }
}

// Switches sections itself, so reading and writing visit the CAN, CAN mode, SPI and browser
// sections in the same order.
template <typename IO, typename State>
void canSpiBrowserFields(IO &io, State &g)
{
    static const GlobalRecords def;
    io.section(SecCan);
    io.integer(u"State", g.CanState, def.CanState);
    io.longInt(u"Left", g.CanLeft, def.CanLeft);
    io.longInt(u"Top", g.CanTop, def.CanTop);
    for (size_t m = 0; m < 2; ++m) {
        io.section(SecCanMode[m]);
        canModeFields(io, g.CanModes[m], m == 0);
    }
    io.section(SecSpi);
    io.integer(u"State", g.SpiState, def.SpiState);
    io.longInt(u"Left", g.SpiLeft, def.SpiLeft);
    io.longInt(u"Top", g.SpiTop, def.SpiTop);
    io.longInt(u"Height", g.SpiHeight, def.SpiHeight);
    io.longInt(u"Width", g.SpiWidth, def.SpiWidth);
    io.integer(u"Port", g.SpiPort, def.SpiPort);
    io.longInt(u"Count", g.SpiCount, def.SpiCount);
    io.longInt(u"Rate", g.SpiRate, def.SpiRate);
    io.string(u"LastSent", g.SpiLastSent, def.SpiLastSent);
    io.boolean(u"Visible", g.SpiVisible, def.SpiVisible);
    io.string(u"LastMsg", g.SpiLastMsg, def.SpiLastMsg);
    io.section(SecBrowser);
    io.integer(u"State", g.BrowserState, def.BrowserState);
    io.longInt(u"Left", g.BrowserLeft, def.BrowserLeft);
    io.longInt(u"Top", g.BrowserTop, def.BrowserTop);
    io.longInt(u"Height", g.BrowserHeight, def.BrowserHeight);
    io.longInt(u"Width", g.BrowserWidth, def.BrowserWidth);
    io.string(u"Tutorials", g.BrowserTutorials, def.BrowserTutorials);
}

// [Setup]: the window state and the two counts are passed apart because
// saving writes values that are not held in the state.
template <typename IO, typename State>
void setupFields(IO &io, State &g, short &mainState, short &docCt, short &commCt)
{
    static const GlobalRecords def;
    io.section(SecSetup);
    io.integer(u"State", mainState, stateCode(WindowState::Maximised));
    io.longInt(u"Left", g.MainLeft, def.MainLeft);
    io.longInt(u"Top", g.MainTop, def.MainTop);
    io.longInt(u"Width", g.MainWidth, def.MainWidth);
    io.longInt(u"Height", g.MainHeight, def.MainHeight);
    io.integer(u"FullName", g.FullName, def.FullName);
    io.integer(u"UseFileName", g.UseFileName, def.UseFileName);
    io.integer(u"RemFileHistory", g.RemFileHistory, def.RemFileHistory);
    io.integer(u"MaxFileHistoryCt", g.MaxFileHistoryCt, def.MaxFileHistoryCt);
    io.integer(u"FileHistoryCt", g.FileHistoryCt, def.FileHistoryCt);
    io.integer(u"DocCt", docCt, 1);
    io.integer(u"CommCt", commCt, 1);
    io.boolean(u"ShowBaudChange", g.ShowBaudChange, def.ShowBaudChange);
    // Not in older files: they get the default, reconnecting.
    io.boolean(u"AutoReconnect", g.AutoReconnect, def.AutoReconnect);
}

// --- Reading ---------------------------------------------------------------

void loadFuncKeys(const Loader &in, CommRec &r)
{
    // -1 marks a missing count. The count is then guessed from the key table: an F100 entry (the
    // last key of 10 groups) means 10 groups, otherwise 1. The result is kept within
    // 1..MaxFuncKeyGroups.
    short ct = r.FGroupCt;
    in.integer(u"FGroupCt", ct, -1);
    if (ct == -1)
        ct = in.profile().getString(in.section(), u"F100").isEmpty() ? 1 : 10;
    r.FGroupCt = std::clamp<short>(ct, 1, MaxFuncKeyGroups);

    // Names already held are kept, and added groups get default names: growing from 1 to 3 groups
    // adds "Group2" and "Group3".
    const qsizetype oldNames = r.FGrpName.size();
    r.FGrpName.resize(r.FGroupCt);
    for (qsizetype g = oldNames; g < r.FGrpName.size(); ++g)
        r.FGrpName[g] = defaultGroupName(int(g));
    // The key table is sized to groups × 10 even when function keys are off; names and keys are
    // read only when they are on. k = 0 reads "FGrpName0" and F1.
    r.FuncKeys.resize(qsizetype(r.FGroupCt) * 10);
    if (!r.FKeyEn)
        return;
    for (int k = 0; k < r.FGroupCt * 10; ++k) {
        if (k % 10 == 0)
            in.string(groupNameKey(k / 10), r.FGrpName[k / 10], defaultGroupName(k / 10));
        r.FuncKeys[k] = Get_Func_Key_Entry(in.profile(), in.section(), k + 1);
    }
}

// Reads FILE0, FILE1 and so on, at most MaxFileHistoryCt of them: a count of 8 with a maximum of 5
// reads 5, and the count becomes 5. With history not remembered the list is empty and the count 0.
void loadFileHistory(const Profile &p, GlobalRecords &g)
{
    g.FileHistory.clear();
    if (g.FileHistoryCt > 0 && g.RemFileHistory != 0) {
        const int ct = std::min(g.FileHistoryCt, g.MaxFileHistoryCt);
        for (int i = 0; i < ct; ++i)
            g.FileHistory.append(p.getString(SecLastOpened, QStringLiteral("FILE%1").arg(i)));
    }
    // The count always says how many entries are held.
    g.FileHistoryCt = short(g.FileHistory.size());
}

// Only "COM" (any case) followed by nothing but digits, in 1..32767, counts: "com12" maps port 12,
// while "COM3a", "COM0" and "COM99999" are skipped.
void loadPortMap(const Profile &p, GlobalRecords &g)
{
    g.Ports.clear();
    for (const QString &key : p.keys(SecPortMap)) {
        if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(key).mid(3);
        const bool allDigits = !digits.isEmpty()
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        const int port = allDigits ? digits.toInt(&ok) : 0;
        if (ok && port >= 1 && port <= std::numeric_limits<short>::max())
            g.Ports.setPath(port, p.getString(SecPortMap, key));
    }
}


// --- Writing ---------------------------------------------------------------

template <typename Rec>
QList<qsizetype> writtenSlots(const QList<Rec> &records)
{
    QList<qsizetype> open{0};
    for (qsizetype i = 1; i < records.size(); ++i)
        if (!isFreeSlot(records[i].State))
            open.append(i);
    return open;
}

// On an empty list, slot 0 still resolves, to a default-constructed record.
template <typename Rec>
const Rec &slotRecord(const QList<Rec> &records, qsizetype i)
{
    static const Rec fallback;
    return i < records.size() ? records[i] : fallback;
}

// FGroupCt is always written; group names and keys only when function keys are on. An empty group
// name is written as a single space, and a missing key entry as a lone separator.
void saveFuncKeys(Saver &out, const CommRec &r)
{
    out.integer(u"FGroupCt", r.FGroupCt, 0);
    if (!r.FKeyEn)
        return;
    for (int k = 0; k < r.FGroupCt * 10; ++k) {
        if (k % 10 == 0) {
            const QString name = r.FGrpName.value(k / 10);
            out.put(groupNameKey(k / 10), name.isEmpty() ? QStringLiteral(" ") : name);
        }
        out.put(funcKeyName(k + 1), joinFuncKey(r.FuncKeys.value(k)));
    }
}

} // namespace

// Slot 0 is never counted, and min(1, size) also copes with an empty list. Slots {0, 1, free, 3}
// count 2, one less than writtenSlots yields, which matches the loader reading sections 0..DocCt.
short iCount_Open_Windows(const GlobalRecords &g, ChildKind kind)
{
    const auto count = [](const auto &records) {
        return short(std::count_if(records.begin() + std::min<qsizetype>(1, records.size()), records.end(),
                                   [](const auto &r) { return !isFreeSlot(r.State); }));
    };
    if (kind == ChildKind::Edit)
        return count(g.EditDocs);
    if (kind == ChildKind::Terminal)
        return count(g.CommDocs);
    return 0;
}

// The first bullet is used, and a tab only when there is none: "Run\tGO" splits into "Run" and
// "GO", while "abc" gives an empty label and command.
FuncKeyRec splitFuncKey(QStringView value)
{
    qsizetype sep = value.indexOf(FuncKeySeparator);
    if (sep < 0)
        sep = value.indexOf(u'\t');
    if (sep < 0)
        return {};
    return {value.left(sep).toString(), value.mid(sep + 1).toString()};
}

QString joinFuncKey(const FuncKeyRec &key) { return key.Label + FuncKeySeparator + key.Command; }

FuncKeyRec Get_Func_Key_Entry(const Profile &p, QStringView section, int k)
{
    return splitFuncKey(p.getString(section, funcKeyName(k)));
}

// Highest n of the [Pgm_n] sections present, 0 when there are none.
static int lastPgmSection(const Profile &p)
{
    int last = 0;
    for (const QString &name : p.sectionNames()) {
        if (!name.startsWith(QLatin1String("Pgm_"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = name.mid(4).toInt(&ok);
        if (ok)
            last = std::max(last, n);
    }
    return last;
}

PrefsLoadNotes Load_Preferences_From(const Profile &p, GlobalRecords &g, MainWindowPrefs *main)
{
    PrefsLoadNotes notes;
    Loader in(p);
    // [uTavo TERMINAL VERSION] Ver is not interpreted.
    short mainState = main ? main->State : stateCode(WindowState::Maximised);
    setupFields(in, g, mainState, g.DocCt, g.CommCt);
    // A count past the last edit-window section (a damaged file) would open thousands of
    // empty windows; window 1 may still come from the defaults alone.
    // Beyond that, a sane number is kept and the rest reported.
    const int listed = std::clamp<int>(g.DocCt, 0, std::max(1, lastPgmSection(p)));
    if (listed > MaxEditWindows)
        notes.editWindowsListed = listed;
    g.DocCt = short(std::min<int>(listed, MaxEditWindows));
    g.CommCt = std::clamp<short>(g.CommCt, 0, MaxCommWindows);
    if (main)
        *main = MainWindowPrefs{mainState, g.MainLeft, g.MainTop, g.MainWidth, g.MainHeight};

    in.section(SecTxtDoc);
    docStyleFields(in, g.DocStyles[1], false);
    in.section(SecTvxDoc);
    docStyleFields(in, g.DocStyles[2], true);

    // Sized count + 1 because slot 0 is read too, from Pgm_0 and Comm_0. Records already held keep
    // fields whose stored numbers do not fit.
    g.EditDocs.resize(qsizetype(g.DocCt) + 1);
    for (int n = 0; n <= g.DocCt; ++n) {
        in.section(pgmSection(n));
        editFields(in, g.EditDocs[n], n);
    }

    g.CommDocs.resize(qsizetype(g.CommCt) + 1);
    for (int n = 0; n <= g.CommCt; ++n) {
        in.section(commSection(n));
        commFields(in, g.CommDocs[n], n);
        loadFuncKeys(in, g.CommDocs[n]);
    }

    loadFileHistory(p, g);
    canSpiBrowserFields(in, g);
    loadPortMap(p, g);
    return notes;
}

// Loading goes on even when Profile::load reports an error, so every field still gets its default
// or whatever was read; unreadable only flags it.
PrefsLoadNotes Load_Preferences(GlobalRecords &g, MainWindowPrefs *main)
{
    g.IniFileName = g.PrefsFileName;
    QString error;
    const Profile p = Profile::load(g.IniFileName, &error);
    PrefsLoadNotes notes = Load_Preferences_From(p, g, main);
    notes.unreadable = !error.isEmpty();
    return notes;
}

Profile Preferences_Profile(const GlobalRecords &g, int mainWindowState)
{
    Profile p;
    const QList<qsizetype> editSlots = writtenSlots(g.EditDocs);
    const QList<qsizetype> commSlots = writtenSlots(g.CommDocs);
    // The [Port Map] header and keys appear only when some path has been overridden.
    const bool portMap = !g.Ports.overrides().isEmpty();

    // Headers first, in their fixed order; the keys then fill them.
    for (const QString &s : {SecVersion, SecSetup, SecTxtDoc, SecTvxDoc})
        p.addSection(s);
    for (qsizetype n = 0; n < editSlots.size(); ++n)
        p.addSection(pgmSection(int(n)));
    for (qsizetype n = 0; n < commSlots.size(); ++n)
        p.addSection(commSection(int(n)));
    for (const QString &s : {SecLastOpened, SecCan, SecCanMode[0], SecCanMode[1], SecSpi, SecBrowser})
        p.addSection(s);
    if (portMap)
        p.addSection(SecPortMap);

    Saver out(p);
    out.section(SecVersion);
    out.put(u"Ver", g.VersionStr);
    // The window state comes from the caller and the two counts from the open windows, so saving
    // does not take them from g.
    short state = short(mainWindowState);
    short docCt = iCount_Open_Windows(g, ChildKind::Edit);
    short commCt = iCount_Open_Windows(g, ChildKind::Terminal);
    setupFields(out, g, state, docCt, commCt);

    out.section(SecTxtDoc);
    docStyleFields(out, g.DocStyles[1], false);
    out.section(SecTvxDoc);
    docStyleFields(out, g.DocStyles[2], true);

    for (qsizetype n = 0; n < editSlots.size(); ++n) {
        out.section(pgmSection(int(n)));
        editFields(out, slotRecord(g.EditDocs, editSlots[n]), int(n));
    }
    for (qsizetype n = 0; n < commSlots.size(); ++n) {
        const CommRec &r = slotRecord(g.CommDocs, commSlots[n]);
        out.section(commSection(int(n)));
        commFields(out, r, int(n));
        saveFuncKeys(out, r);
    }

    // The [LastOpened] header is always added, but its keys are written only while history is
    // remembered.
    if (g.RemFileHistory != 0) {
        out.section(SecLastOpened);
        for (int i = 0; i < g.FileHistoryCt; ++i)
            out.put(QStringLiteral("FILE%1").arg(i), g.FileHistory.value(i));
    }

    canSpiBrowserFields(out, g);

    if (portMap) {
        out.section(SecPortMap);
        const auto overrides = g.Ports.overrides();
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            out.put(QStringLiteral("COM%1").arg(it.key()), it.value());
    }
    return p;
}

// Changing into StartDir first makes a relative PrefsFileName resolve against the start directory.
// The result and any error text come from writeDocument, which keeps a backup.
bool Save_Preferences(GlobalRecords &g, int mainWindowState, QString *error)
{
    if (!g.StartDir.isEmpty())
        QDir::setCurrent(g.StartDir);
    g.IniFileName = g.PrefsFileName;
    const QByteArray bytes = Preferences_Profile(g, mainWindowState).toBytes();
    return writeDocument(g.IniFileName, bytes, KeepBackup::Yes, error);
}

} // namespace qmx
