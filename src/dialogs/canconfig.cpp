/*
 * Dialog that reads and writes a CAN interface's configuration (module, dongle or monitor) through
 * the current terminal session. The constructor wires a TerminalCanLink to that terminal and a
 * CanEngine that holds the working CanModeRec; the pages edit that working block directly and mark
 * their page changed, while the engine's signals drive the status, reloads, operator prompts and
 * completions. OK and Apply copy the working block into the saved block in G() and hand the engine
 * the changed pages. Every close ends in finishClosing, which stores the position in G() and
 * deletes the window later; Load_CAN_Window keeps one such window at a time in G().CanWindow.
 */
#include "canconfig.h"

#include "named.h"
#include "commwindow.h"
#include "globals.h"
#include "msgbox.h"
#include "terminalcanlink.h"
#include "twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qmx {

namespace {

using Field = CanBitTiming::Field;

// Base colour of a timing field the calculator has no value for.
const QColor kEmptyField(192, 192, 192);
const QColor kCommunicating(0, 128, 0);

struct TimingFieldDef {
    Field field;
    const char *name;
    const char *label;
    const char *unit;
};
// Table order is only the row order on the page; the edits are stored by their Field value.
constexpr TimingFieldDef kTimingFields[] = {
    {Field::BaudRate, "txtBaudRate", "Baud Rate:", "KHz"},
    {Field::BitTime, "txtBitTime", "Bit Time:", "uSec."},
    {Field::Sjw, "txtSJW", "Synchronization Jump Width (SJW)", "(0 - 3)"},
    {Field::Brp, "txtBRP", "Baud Rate Prescaller (BRP)", "(0 - 63)"},
    {Field::Tseg1, "txtTSEG1", "Time Segment Before Sample Pt. (TSEG1)", "(2 - 15)"},
    {Field::Tseg2, "txtTSEG2", "Time Segment After Sample Pt. (TSEG2)", "(1 - 7)"},
    {Field::SjwTime, "txtTsjw", "SJW Time:", "uSec."},
    {Field::Btr0, "txtBTR0", "BTR0", ""},
    {Field::Btr1, "txtBTR1", "BTR1", ""},
};

struct ActionDef {
    frmCANConfig::Command cmd;
    const char *caption;
    const char *tip;
};
// Each command gets one button; which of them land in the "Set Defaults for:" group depends on the
// Command values, tested in makeButtons.
constexpr ActionDef kActions[] = {
    {frmCANConfig::Command::OK, "OK", "Applies All Changes to Device and Saves the Settings to the PC"},
    {frmCANConfig::Command::Cancel, "Cancel", "Cancel any unapplied changes"},
    {frmCANConfig::Command::Apply, "Apply", "Applies changes to Device and Saves the Settings to the PC"},
    {frmCANConfig::Command::Save, "Save", "Save Current Settings"},
    {frmCANConfig::Command::Restore, "Restore", "Restore Saved Settings"},
    {frmCANConfig::Command::SetDeviceNet, "DeviceNET", "Set to DeviceNet Configuration Settings"},
    {frmCANConfig::Command::SetCan, "CAN Module", "Set to CAN Module Configuration Settings"},
    {frmCANConfig::Command::Init, "CAN Module", "Set Module to Initialized Settings"},
    {frmCANConfig::Command::SavedDeviceNet, "DeviceNET", "Set to Saved Settings"},
    {frmCANConfig::Command::DefaultModule, "CAN Module", "Set to Default Settings"},
    {frmCANConfig::Command::OriginalModule, "CAN Module", "Restore to Original Settings"},
};

QString kindWord(CanKind kind)
{
    switch (kind) {
    case CanKind::Module: return QStringLiteral("MODULE");
    case CanKind::Dongle: return QStringLiteral("DONGLE");
    case CanKind::Monitor: return QStringLiteral("MONITOR");
    }
    return {};
}

QString hex2(int v)
{
    // Only the low byte is shown, upper case, two digits: 10 gives "0A", 0x1FF gives "FF".
    return QString::number(v & 0xFF, 16).toUpper().rightJustified(2, u'0');
}

CanPage framePage(int frame)
{
    // Frame numbers 1 to 3 map onto consecutive page values from Frame1, so frame 2 gives Frame2.
    return CanPage(int(CanPage::Frame1) + frame - 1);
}

void setEmptyLook(QLineEdit *edit, bool empty)
{
    QPalette pal = edit->palette();
    // A field with a value falls back to the application's base colour, not the field's previous
    // one.
    pal.setColor(QPalette::Base, empty ? kEmptyField : QApplication::palette().color(QPalette::Base));
    edit->setPalette(pal);
}

} // namespace

// ---- saved blocks

CanModeRec &frmCANConfig::savedBlock(CanKind kind)
{
    // A reference into G(), so Save, Apply and OK write straight into the stored settings; the
    // monitor has its own block outside CanModes.
    GlobalState &g = G();
    switch (kind) {
    case CanKind::Module: return g.CanModes[0];
    case CanKind::Dongle: return g.CanModes[1];
    case CanKind::Monitor: break;
    }
    return g.CanMonitorSaved;
}

QString frmCANConfig::captionFor(CanKind kind)
{
    return QStringLiteral("CAN %1 Configuration").arg(kindWord(kind));
}

QString frmCANConfig::pageCaption(CanKind kind, CanPage page)
{
    switch (page) {
    case CanPage::BitTiming: return QStringLiteral("&Baud Rate/Bit Timing Calculator");
    case CanPage::Masks: return QStringLiteral("&Mask Registers");
    case CanPage::Settings:
        // Only the module has a settings page; the other kinds use it for the serial rate.
        return kind == CanKind::Module ? QStringLiteral("Module &Settings") : QStringLiteral("&RS232 Baud Rate");
    case CanPage::Frame1:
    case CanPage::Frame2:
    case CanPage::Frame3:
        // Frame3 gives "Message Frame &3".
        return QStringLiteral("Message Frame &%1").arg(int(page) - int(CanPage::Frame1) + 1);
    }
    return {};
}

