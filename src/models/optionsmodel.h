#pragma once

#include "globalrecords.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>

namespace qmx {

// ---- Pages --------------------------------------------------------------

// Tabs of the preferences dialog, counted from 1 as the tab strip does.
enum OptionsTab : int {
    TabTextEditor = 1,
    TabProgramEditor = 2,
    TabTerminalFormat = 3,
    TabCommSettings = 4,
    TabGeneral = 5,
};
constexpr int OptionsTabCount = 5;

// Tab of a page request; any other value opens the first tab.
int iOptions_Tab(OptionsPage pageRequest);
// The terminal pages are editable only when a terminal asked (terminal
// format, comm settings, or the text editor from a terminal).
bool bOptions_For_Terminal(OptionsPage pageRequest);
// Ctrl+Tab: the next tab, from the last back to the first.
int iNext_Options_Tab(int tab);

// ---- Colours and styles -----------------------------------------------------

// Palette index of a stored Windows colour by exact match; anything else is 0.
short iGet_Color(qint32 colour);
// Windows colour value of a palette index.
qint32 lPalette_Color(int index);

// Colour list of a format tab (1 to 3); empty for the others.
QStringList colourItems(int tab);
// The document-style field colour item i (0..15) is written to.
qint32 &docStyleColour(DocStyleRec &style, int item);
// Token-style index whose bold and italic flags item i shows: i / 2 rounded
// to the nearest whole number, halves to the even neighbour.
int iItem_Style(int item);

// ---- Numeric boxes ---------------------------------------------------------------

enum class NumField { Tabs, Margin, CharDelay, LineDelay, FuncGrpCt, LastLdMax, Rows, Columns, ScrollRows };
struct NumRange {
    int min = 0;
    int max = 0;
};
NumRange numRange(NumField field);
// A key character a numeric box keeps: the digits only (Backspace too is dropped).
bool bNumeric_Key(QChar c);
// The value of a box's text, pulled into the box's range: a typed number
// beyond the range takes the nearest limit; empty text is the lower limit.
int iLimit_Value(NumField field, const QString &text);

// ---- Serial settings ----------------------------------------------------------

extern const QStringList BaudRates;          // "4800" .. "115200", list index 0..4
extern const QStringList ScrollBackSizes;    // "100" .. "2000"
constexpr int PortCount = 36;
// Baud list entry of a settings string: its leading number; any rate not
// listed selects "9600".
int iBaud_Index(const QString &settings);
// The same for returning to a stored "Other" device: 115200 too selects "9600".
int iStored_Baud_Index(const QString &settings);

struct DeviceDelays {
    qint32 charDelay = 0;
    qint32 lineDelay = 0;
};
// Pacing delays a device kind starts with (ms).
DeviceDelays deviceDelays(DeviceKind device);

struct DeviceOption {
    QString caption;
    QString tooltip;
};
// Options of the "Device:" frame, one per device kind but plain text.
DeviceOption deviceOption(DeviceKind device);

// Tooltip of the toolbar's upload (or download) button for a device: the
// device name after the last " from " (" to "), the rest of the tip kept.
QString strTransfer_Tip(const QString &tip, bool upload, DeviceKind device);

// A serial device present on this computer.
struct PresentPort {
    QString path;          // /dev/ttyUSB0, COM5
    QString description;   // "FT232R USB UART"
    friend bool operator==(const PresentPort &, const PresentPort &) = default;
};

// The present devices by their stable names: a device that has a link in
// byIdDir is listed by the link, so the port map keeps the adapter rather
// than whichever ttyUSB number it had.
QList<PresentPort> Stable_Port_Names(QList<PresentPort> ports, const QString &byIdDir);

// The group lists of a record sized to its FGroupCt: existing names and keys
// stay, new groups are named "Group" & number, new keys are empty. A selected
// group beyond the new count falls back to the first.
void Resize_Func_Groups(CommRec &rec);

// ---- Working copy -------------------------------------------------------------

// One format page: the base font, a palette index per colour item and, for
// the editor pages, the bold and italic flags per token-style index and the
// edit features.
struct FormatWork {
    QString Font;
    float Size = 8;
    vbBool Bold = vbFalse;      // terminal page: base font
    vbBool Italic = vbFalse;
    std::array<short, 16> Colour{};
    std::array<vbBool, 10> StyleBold{};
    std::array<vbBool, 10> StyleItalic{};
    short Tab = 2;
    vbBool TabEn = vbTrue;
    vbBool AIndent = vbTrue;
    qint32 Margin = 80;
};

struct GeneralWork {
    short FullName = 0;
    short RemFileHistory = 1;
    short MaxFileHistoryCt = 4;
    vbBool AutoReconnect = vbTrue;
};

// "Apply to" ticks.
enum ApplyTo : quint8 { ApplyDefault = 1, ApplyActive = 2, ApplyAll = 4 };

// The open windows that applying a page refreshes. The model knows the
// records only; a call names a window slot, which may hold no window.
class OptionsTargets {
public:
    virtual ~OptionsTargets() = default;
    // An edit window recolours from the document styles.
    virtual void Set_Editor(int editIdx) = 0;
    // An edit window lays out its caption again.
    virtual void Form_Resize(int editIdx) = 0;
    // A terminal applies its record again.
    virtual void Set_Terminal(int commIdx, TerminalChanges changes) = 0;
    virtual void Size_Comm_Window(int commIdx) = 0;
    virtual void Fill_Func_Keys(int commIdx) = 0;
};

// Everything the preferences dialog does apart from showing controls: the
// working copy of the values, the changed flag per page, the "Apply to"
// ticks, and applying a page to the records, with the windows refreshed
// through the targets.
class OptionsModel {
public:
    // Loads the working copy from the records, selects the page asked for,
    // clears every changed flag. Edits count as changes only after
    // setLoaded(). Without targets no window is refreshed.
    OptionsModel(GlobalRecords &g, OptionsPage page, OptionsTargets *targets = nullptr);

