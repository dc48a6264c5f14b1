/*
 * Builds the two terminal-settings check-box dialogs and the upgrade baud-rate notice.
 * CommOptionDialog does the shared bookkeeping: each addBox call records the loaded value and
 * takes the next bit of a changed word, and makeButtons wires OK and Cancel to buttonClicked. On
 * OK with changes, buttonClicked calls the subclass's writeBack and then the optional
 * SettingsChanged callback. frmControlLines and frmTranslate only build their boxes and copy them
 * into the CommRec they were given. The free functions run each dialog modally on the stack and
 * report whether anything was written.
 */
#include "commdialogs.h"

#include "globals.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

namespace {

QLabel *namedLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// A frame with the "CR => CRLF:" caption beside its box.
QGroupBox *lineEndGroup(const QString &name, const QString &title, QCheckBox *box, QWidget *parent)
{
    // Object names come from name: with "Receive" the frame is fraReceive and its caption label
    // lblReceive. The grid reparents the box into the frame.
    auto *frame = new QGroupBox(title, parent);
    frame->setObjectName(QStringLiteral("fra") + name);
    auto *grid = new QGridLayout(frame);
    grid->addWidget(namedLabel(QStringLiteral("lbl") + name, QStringLiteral("CR => CRLF:"), frame), 0, 0);
    grid->addWidget(box, 0, 1);
    return frame;
}

QHBoxLayout *buttonRow(const std::array<QPushButton *, 2> &buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons[0]);
    row->addWidget(buttons[1]);
    return row;
}

template <class Dialog>
bool runModal(CommRec &work, QWidget *parent, SettingsChanged changed)
{
    // The dialog lives on the stack and is gone when this returns, so only its written flag is
    // carried out; values written by OK stay in the caller's work record.
    Dialog dialog(work, std::move(changed), parent);
    dialog.exec();
    return dialog.written();
}

} // namespace

// ---------------------------------------------------------------------------

CommOptionDialog::CommOptionDialog(CommRec &work, SettingsChanged changed, QWidget *parent)
    : QDialog(parent), m_work(work), m_settingsChanged(std::move(changed))
{
    setModal(true);
}

QCheckBox *CommOptionDialog::addBox(const QString &name, const QString &text, bool loaded)
{
    auto *box = new QCheckBox(text, this);
    box->setObjectName(name);
    box->setChecked(loaded);
    // A box's bit is its position in the order of addBox calls, so frmTranslate's sixth box gets
    // bit 5; m_boxes and m_loaded stay index-aligned with the bits.
    const int bit = int(m_boxes.size());
    m_boxes.append(box);
    m_loaded.append(loaded);
    // Connected after the box is filled, so loading counts as no change.
    connect(box, &QCheckBox::toggled, this, [this, bit] { boxClicked(bit); });
    return box;
}