// ---- building

frmCANConfig::frmCANConfig(CanKind kind, short commIdx, QWidget *parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_commIdx(commIdx)
{
    setObjectName(QStringLiteral("frmCANConfig"));
    setWindowTitle(captionFor(kind));
    setAccessibleName(windowTitle());

    CommWindowApi *terminal = G().commWindow(commIdx);
    // Without a terminal window the link gets a null session.
    m_link = new TerminalCanLink(terminal ? terminal->session() : nullptr, this);
    m_engine = new CanEngine(kind, m_link, this);
    m_link->setEngine(m_engine);
    m_engine->setOptions({G().SwitchCanExtras != 0, G().SwitchNoDevice != 0});
    // The working block starts as a copy of the saved one, and every page edits that copy.
    m_engine->working() = savedBlock(kind);
    connect(m_engine, &CanEngine::finished, this, &frmCANConfig::engineFinished);
    connect(m_engine, &CanEngine::statusChanged, this, &frmCANConfig::setStatus);
    connect(m_engine, &CanEngine::workingReplaced, this, &frmCANConfig::loadFields);
    // The operator is asked once the engine's own call has returned.
    connect(m_engine, &CanEngine::promptOperator, this, &frmCANConfig::promptOperator, Qt::QueuedConnection);

    auto *outer = new QHBoxLayout(this);
    auto *tabs = new QVBoxLayout;
    // Tab p shows stack page p, so the pages below must be added in CanPage order.
    for (int p = 0; p < kCanPageCount; ++p) {
        const QString caption = pageCaption(kind, CanPage(p));
        auto *b = named(new QPushButton(caption, this), QStringLiteral("cmdCANTab_%1").arg(p), caption);
        b->setCheckable(true);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, p] { cmdCANTab_Click(p); });
        tabs->addWidget(b);
        m_tabs.append(b);
    }
    tabs->addStretch();
    outer->addLayout(tabs);

    auto *middle = new QVBoxLayout;
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stkCANPages"));
    m_stack->addWidget(makeTimingPage());
    m_stack->addWidget(makeMaskPage());
    m_stack->addWidget(makeSettingsPage());
    for (int f = 1; f <= 3; ++f)
        m_stack->addWidget(makeFramePage(f));
    middle->addWidget(m_stack, 1);
    lblCAN_Msg = named(new QLabel(this), QStringLiteral("lblCAN_Msg"), QString());
    middle->addWidget(lblCAN_Msg);
    outer->addLayout(middle, 1);

    auto *buttons = new QWidget(this);
    makeButtons(buttons);
    outer->addWidget(buttons);

    // The fields are filled while m_loading suppresses change marks, then all marks are cleared so
    // Apply starts disabled.
    loadFields();
    clearChanged();
    cmdCANTab_Click(0);
    setStatus(CanEngine::Status::OffLine);

    const GlobalState &g = G();
    // A stored position of 0,0 means none was saved, and Qt places the window; otherwise the twips
    // are converted to pixels.
    if (g.CanLeft != 0 || g.CanTop != 0)
        move(Twips::forWidget(this).toPx(QPoint(g.CanLeft, g.CanTop)));
}

frmCANConfig::~frmCANConfig()
{
    // The engine talks through the link: it stops before the link goes.
    m_engine->cancel();
    delete m_engine;
    m_engine = nullptr;
    // By now m_engine is null, so the terminal's panel reads "CAN" without a tool tip.
    showTerminalPanel(QStringLiteral("CAN"));
}

void frmCANConfig::makeButtons(QWidget *box)
{
    auto *lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    QGroupBox *defaults = nullptr;
    QVBoxLayout *defaultsLay = nullptr;
    for (const ActionDef &a : kActions) {
        const QString caption = QString::fromLatin1(a.caption);
        auto *b = named(new QPushButton(caption), QStringLiteral("cmdCANConfig_%1").arg(int(a.cmd)), caption);
        b->setToolTip(QString::fromLatin1(a.tip));
        b->setAccessibleDescription(b->toolTip());
        b->setAutoDefault(false);
        const Command cmd = a.cmd;
        connect(b, &QPushButton::clicked, this, [this, cmd] { cmdCANConfig_Click(cmd); });
        m_buttons.insert(int(a.cmd), b);
        // The group box is made on the first button that qualifies, so it sits where that button
        // would have been in the column.
        if (int(a.cmd) >= int(Command::SetCan) && int(a.cmd) != int(Command::Save) && int(a.cmd) != int(Command::Restore)) {
            if (!defaults) {
                const QString title = QStringLiteral("Set Defaults for:");
                defaults = named(new QGroupBox(title, box), QStringLiteral("fraDefaults"), title);
                defaultsLay = new QVBoxLayout(defaults);
                lay->addWidget(defaults);
            }
            defaultsLay->addWidget(b);
        } else {
            // Buttons were made without a parent; those outside the group get the column as parent
            // here, the grouped ones through the group's layout.
            b->setParent(box);
            lay->addWidget(b);
        }
    }
    lay->addStretch();
}