    void setLoaded() { m_loaded = true; }
    bool loaded() const { return m_loaded; }
    bool forTerminal() const { return m_forTerminal; }

    int currentTab() const { return m_tab; }
    void setCurrentTab(int tab);
    // Shows the terminal pages' own controls (else the "not active" note).
    bool pageEditable(int tab) const;

    bool changed(int tab) const;
    // "Apply" is enabled exactly when the shown page changed.
    bool applyEnabled() const { return changed(m_tab); }
    // Marks the shown page changed (only once loaded). The dialogs that edit
    // the terminal record call it too.
    void markChanged();

    // "Apply to" ticks of the shown page: the terminal pages keep theirs
    // while the dialog is open; the editor pages use the ticks last shown.
    quint8 applyTo() const { return m_ticks; }
    void setApplyTo(quint8 ticks);

    // ---- Working copy
    FormatWork &format(int tab) { return m_format[std::clamp(tab, 1, 3) - 1]; }
    const FormatWork &format(int tab) const { return m_format[std::clamp(tab, 1, 3) - 1]; }
    CommRec &term() { return m_term; }
    const CommRec &term() const { return m_term; }
    int baudIndex() const { return m_baud; }
    const PortMap &ports() const { return m_ports; }
    const GeneralWork &general() const { return m_general; }

    // ---- Edits of the shown page; each marks it changed when it alters a value.
    void setFont(const QString &name, float size);
    void setColour(int item, short paletteIndex);
    // Pages 1 and 2: the style of item; page 3: the base font. From the third
    // item on, ticking one clears the other.
    void setBold(int item, bool on);
    void setItalic(int item, bool on);
    bool bold(int item) const;
    bool italic(int item) const;
    void setTabs(int tabs);
    void setTabEn(bool on);
    void setAutoIndent(bool on);
    void setMargin(int margin);

    void setTermName(const QString &name);
    void setAutoName(bool on);

    void setPort(short port);
    // A present serial device chosen in the port list: the port number that
    // already leads to it, else the selected port number is mapped to it.
    // Returns the port number now selected.
    short choosePortDevice(const QString &path);
    void setBaudIndex(int index);
    void setCharDelay(int ms);
    void setLineDelay(int ms);
    void setRows(int rows);
    void setColumns(int columns);
    void setScrollRows(int rows);
    void setBlockCursor(bool block);
    void setFuncKeysEnabled(bool on);
    void setFuncGroupCount(int count);
    // The device rule: another device than the stored one brings its default
    // delays ("Other" also 9600 baud); the stored one brings back the stored
    // delays (and, for "Other", its stored baud).
    void setDevice(DeviceKind device);
    void setCANInterface(bool on);

    void setFullName(short mode);
    void setRemFileHistory(bool on);
    void setMaxFileHistory(int count);
    void setAutoReconnect(bool on);

    // ---- Applying
    // The shown page.
    void apply();
    void applyTab(int tab);
    // Every changed page, in tab order.
    void applyChanged();

    // Called after the active terminal's settings were written: the
    // upload/download commands name its device.
    std::function<void(DeviceKind device)> transferDeviceChanged;

private:
    template <class T> void assign(T &field, const T &value);
    // The bold (or italic) flag item shows on the current format page.
    vbBool &styleFlag(int item, bool italic);
    void setStyle(int item, bool italic, bool on);
    void applyEditor(int tab);
    void applyTerminalFormat();
    void applyCommSettings();
    void applyGeneral();
    void writeFormat(const FormatWork &w, DocStyleRec &style, int items) const;
    void writeTerminalLook(CommRec &rec) const;
    void writeCommSettings(CommRec &rec) const;
    QList<int> commTargets(int tab, bool *includesActive) const;

    GlobalRecords &m_g;
    OptionsTargets *m_targets;
    bool m_loaded = false;
    bool m_forTerminal = false;
    int m_tab = 1;
    std::array<bool, OptionsTabCount> m_changed{};
    std::array<quint8, 2> m_termTicks{ApplyActive, ApplyActive};
    quint8 m_ticks = ApplyActive;

    std::array<FormatWork, 3> m_format;
    CommRec m_term;
    CommRec m_stored;          // the terminal's record as loaded or last applied
    int m_baud = 1;
    PortMap m_ports;
    GeneralWork m_general;
};

} // namespace qmx