std::array<QPushButton *, 2> CommOptionDialog::makeButtons(const QString &name)
{
    std::array<QPushButton *, 2> buttons{new QPushButton(QStringLiteral("OK"), this),
                                         new QPushButton(QStringLiteral("Cancel"), this)};
    for (int i = 0; i < 2; ++i) {
        buttons[size_t(i)]->setObjectName(name + QLatin1Char('_') + QString::number(i));
        connect(buttons[size_t(i)], &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
    }
    // OK starts disabled because nothing differs from the loaded values yet; boxClicked enables it
    // once a bit is set.
    m_ok = buttons[0];
    m_ok->setDefault(true);
    m_ok->setEnabled(false);
    return buttons;
}

void CommOptionDialog::boxClicked(int bit)
{
    // Compares with the loaded value, not the previous state, so undoing a change clears its bit:
    // box 2 loaded ticked and then unticked sets 0x4, ticking it again leaves 0 and disables OK.
    const quint32 mask = 1u << bit;
    if (m_boxes[bit]->isChecked() != m_loaded[bit])
        m_changed |= mask;
    else
        m_changed &= ~mask;
    m_ok->setEnabled(m_changed != 0);
}

void CommOptionDialog::buttonClicked(int index)
{
    // Index 1 is Cancel: nothing is written, written() stays false and the record keeps its loaded
    // values.
    if (index != 0) {
        reject();
        return;
    }
    // written() turns true only here, so callers can tell OK with changes apart from every other
    // way of closing; an empty callback is skipped.
    if (m_changed != 0) {
        writeBack();
        m_written = true;
        if (m_settingsChanged)
            m_settingsChanged();
    }
    accept();
}

// ---------------------------------------------------------------------------

frmControlLines::frmControlLines(CommRec &work, SettingsChanged changed, QWidget *parent)
    : CommOptionDialog(work, std::move(changed), parent)
{
    setObjectName(QStringLiteral("frmControlLines"));
    setWindowTitle(QStringLiteral("RS 232 Control Lines"));

    chkRTS = addBox(QStringLiteral("chkRTS"), QStringLiteral("RTS"), work.RTSActive != 0);
    chkDTR = addBox(QStringLiteral("chkDTR"), QStringLiteral("DTR"), work.DTRActive != 0);
    cmdCtrlLines = makeButtons(QStringLiteral("cmdCtrlLines"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chkRTS);
    layout->addWidget(chkDTR);
    layout->addLayout(buttonRow(cmdCtrlLines));
}

void frmControlLines::writeBack()
{
    m_work.RTSActive = chkRTS->isChecked() ? vbTrue : vbFalse;
    m_work.DTRActive = chkDTR->isChecked() ? vbTrue : vbFalse;
}

// ---------------------------------------------------------------------------

frmTranslate::frmTranslate(CommRec &work, SettingsChanged changed, QWidget *parent)
    : CommOptionDialog(work, std::move(changed), parent)
{
    setObjectName(QStringLiteral("frmTranslate"));
    setWindowTitle(QStringLiteral("Comm. Character Translation"));

    const QString allHex = QStringLiteral("Display All Characters as HEX equivalent");

    // The add order fixes the changed bits: receive CR is bit 0, transmit CR bit 1, control-to-hex
    // bit 2, except-CR/LF bit 3 and the two display-to-hex boxes bits 4 and 5.
    chkCR_Translate = addBox(QStringLiteral("chkCR_Translate"),
                             QStringLiteral("Translate incoming CRs to CR/LF"), work.CRTranslate != 0);
    chkTranslate_CR = addBox(QStringLiteral("chkTranslate_CR"),
                             QStringLiteral("Translate outgoing CRs to CR/LF"), work.TranslateCR != 0);
    auto *fraReceive = lineEndGroup(QStringLiteral("Receive"), QStringLiteral("Receive"), chkCR_Translate, this);
    auto *fraTransmit = lineEndGroup(QStringLiteral("Transmit"), QStringLiteral("Transmit:"), chkTranslate_CR, this);

    auto *fraDisplay = new QGroupBox(QStringLiteral("Display:"), this);
    fraDisplay->setObjectName(QStringLiteral("fraDisplay"));
    chkControl_to_Hex = addBox(QStringLiteral("chkControl_to_Hex"),
                               QStringLiteral("Display Control Characters as HEX equivalent"),
                               work.ControlHEX != 0);
    chkNot_CRLF = addBox(QStringLiteral("chkNot_CRLF"), QStringLiteral("(except CR/LF)"), work.NotCRLF != 0);
    // Bit i of DisplayHEX ticks box i: a stored 2 ticks only the 80-FF box.
    for (int i = 0; i < 2; ++i)
        chkDisplay_to_Hex[size_t(i)] = addBox(QStringLiteral("chkDisplay_to_Hex_%1").arg(i), allHex,
                                              (work.DisplayHEX & (1 << i)) != 0);

    auto *display = new QGridLayout(fraDisplay);
    // Each row places caption, box and range in columns 0 to 2; an empty caption leaves column 0
    // blank so the second row of a pair sits under the first row's caption.
    const struct {
        const char *caption;
        QCheckBox *box;
        const char *range;
    } rows[] = {
        {"Control Char. ==> <HEX>:", chkControl_to_Hex, "(00-1F)"},
        {"", chkNot_CRLF, "(00-1F, except CR/LF)"},
        {"Display Char. ==> <HEX>:", chkDisplay_to_Hex[0], "(20-7F)"},
        {"", chkDisplay_to_Hex[1], "(80-FF)"},
    };
    int row = 0;
    for (const auto &r : rows) {
        // Caption labels take the row number, so they are lblDisplay_0 and lblDisplay_2, while the
        // range labels run lblRange_0 to lblRange_3.
        if (*r.caption)
            display->addWidget(namedLabel(QStringLiteral("lblDisplay_%1").arg(row),
                                          QString::fromLatin1(r.caption), fraDisplay),
                               row, 0);
        display->addWidget(r.box, row, 1);
        display->addWidget(namedLabel(QStringLiteral("lblRange_%1").arg(row),
                                      QString::fromLatin1(r.range), fraDisplay),
                           row, 2);
        ++row;
    }

    cmdTranslate = makeButtons(QStringLiteral("cmdTranslate"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fraReceive);
    layout->addWidget(fraTransmit);
    layout->addWidget(fraDisplay);
    layout->addLayout(buttonRow(cmdTranslate));
}

void frmTranslate::writeBack()
{
    m_work.ControlHEX = chkControl_to_Hex->isChecked() ? 1 : 0;
    m_work.NotCRLF = chkNot_CRLF->isChecked() ? 1 : 0;
    // Rebuilds the two-bit field from the boxes: both ticked gives 1 + 2 = 3, only 80-FF gives 2.
    m_work.DisplayHEX = short((chkDisplay_to_Hex[0]->isChecked() ? 1 : 0)
                              + (chkDisplay_to_Hex[1]->isChecked() ? 2 : 0));
    m_work.CRTranslate = chkCR_Translate->isChecked() ? 1 : 0;
    m_work.TranslateCR = chkTranslate_CR->isChecked() ? 1 : 0;
}

// ---------------------------------------------------------------------------

frmBaudChange::frmBaudChange(vbBool &showBaudChange, QWidget *parent)
    : QDialog(parent), m_show(showBaudChange)
{
    setObjectName(QStringLiteral("frmBaudChange"));
    setWindowTitle(QStringLiteral("UPGRADE"));
    setModal(true);

    lblBaudChange = namedLabel(QStringLiteral("lblBaudChange"),
                               QStringLiteral("During UPGRADE, the BaudRate is changed to 19200"), this);
    chkNoShowAgain = new QCheckBox(QStringLiteral("Don't Show Again."), this);
    chkNoShowAgain->setObjectName(QStringLiteral("chkNoShowAgain"));
    // Ticked means the notice is off, so a flag that is false shows the box ticked.
    chkNoShowAgain->setChecked(m_show == vbFalse);
    connect(chkNoShowAgain, &QCheckBox::toggled, this, &frmBaudChange::chkNoShowAgain_Click);
    cmdClose = new QPushButton(QStringLiteral("OK"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblBaudChange);
    auto *row = new QHBoxLayout;
    row->addWidget(chkNoShowAgain);
    row->addStretch();
    row->addWidget(cmdClose);
    layout->addLayout(row);
}

void frmBaudChange::chkNoShowAgain_Click()
{
    // Writes through the reference to the caller's flag at once, so unticking before closing turns
    // the notice back on.
    m_show = chkNoShowAgain->isChecked() ? vbFalse : vbTrue;
}

// ---------------------------------------------------------------------------

bool Show_Control_Lines(CommRec &work, QWidget *parent, SettingsChanged changed)
{
    return runModal<frmControlLines>(work, parent, std::move(changed));
}

bool Show_Translate(CommRec &work, QWidget *parent, SettingsChanged changed)
{
    return runModal<frmTranslate>(work, parent, std::move(changed));
}

bool Show_Baud_Change(QWidget *parent)
{
    // A cleared flag skips the notice and reports false; the global flag itself is passed by
    // reference, so the box edits it directly.
    if (G().ShowBaudChange == vbFalse)
        return false;
    frmBaudChange notice(G().ShowBaudChange, parent);
    notice.exec();
    return true;
}

} // namespace qmx