QWidget *frmCANConfig::makeTimingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageTiming"));
    auto *grid = new QGridLayout(page);
    int row = 0;
    for (const TimingFieldDef &d : kTimingFields) {
        const QString label = QString::fromLatin1(d.label);
        auto *lbl = new QLabel(label, page);
        auto *edit = named(new QLineEdit(page), QString::fromLatin1(d.name), label);
        lbl->setBuddy(edit);
        // The filter keeps Enter inside the field; see eventFilter.
        edit->installEventFilter(this);
        const Field f = d.field;
        // BTR0 and BTR1 are typed as two hex digits.
        if (f == Field::Btr0 || f == Field::Btr1)
            edit->setMaxLength(2);
        // Typing only stores the text and updates the grey look; solving waits for Enter in
        // timingEnter.
        connect(edit, &QLineEdit::textEdited, this, [this, f, edit](const QString &text) {
            m_timing.setText(f, text);
            setEmptyLook(edit, m_timing.isEmpty(f));
        });
        m_timingEdits[size_t(f)] = edit;
        grid->addWidget(lbl, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(new QLabel(QString::fromLatin1(d.unit), page), row, 2);
        ++row;
    }

    const QString stdCaption = QStringLiteral("Standard Rates:");
    cboStdRate = named(new QComboBox(page), QStringLiteral("cboStdRate"), stdCaption);
    // The blank first item has no data, so choosing it reads 0 and is ignored below.
    cboStdRate->addItem(QString());
    for (const int kbps : canStandardRatesKbps())
        cboStdRate->addItem(QStringLiteral("%1 kbit/s").arg(kbps), kbps);
    connect(cboStdRate, &QComboBox::activated, this, [this](int index) {
        const int kbps = cboStdRate->itemData(index).toInt();
        if (kbps <= 0)
            return;
        m_timing.setText(Field::BaudRate, QString::number(kbps));
        timingEnter(Field::BaudRate);
        // With every field known the solver keeps the old timing; the best
        // row for the rate is what the operator asked for.
        if (QTreeWidgetItem *best = lstTimings->topLevelItem(0)) {
            lstTimings->setCurrentItem(best);
            chooseTiming(0);
        }
    });
    auto *stdLabel = new QLabel(stdCaption, page);
    stdLabel->setBuddy(cboStdRate);
    grid->addWidget(stdLabel, row, 0);
    grid->addWidget(cboStdRate, row, 1, 1, 2);
    ++row;

    const QString listCaption = QStringLiteral("Valid Combinations:");
    auto *listLabel = new QLabel(listCaption, page);
    lstTimings = named(new QTreeWidget(page), QStringLiteral("lstTimings"), listCaption);
    lstTimings->setRootIsDecorated(false);
    lstTimings->setHeaderLabels({QStringLiteral("BRP"), QStringLiteral("TSEG1"), QStringLiteral("TSEG2"),
                                 QStringLiteral("Sample Point"), QStringLiteral("Error")});
    lstTimings->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Room for every column without a horizontal scroll bar.
    lstTimings->setMinimumWidth(lstTimings->fontMetrics().horizontalAdvance(QStringLiteral("BRP__TSEG1__TSEG2__Sample Point__-0.00 %__"))
                                + lstTimings->verticalScrollBar()->sizeHint().width() + 4 * lstTimings->frameWidth() + 40);
    const auto choose = [this](QTreeWidgetItem *item) { chooseTiming(lstTimings->indexOfTopLevelItem(item)); };
    connect(lstTimings, &QTreeWidget::itemClicked, this, choose);
    connect(lstTimings, &QTreeWidget::itemActivated, this, choose);
    listLabel->setBuddy(lstTimings);
    grid->addWidget(listLabel, 0, 3);
    // The list sits in the fourth column, spanning from row 1 through the field rows.
    grid->addWidget(lstTimings, 1, 3, row, 1);
    return page;
}

QWidget *frmCANConfig::makeRegister(const QString &name, CanRegister reg, int frame, const QStringList &bitCaptions)
{
    auto *box = new QWidget;
    auto *lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    // Frame 0 marks a mask register with no suffix; frame registers get "_1" to "_3" so their
    // names stay apart.
    const QString suffix = frame > 0 ? QStringLiteral("_%1").arg(frame) : QString();
    RegisterView r;
    r.reg = reg;
    r.frame = frame;
    auto *label = new QLabel(name, box);
    r.hex = named(new QLineEdit(box), QStringLiteral("txt") + name + suffix, name);
    r.hex->setMaxLength(2);
    r.hex->setMaximumWidth(r.hex->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
    label->setBuddy(r.hex);
    lay->addWidget(label);
    lay->addWidget(r.hex);
    // The lambdas keep this position, not a reference, so they still find the entry after later
    // appends move the list's storage.
    const qsizetype index = m_registers.size();
    // Bits run 7 to 0 from left to right, but r.bits is indexed by bit number.
    for (int bit = 7; bit >= 0; --bit) {
        const QString bitName = QStringLiteral("%1 bit %2").arg(name).arg(bit);
        auto *b = named(new QLabel(QStringLiteral("0"), box), QStringLiteral("lbl") + name + suffix + QStringLiteral("_%1").arg(bit),
                        bitName);
        b->setFrameShape(QFrame::Panel);
        b->setFrameShadow(QFrame::Sunken);
        b->setAlignment(Qt::AlignCenter);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(u'0') * 2 + 4);
        // eventFilter reads these two properties to find the register and bit of a clicked label.
        b->setProperty("canRegister", int(index));
        b->setProperty("canBit", bit);
        b->installEventFilter(this);
        r.bits[size_t(bit)] = b;
        lay->addWidget(b);
    }
    lay->addWidget(new QLabel(bitCaptions.join(QStringLiteral("  ")), box));
    lay->addStretch();
    connect(r.hex, &QLineEdit::textEdited, this, [this, index](const QString &text) {
        hexEdited(m_registers.at(index), text);
    });
    // Leaving the box rewrites it from the stored value, so "a" becomes "0A" and a text that was
    // not accepted goes back to the current value.
    connect(r.hex, &QLineEdit::editingFinished, this, [this, index] { showRegister(m_registers.at(index)); });
    m_registers.append(r);
    return box;
}

QWidget *frmCANConfig::makeMaskPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageMasks"));
    auto *lay = new QVBoxLayout(page);
    struct Group {
        const char *title;
        const char *names[2];
        CanRegister regs[2];
        QStringList captions[2];
    };
    // The three mask groups each hold two frame-0 registers, with the identifier bits each covers
    // as captions.
    const Group groups[] = {
        {"Global Mask, Short", {"GMS0", "GMS1"}, {CanRegister::GMS0, CanRegister::GMS1},
         {{QStringLiteral("SID28-21")}, {QStringLiteral("SID20-18")}}},
        {"Upper Global Mask, Long", {"UGML0", "UGML1"}, {CanRegister::UGML0, CanRegister::UGML1},
         {{QStringLiteral("EID28-21")}, {QStringLiteral("EID20-18"), QStringLiteral("EID17-13")}}},
        {"Lower Global Mask, Long", {"LGML0", "LGML1"}, {CanRegister::LGML0, CanRegister::LGML1},
         {{QStringLiteral("EID12-5")}, {QStringLiteral("EID4-0")}}},
    };
    for (const Group &g : groups) {
        const QString title = QString::fromLatin1(g.title);
        auto *box = named(new QGroupBox(title, page), QStringLiteral("fra") + QString::fromLatin1(g.names[0]), title);
        auto *boxLay = new QVBoxLayout(box);
        for (int i = 0; i < 2; ++i)
            boxLay->addWidget(makeRegister(QString::fromLatin1(g.names[i]), g.regs[i], 0, g.captions[i]));
        lay->addWidget(box);
    }
    lay->addStretch();
    return page;
}

QWidget *frmCANConfig::makeSettingsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageSettings"));
    auto *grid = new QGridLayout(page);
    int row = 0;
    const auto addRow = [&](const QString &caption, QWidget *field) {
        auto *lbl = new QLabel(caption, page);
        lbl->setBuddy(field);
        grid->addWidget(lbl, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    };
    const bool module = m_kind == CanKind::Module;
    if (module) {
        const QString modeCaption = QStringLiteral("Mode:");
        auto *mode = named(new QGroupBox(modeCaption, page), QStringLiteral("fraMode"), modeCaption);
        auto *modeLay = new QHBoxLayout(mode);
        optSingle = named(new QRadioButton(QStringLiteral("Single"), mode), QStringLiteral("optMode_0"), QStringLiteral("Single"));
        optParty = named(new QRadioButton(QStringLiteral("Party"), mode), QStringLiteral("optMode_1"), QStringLiteral("Party"));
        modeLay->addWidget(optSingle);
        modeLay->addWidget(optParty);
        // toggled fires on both buttons of the pair, so this single connection also sets 0 when
        // Single is chosen; during loading nothing is marked.
        connect(optParty, &QRadioButton::toggled, this, [this](bool party) {
            if (m_loading)
                return;
            m_engine->working().TAVOMode = party ? 1 : 0;
            markChanged(CanPage::Settings);
        });
        grid->addWidget(mode, row++, 0, 1, 2);

        // A pointer to a member picks which single character a field writes; clearing a field
        // leaves the old character in the block.
        const auto charField = [this](QLineEdit *edit, QChar CanModeRec::*field) {
            edit->setMaxLength(1);
            connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
                // No m_loading check is needed: textEdited is not emitted by setText.
                if (text.size() != 1)
                    return;
                m_engine->working().*field = text.at(0);
                markChanged(CanPage::Settings);
            });
        };
        txtDN = named(new QLineEdit(page), QStringLiteral("txtDN"), QStringLiteral("Device Name:"));
        charField(txtDN, &CanModeRec::TAVODn);
        addRow(QStringLiteral("Device Name:"), txtDN);
        txtPrompt = named(new QLineEdit(page), QStringLiteral("txtPrompt"), QStringLiteral("Prompt Char:"));
        charField(txtPrompt, &CanModeRec::TAVOPrompt);
        addRow(QStringLiteral("Prompt Char:"), txtPrompt);
    }

    cboBaud = named(new QComboBox(page), QStringLiteral("cboBaud"), QStringLiteral("Baud Rate:"));
    for (const int rate : canModuleRates())
        cboBaud->addItem(QString::number(rate));
    // Only the module takes typed rates, which rateEntered checks; the others choose from the
    // list.
    cboBaud->setEditable(module);
    cboBaud->setInsertPolicy(QComboBox::NoInsert);
    connect(cboBaud, &QComboBox::activated, this, [this] { rateEntered(); });
    if (module)
        connect(cboBaud->lineEdit(), &QLineEdit::editingFinished, this, [this] { rateEntered(); });
    addRow(QStringLiteral("Baud Rate:"), cboBaud);

    if (module && G().SwitchCanExtras) {
        // The character delay is a service setting: only with -c.
        udCharDelay = named(new QSpinBox(page), QStringLiteral("txtCharDelay"), QStringLiteral("Char Delay:"));
        udCharDelay->setRange(0, 255);
        // valueChanged also fires on setValue during loading, hence the guard.
        connect(udCharDelay, &QSpinBox::valueChanged, this, [this](int v) {
            if (m_loading)
                return;
            m_engine->setCharDelay(short(v));
            markChanged(CanPage::Settings);
        });
        addRow(QStringLiteral("Char Delay:"), udCharDelay);
    }
    grid->setRowStretch(row, 1);
    return page;
}

QWidget *frmCANConfig::makeFramePage(int frame)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pageFrame%1").arg(frame));
    auto *lay = new QVBoxLayout(page);
    const QString upper = QStringLiteral("Upper Arbitration:");
    auto *up = named(new QGroupBox(upper, page), QStringLiteral("fraUpper_%1").arg(frame), upper);
    auto *upLay = new QVBoxLayout(up);
    upLay->addWidget(makeRegister(QStringLiteral("UAR0"), CanRegister::UAR0, frame, {QStringLiteral("ID28-21")}));
    upLay->addWidget(makeRegister(QStringLiteral("UAR1"), CanRegister::UAR1, frame,
                                  {QStringLiteral("ID20-18"), QStringLiteral("ID17-13")}));
    lay->addWidget(up);
    const QString lower = QStringLiteral("Lower Arbitration:");
    auto *low = named(new QGroupBox(lower, page), QStringLiteral("fraLower_%1").arg(frame), lower);
    auto *lowLay = new QVBoxLayout(low);
    lowLay->addWidget(makeRegister(QStringLiteral("LAR0"), CanRegister::LAR0, frame, {QStringLiteral("ID12-5")}));
    lowLay->addWidget(makeRegister(QStringLiteral("LAR1"), CanRegister::LAR1, frame, {QStringLiteral("ID4-0")}));
    lay->addWidget(low);

    // Frame 1 uses slot 0 of the three-entry arrays.
    const size_t slot = size_t(frame - 1);
    const auto pair = [&](const QString &title, const QString &key, const QString &a, const QString &b,
                          QRadioButton *&optA, QRadioButton *&optB) {
        auto *box = named(new QGroupBox(title, page), QStringLiteral("fra%1_%2").arg(key).arg(frame), title);
        auto *boxLay = new QHBoxLayout(box);
        optA = named(new QRadioButton(a, box), QStringLiteral("opt%1_%2_0").arg(key).arg(frame), a);
        optB = named(new QRadioButton(b, box), QStringLiteral("opt%1_%2_1").arg(key).arg(frame), b);
        boxLay->addWidget(optA);
        boxLay->addWidget(optB);
        return box;
    };
    auto *options = new QHBoxLayout;
    options->addWidget(pair(QStringLiteral("Frame Size (bits):"), QStringLiteral("Size"), QStringLiteral("11 (STD)"),
                            QStringLiteral("29 (XTD)"), optStd[slot], optXtd[slot]));
    options->addWidget(pair(QStringLiteral("RX / TX:"), QStringLiteral("Dir"), QStringLiteral("RX"), QStringLiteral("TX"),
                            optRx[slot], optTx[slot]));
    // No bit of the frame's configuration and no command carries validity:
    // it is shown, not edited.
    auto *validity = pair(QStringLiteral("Valid / Not Valid:"), QStringLiteral("Valid"), QStringLiteral("Valid"),
                          QStringLiteral("Not Valid"), optValid[slot], optNotValid[slot]);
    // Validity always shows Valid and cannot be changed.
    optValid[slot]->setChecked(true);
    validity->setEnabled(false);
    options->addWidget(validity);
    lay->addLayout(options);
    lay->addStretch();

    // Only the second button of each pair is connected: it turning on sets the bit, it turning off
    // clears it, so choosing 11 (STD) with flags holding the extended bit removes that bit.
    const auto flagOption = [this, frame, slot](QRadioButton *set, short bit) {
        connect(set, &QRadioButton::toggled, this, [this, frame, slot, bit](bool on) {
            if (m_loading)
                return;
            short &flags = m_engine->working().FLAGS[slot];
            flags = short(on ? (flags | bit) : (flags & ~bit));
            markChanged(framePage(frame));
        });
    };
    flagOption(optXtd[slot], kCanFrameExtended);
    flagOption(optTx[slot], kCanFrameTransmit);
    return page;
}

// ---- registers

short &frmCANConfig::registerValue(const RegisterView &r)
{
    CanModeRec &w = m_engine->working();
    // Mask registers pass frame 0, which clamps to slot 0 but never reads a slot.
    const size_t slot = size_t(std::max(r.frame, 1) - 1);
    switch (r.reg) {
    case CanRegister::GMS0: return w.GMS0;
    case CanRegister::GMS1: return w.GMS1;
    case CanRegister::UGML0: return w.UGML0;
    case CanRegister::UGML1: return w.UGML1;
    case CanRegister::LGML0: return w.LGML0;
    case CanRegister::LGML1: return w.LGML1;
    case CanRegister::UAR0: return w.UAR0[slot];
    case CanRegister::UAR1: return w.UAR1[slot];
    case CanRegister::LAR0: return w.LAR0[slot];
    case CanRegister::LAR1: return w.LAR1[slot];
    }
    return w.GMS0;
}

void frmCANConfig::showRegister(const RegisterView &r)
{
    // 0xA5 shows "A5" and the bits 7 to 0 as 1 0 1 0 0 1 0 1.
    const int v = registerValue(r) & 0xFF;
    r.hex->setText(hex2(v));
    for (int bit = 0; bit < 8; ++bit)
        r.bits[size_t(bit)]->setText((v >> bit) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmCANConfig::bitClicked(const RegisterView &r, int bit)
{
    // Bits cannot be changed while the engine is exchanging with the device.
    if (m_engine->busy())
        return;
    // Mask registers are handled as extended; frame registers follow their frame's extended flag.
    const bool extended = r.frame > 0 ? (m_engine->working().FLAGS[size_t(r.frame - 1)] & kCanFrameExtended) != 0 : true;
    short &value = registerValue(r);
    const int next = canToggleBit(r.reg, value & 0xFF, bit, extended);
    // canToggleBit may leave the value as it was, and then nothing is marked.
    if (next == (value & 0xFF))
        return;
    value = short(next);
    showRegister(r);
    markChanged(r.frame > 0 ? framePage(r.frame) : CanPage::Masks);
}

void frmCANConfig::hexEdited(const RegisterView &r, const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    // Text that is not one hex byte, such as "", "G" or "1FF", leaves the value and the bit labels
    // as they were.
    if (!ok || v < 0 || v > 255)
        return;
    // The hex box itself is not rewritten, so the typed text stays until editing finishes.
    registerValue(r) = short(v);
    for (int bit = 0; bit < 8; ++bit)
        r.bits[size_t(bit)]->setText((v >> bit) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
    markChanged(r.frame > 0 ? framePage(r.frame) : CanPage::Masks);
}

bool frmCANConfig::eventFilter(QObject *watched, QEvent *event)
{
    // Only the bit labels carry "canRegister", so releases on the timing fields pass through.
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant reg = watched->property("canRegister");
        if (reg.isValid()) {
            bitClicked(m_registers.at(reg.toInt()), watched->property("canBit").toInt());
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (size_t f = 0; f < m_timingEdits.size(); ++f) {
                if (m_timingEdits[f] == watched) {
                    // Enter is the field's own: it never reaches the buttons.
                    timingEnter(Field(f));
                    return true;
                }
            }
        }
    }
    // Every other event goes on to the normal handling.
    return QDialog::eventFilter(watched, event);
}

// ---- the calculator page

void frmCANConfig::timingEnter(Field f)
{
    // Nothing changes while busy or when the calculator does not accept the entry.
    if (m_engine->busy() || !m_timing.enter(f))
        return;
    showTiming();
    fillChoices();
}

void frmCANConfig::chooseTiming(int row)
{
    // The choices are re-read, and the row must still be one of them.
    const QList<CanTimingChoice> rows = m_timing.choices();
    if (row < 0 || row >= rows.size() || m_engine->busy())
        return;
    m_timing.choose(rows.at(row));
    showTiming();
}

void frmCANConfig::showTiming()
{
    for (size_t f = 0; f < m_timingEdits.size(); ++f) {
        QLineEdit *edit = m_timingEdits[f];
        const QString text = m_timing.text(Field(f));
        // Only differing text is set, so the field being typed in keeps its cursor.
        if (edit->text() != text)
            edit->setText(text);
        setEmptyLook(edit, m_timing.isEmpty(Field(f)));
    }
    CanModeRec &w = m_engine->working();
    // Loading and an unchanged register pair write nothing and mark nothing; otherwise the new
    // BTR0 and BTR1 go into the working block.
    if (m_loading || (w.BTR0 == m_timing.btr0() && w.BTR1 == m_timing.btr1()))
        return;
    w.BTR0 = short(m_timing.btr0());
    w.BTR1 = short(m_timing.btr1());
    markChanged(CanPage::BitTiming);
}

void frmCANConfig::fillChoices()
{
    lstTimings->clear();
    for (const CanTimingChoice &c : m_timing.choices()) {
        // Sample point and error are fractions shown as percent: 0.875 gives "87.5 %", 0.0012
        // gives "0.12 %".
        lstTimings->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(c.brp), QString::number(c.tseg1), QString::number(c.tseg2),
             QString::number(c.samplePoint * 100, 'f', 1) + QStringLiteral(" %"),
             QString::number(c.error * 100, 'f', 2) + QStringLiteral(" %")}));
    }
}

// ---- filling the fields

void frmCANConfig::loadFields()
{
    // m_loading stays set through every fill below, so the toggles and value changes they trigger
    // mark no page.
    m_loading = true;
    const CanModeRec &w = m_engine->working();
    // The calculator gets only the low bytes of the stored registers.
    m_timing.load(w.BTR0 & 0xFF, w.BTR1 & 0xFF);
    showTiming();
    fillChoices();
    for (const RegisterView &r : std::as_const(m_registers))
        showRegister(r);
    showSettings();
    for (int f = 1; f <= 3; ++f)
        showFrame(f);
    m_loading = false;
}

void frmCANConfig::showSettings()
{
    const CanModeRec &w = m_engine->working();
    // The rate codes and the list items line up by index; an unknown code gives -1, no selection
    // and, for the module, an empty text.
    const qsizetype pos = canBaudCodes().indexOf(w.TAVOBaud);
    cboBaud->setCurrentIndex(int(pos));
    // An edited rate list keeps its typed text unless told otherwise.
    if (cboBaud->isEditable())
        cboBaud->setEditText(pos >= 0 ? cboBaud->itemText(int(pos)) : QString());
    if (m_kind != CanKind::Module)
        return;
    (w.TAVOMode == 1 ? optParty : optSingle)->setChecked(true);
    // The device name and the prompt are one character each.
    txtDN->setText(QString(w.TAVODn));
    txtPrompt->setText(QString(w.TAVOPrompt));
    if (udCharDelay)
        udCharDelay->setValue(m_engine->charDelay());
}

void frmCANConfig::showFrame(int frame)
{
    const size_t slot = size_t(frame - 1);
    const short flags = m_engine->working().FLAGS[slot];
    ((flags & kCanFrameExtended) ? optXtd : optStd)[slot]->setChecked(true);
    ((flags & kCanFrameTransmit) ? optTx : optRx)[slot]->setChecked(true);
}

void frmCANConfig::rateEntered()
{
    if (m_kind != CanKind::Module) {
        const qsizetype i = cboBaud->currentIndex();
        // Other kinds take the list position as the code's position; an unchanged code marks
        // nothing.
        if (i < 0 || i >= canBaudCodes().size() || m_engine->working().TAVOBaud == canBaudCodes().at(i))
            return;
        m_engine->working().TAVOBaud = canBaudCodes().at(i);
        markChanged(CanPage::Settings);
        return;
    }
    const QString text = cboBaud->currentText();
    const CanRateEntry entry = canModuleRateEntry(text);
    short &code = m_engine->working().TAVOBaud;
    // A typed rate that gives no code is refused with the reason the entry carries.
    if (!entry.code) {
        // Back to the rate in force before the refusal is shown, so the
        // focus leaving the field does not refuse it twice.
        m_loading = true;
        showSettings();
        m_loading = false;
        MsgBox(entry.error, mb::Exclamation, QStringLiteral("CAN ") + kindWord(m_kind), this);
        return;
    }
    // A valid rate equal to the current code marks nothing.
    if (*entry.code == code)
        return;
    code = *entry.code;
    markChanged(CanPage::Settings);
}

// ---- page state

void frmCANConfig::cmdCANTab_Click(int page)
{
    if (page < 0 || page >= kCanPageCount)
        return;
    // m_page is the page Apply sends and the one setBusy checks.
    m_page = page;
    m_stack->setCurrentIndex(page);
    for (int p = 0; p < m_tabs.size(); ++p)
        m_tabs.at(p)->setChecked(p == page);
}

void frmCANConfig::markChanged(CanPage page)
{
    if (m_loading)
        return;
    m_changed[size_t(page)] = true;
    // Apply stays disabled while the engine is busy; setBusy(false) re-enables it later.
    button(Command::Apply)->setEnabled(!m_engine->busy());
}

void frmCANConfig::clearChanged()
{
    m_changed.fill(false);
    button(Command::Apply)->setEnabled(false);
}

void frmCANConfig::setBusy(bool busy)
{
    m_stack->setEnabled(!busy);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        if (it.key() == int(Command::Cancel))
            continue;
        // Cancel is never disabled; Apply also needs the shown page marked. On the masks page with
        // only frame 1 changed, Apply stays off once busy ends.
        it.value()->setEnabled(!busy && (it.key() != int(Command::Apply) || m_changed[size_t(m_page)]));
    }
}

QString frmCANConfig::statusText() const
{
    return lblCAN_Msg->text();
}

void frmCANConfig::setStatus(CanEngine::Status status)
{
    QString text;
    QColor colour = Qt::black;
    switch (status) {
    case CanEngine::Status::OffLine: text = QStringLiteral("OFF Line"); break;
    case CanEngine::Status::Communicating:
        text = QStringLiteral("Communicating");
        colour = kCommunicating;
        break;
    case CanEngine::Status::NoCommunications: text = QStringLiteral("No Communications"); break;
    }
    lblCAN_Msg->setText(text);
    lblCAN_Msg->setAccessibleName(text);
    QPalette pal = lblCAN_Msg->palette();
    pal.setColor(QPalette::WindowText, colour);
    lblCAN_Msg->setPalette(pal);
    // The state is repeated in the terminal's panel as "CAN " plus the text.
    showTerminalPanel(QStringLiteral("CAN ") + text);
}

void frmCANConfig::showTerminalPanel(const QString &text)
{
    // An index with no window, or a window of another type, gives null and nothing is shown.
    auto *terminal = qobject_cast<frmCommWindow *>(G().CommWindows.value(m_commIdx).data());
    if (!terminal)
        return;
    terminal->setStatusPanel(QStringLiteral("can"), text);
    if (QLabel *panel = terminal->panel(QStringLiteral("can")))
        panel->setToolTip(m_engine && text != QLatin1String("CAN") ? captionFor(m_kind) : QString());
}

QPushButton *frmCANConfig::button(Command cmd) const
{
    // A command without a button gives null.
    return m_buttons.value(int(cmd));
}

// ---- actions

void frmCANConfig::cmdCANConfig_Click(Command cmd)
{
    // Once closing has started every button is ignored.
    if (m_closing)
        return;
    // Only Cancel works during an exchange.
    if (cmd != Command::Cancel && m_engine->busy())
        return;
    CanModeRec &saved = savedBlock(m_kind);
    // Collecting a page also clears its mark; pages that fail are marked again in engineFinished.
    // OK with masks and frame 2 changed sends both, Apply sends only the shown page.
    const auto changedPages = [this](int from, int to) {
        QList<CanPage> pages;
        for (int p = from; p <= to; ++p) {
            if (m_changed[size_t(p)]) {
                m_changed[size_t(p)] = false;
                pages.append(CanPage(p));
            }
        }
        return pages;
    };
    switch (cmd) {
    case Command::OK:
    case Command::Apply: {
        const bool all = cmd == Command::OK;
        // The fields are the working block: what goes to the device is saved too.
        saved = m_engine->working();
        const QList<CanPage> pages = all ? changedPages(0, kCanPageCount - 1) : changedPages(m_page, m_page);
        // Remembered so engineFinished closes the window after an OK.
        m_okApplying = all;
        setBusy(true);
        m_engine->apply(pages);
        break;
    }
    case Command::Cancel:
        if (m_engine->busy())
            m_engine->cancel();
        // The window closes when the engine reports its Close operation, through finishClosing.
        m_closing = true;
        setBusy(true);
        m_engine->close(false);
        break;
    case Command::SetCan:
    case Command::SetDeviceNet:
    case Command::Init: {
        const CanCommand c = cmd == Command::SetCan ? CanCommand::setCAN
                             : cmd == Command::SetDeviceNet ? CanCommand::setDNet : CanCommand::INIT;
        setBusy(true);
        m_engine->sendThenReadBack(c);
        break;
    }
    // Save only copies to the stored settings; nothing goes to the device.
    case Command::Save: saved = m_engine->working(); break;
    case Command::Restore:
        m_engine->working() = saved;
        loadFields();
        // Restore marks every page, so the next Apply or OK sends them all.
        m_changed.fill(true);
        button(Command::Apply)->setEnabled(true);
        break;
    case Command::SavedDeviceNet:
    case Command::DefaultModule:
    // These three only reload the fields from the working block as it stands.
    case Command::OriginalModule: loadFields(); break;
    }
}

void frmCANConfig::engineFinished(CanEngine::Operation op, bool ok)
{
    // MsgBox runs a modal loop in which the window can be deleted; self tells whether it still
    // exists.
    QPointer<frmCANConfig> self(this);
    switch (op) {
    case CanEngine::Operation::Establish:
    case CanEngine::Operation::ReadBack:
    case CanEngine::Operation::Command:
        setBusy(false);
        if (ok) {
            // A successful establish, read-back or command clears every change mark.
            clearChanged();
        } else if (op == CanEngine::Operation::Establish) {
            const bool module = m_kind == CanKind::Module;
            MsgBox(module ? QStringLiteral("Could Not Establish Comm. with Module!")
                          : QStringLiteral("Could Not Establish Comm. with Dongle!"),
                   mb::Exclamation, module ? QStringLiteral("CAN MODULE") : QStringLiteral("CAN DONGLE"), this);
        } else {
            failedToApply();
        }
        break;
    case CanEngine::Operation::Apply:
        // A page that failed keeps its values and stays to be applied.
        for (const CanPage p : m_engine->failedPages())
            m_changed[size_t(p)] = true;
        // After an OK the window closes whether or not the apply worked, once any failure has been
        // shown.
        if (m_okApplying) {
            m_okApplying = false;
            if (!ok)
                failedToApply();
            if (!self)
                return;
            m_closing = true;
            m_engine->close(!ok);
            return;
        }
        setBusy(false);
        // A failed apply leaves Apply enabled to try again.
        button(Command::Apply)->setEnabled(!ok);
        if (!ok)
            failedToApply();
        break;
    case CanEngine::Operation::Close:
        // finishClosing emits operationEnded itself, so the common emit below is skipped.
        finishClosing();
        return;
    case CanEngine::Operation::None: break;
    }
    if (self)
        Q_EMIT operationEnded(op, ok);
}

void frmCANConfig::failedToApply()
{
    QString text = QStringLiteral("Failed to Apply Setting");
    if (const QString why = m_engine->lastError(); !why.isEmpty())
        text += QStringLiteral("\r\n(") + why + u')';
    MsgBox(text, mb::Exclamation, QStringLiteral("CAN ") + kindWord(m_kind), this);
}

void frmCANConfig::promptOperator(CanEngine::Prompt prompt)
{
    QPointer<frmCANConfig> self(this);
    const QString what = prompt == CanEngine::Prompt::ConnectConfig ? QStringLiteral("Connect MODULE \"Config\" to Ground.")
                                                                    : QStringLiteral("Disconnect MODULE \"Config\" from Ground.");
    MsgBox(what + QStringLiteral("\r\nThen click \"OK\"."), mb::OKOnly, QStringLiteral("MicroTAVO CAN MODULE Configuration"),
           this);
    // The engine is only told the operator is done if the window survived the box.
    if (self)
        m_engine->operatorDone();
}

void frmCANConfig::finishClosing()
{
    m_closing = true;
    GlobalState &g = G();
    // CanState 0 marks no CAN window open; the position is stored in twips for the next window.
    g.CanState = 0;
    const Twips::Rect r = Twips::forWidget(this).fromPx(frameGeometry());
    g.CanLeft = r.left;
    g.CanTop = r.top;
    Q_EMIT operationEnded(CanEngine::Operation::Close, true);
    hide();
    // Deleting later lets the current call return first; the destructor then stops the engine and
    // resets the terminal's panel.
    deleteLater();
}

// ---- showing and closing

void frmCANConfig::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Establishing happens on the first show only.
    if (m_established)
        return;
    m_established = true;
    // Without a live link the window stays off line and never establishes.
    if (!m_link->onLine()) {
        setStatus(CanEngine::Status::OffLine);
        return;
    }
    // After the window is up: the module's establishing asks the operator.
    QTimer::singleShot(0, this, [this] {
        // The deferred call checks again, since the window may have started closing or the engine
        // started work meanwhile.
        if (m_closing || m_engine->busy())
            return;
        setBusy(true);
        m_engine->establish();
    });
}

void frmCANConfig::closeEvent(QCloseEvent *e)
{
    // Once closing has started and the engine is idle, the close goes ahead.
    if (m_closing && !m_engine->busy()) {
        QDialog::closeEvent(e);
        finishClosing();
        return;
    }
    // Otherwise the window stays; it goes only through finishClosing.
    e->ignore();
    if (m_engine->busy()) {
        // Closed during an exchange: the exchange ends here, and the window
        // goes without the closing steps.
        m_engine->cancel();
        finishClosing();
        return;
    }
    // An idle window closes through Cancel, which asks the engine to close and finishes when that
    // operation ends.
    cmdCANConfig_Click(Command::Cancel);
}

// ---- the menu's entry point

void Load_CAN_Window(CanMode mode)
{
    if (mode == CanMode::None)
        return;
    // Mode values are kind values plus one, so mode 1 gives CanKind 0.
    const CanKind kind = CanKind(int(mode) - 1);
    GlobalState &g = G();
    if (auto *open = qobject_cast<frmCANConfig *>(g.CanWindow.data())) {
        if (open->kind() == kind) {
            open->raise();
            open->activateWindow();
            return;
        }
        // One interface at a time: the other goes through its closing steps first.
        QObject::connect(open, &QObject::destroyed, qApp, [mode] { Load_CAN_Window(mode); });
        open->close();
        return;
    }
    auto *w = new frmCANConfig(kind, g.CurCommIdx, dynamic_cast<QWidget *>(g.Main));
    g.CanWindow = w;
    // CanState holds the open window's mode until finishClosing sets it back to 0.
    g.CanState = short(mode);
    w->show();
}

} // namespace qmx
