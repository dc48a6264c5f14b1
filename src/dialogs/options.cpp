/*
 * Builds the Preferences dialog over a working model, m_model, that holds the values being edited;
 * the widgets only pass user changes into it and display what it holds. Every user change goes
 * through edit(), which runs a model setter and then refills the visible page with m_filling
 * raised, so signals fired by the refill do not feed back into the model. The tab bar selects one
 * of four stacked pages, and the three format tabs share a single page. OK applies what changed
 * and closes, Apply applies and stays open, and Show_Options saves the preferences once the dialog
 * is gone.
 */
#include "options.h"

#include "commdialogs.h"
#include "helpers.h"
#include "preferences.h"
#include "messages.h"
#include "palettecolor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSerialPortInfo>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qmx {

namespace {

// Text drawn in txtSample with the chosen font and the colour pair of the selected item.
const QString SampleText = QStringLiteral("ABCDXYZabcdxyz");
// Sizes offered by cboSize; because the box is editable, sizes outside this list can also be
// typed.
const QStringList FontSizes{QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"),
                            QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                            QStringLiteral("20"), QStringLiteral("24")};
// Row choices for cmbTerm_0, which is editable, so these are suggestions and not limits.
const QStringList RowSizes{QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("25"), QStringLiteral("32"),
                           QStringLiteral("40"), QStringLiteral("48"), QStringLiteral("50")};
const QStringList ColumnSizes{QStringLiteral("40"), QStringLiteral("60"), QStringLiteral("80"),
                              QStringLiteral("100"), QStringLiteral("132")};

// Page of the stack per tab.
enum Page { PageFormat, PageComm, PageGeneral, PageNotActive };

// Each port that is present now is listed by its system location. The manufacturer is appended
// when the description does not already contain it, e.g. "USB Serial" with manufacturer "M" gives
// "USB Serial (M)". The list then passes through Stable_Port_Names before use.
QList<PresentPort> presentSerialPorts()
{
    QList<PresentPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString desc = info.description();
        if (!info.manufacturer().isEmpty() && !desc.contains(info.manufacturer()))
            desc += QStringLiteral(" (%1)").arg(info.manufacturer());
        ports.append({info.systemLocation(), desc});
    }
    return Stable_Port_Names(ports, serialByIdDir());
}

// A box being typed in keeps its text until it loses the focus.
void setNumText(QLineEdit *box, int value, bool evenWithFocus = false)
{
    // Text that already matches is left alone, so the caret and the selection do not jump.
    if (box->hasFocus() && !evenWithFocus)
        return;
    if (box->text() != QString::number(value))
        box->setText(QString::number(value));
}

// An editable box only gets its edit text. A fixed list, such as scroll-back, first gets the value
// appended when it is missing, so an unlisted size can still be selected.
void setComboText(QComboBox *box, int value)
{
    const QString text = QString::number(value);
    if (box->isEditable()) {
        box->setEditText(text);
        return;
    }
    if (box->findText(text) < 0)
        box->addItem(text);
    box->setCurrentIndex(box->findText(text));
}

// The main window's toolbar tips of upload and download name the device.
void renameTransferTips(DeviceKind device)
{
    // With no main window, or without either action, nothing is renamed.
    auto *main = dynamic_cast<QObject *>(G().Main);
    if (!main)
        return;
    if (auto *up = main->findChild<QAction *>(QStringLiteral("tbrTAVO_upld")))
        up->setToolTip(strTransfer_Tip(up->toolTip(), true, device));
    if (auto *down = main->findChild<QAction *>(QStringLiteral("tbrTAVO_dnld")))
        down->setToolTip(strTransfer_Tip(down->toolTip(), false, device));
}

} // namespace

// ---- UpDown ------------------------------------------------------------------------

UpDown::UpDown(QLineEdit *buddy, NumField field, QWidget *parent)
    : QWidget(parent), m_buddy(buddy), m_field(field)
{
    // The two arrows sit stacked with no gaps. Auto-repeat steps again while an arrow is held
    // down, and NoFocus keeps the keyboard focus in the number box.
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {up, down}) {
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
}

// Example: with the box at r.max, Up gives r.max again and stepped is still emitted. setText does
// not emit textEdited, so stepped is the only way an arrow change reaches the model.
void UpDown::step(int delta)
{
    const NumRange r = numRange(m_field);
    const int v = std::clamp(iLimit_Value(m_field, m_buddy->text()) + delta, r.min, r.max);
    m_buddy->setText(QString::number(v));
    emit stepped(v);
}

// ---- frmOptions --------------------------------------------------------------------

void frmOptions::OpenWindows::Set_Editor(int editIdx)
{
    // Each OpenWindows call forwards to the window at the given index; an index with no open
    // window does nothing.
    if (EditWindowApi *w = G().editWindow(editIdx))
        w->Set_Editor();
}

void frmOptions::OpenWindows::Form_Resize(int editIdx)
{
    if (EditWindowApi *w = G().editWindow(editIdx))
        w->Form_Resize();
}

void frmOptions::OpenWindows::Set_Terminal(int commIdx, TerminalChanges changes)
{
    if (CommWindowApi *w = G().commWindow(commIdx))
        w->Set_Terminal(changes);
}

void frmOptions::OpenWindows::Size_Comm_Window(int commIdx)
{
    // Unlike the calls around it, this one always runs, whether or not the window is open.
    qmx::Size_Comm_Window(commIdx);
}

void frmOptions::OpenWindows::Fill_Func_Keys(int commIdx)
{
    if (CommWindowApi *w = G().commWindow(commIdx))
        w->Fill_Func_Keys();
}

frmOptions::frmOptions(OptionsPage page, QWidget *parent) : QDialog(parent), m_model(G(), page, &m_windows)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Preferences"));
    // Raised while the controls are built and filled, so their signals are ignored by the handlers
    // and by edit(); it is lowered again at the end of the constructor.
    m_filling = true;

    tbsOptions = new QTabBar(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    // All five captions stay readable: the dialog widens instead.
    tbsOptions->setUsesScrollButtons(false);
    tbsOptions->setElideMode(Qt::ElideNone);
    // Tab index i is the model's tab i + 1; everything that talks between the two adds or
    // subtracts 1.
    const struct { const char *caption, *key, *tip; } tabs[] = {
        {"Text Editor Format", "editor", "Editor Format Settings"},
        {"Program Editor Format", "tvx", "Program Editor Format Settings"},
        {"Terminal Format", "terminal", "Terminal Format Settings"},
        {"Comm Settings", "comm", "Communication Settings and Terminal Options"},
        {"General", "gen", "General QMX Term Program Settings"},
    };
    for (const auto &t : tabs) {
        const int i = tbsOptions->addTab(QString::fromLatin1(t.caption));
        tbsOptions->setTabData(i, QString::fromLatin1(t.key));
        tbsOptions->setTabToolTip(i, QString::fromLatin1(t.tip));
    }

    // The order in which pages are added must match the Page enum, because showPage selects pages
    // by those values.
    stkPages = new QStackedWidget(this);
    stkPages->addWidget(buildFormat());
    stkPages->addWidget(buildComm());
    stkPages->addWidget(buildGeneral());
    lblNotActive = new QLabel(QStringLiteral("Selected Window Type Not Active."), this);
    lblNotActive->setAlignment(Qt::AlignCenter);
    stkPages->addWidget(lblNotActive);

    fraApplyTo = new QGroupBox(QStringLiteral("Apply to:"), this);
    auto *applyLay = new QVBoxLayout(fraApplyTo);
    const char *applyText[] = {"Default", "Active", "All"};
    for (int i = 0; i < 3; ++i) {
        chkApplyTo[i] = new QCheckBox(QString::fromLatin1(applyText[i]), fraApplyTo);
        chkApplyTo[i]->setObjectName(QStringLiteral("chkApplyTo_%1").arg(i));
        applyLay->addWidget(chkApplyTo[i]);
        // The three boxes combine into an ApplyDefault/ApplyActive/ApplyAll bitmask. The handler
        // does nothing while showApplyTo sets the boxes during a fill.
        connect(chkApplyTo[i], &QCheckBox::toggled, this, [this] {
            if (m_filling)
                return;
            quint8 ticks = 0;
            const quint8 bits[] = {ApplyDefault, ApplyActive, ApplyAll};
            for (int k = 0; k < 3; ++k)
                if (chkApplyTo[k]->isChecked())
                    ticks |= bits[k];
            m_model.setApplyTo(ticks);
        });
    }
    applyLay->addStretch();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    // Cancel applies nothing: only cmdOK_Click and cmdApply_Click ever call the model's apply
    // functions.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);

    auto *middle = new QHBoxLayout;
    middle->addWidget(stkPages, 1);
    middle->addWidget(fraApplyTo);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(tbsOptions);
    lay->addLayout(middle, 1);
    lay->addLayout(buttons);
    // This runs only after every build function has run, because it calls setObjectName on each
    // pointer those functions set.
    nameControls();

    // The chooser can be replaced. It returns false when the user cancels, and it changes font
    // only on success.
    fontChooser = [](QFont &font, QWidget *p) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, p);
        if (ok)
            font = chosen;
        return ok;
    };
    m_model.transferDeviceChanged = renameTransferTips;
    connect(tbsOptions, &QTabBar::currentChanged, this, &frmOptions::tbsOptions_Click);
    // A shortcut, so that a list with the focus does not take the key for its search.
    auto *nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    // Tab bar indexes start at 0 and model tabs at 1, hence +1 going in and -1 coming back.
    connect(nextTab, &QShortcut::activated, this,
            [this] { tbsOptions->setCurrentIndex(iNext_Options_Tab(tbsOptions->currentIndex() + 1) - 1); });

    // The port list is filled before the first page shows, so fillComm finds the Comm entries to
    // select.
    fillPortList(presentSerialPorts());
    // This emits currentChanged, but tbsOptions_Click ignores it while m_filling is set; showPage
    // then does the display work directly.
    tbsOptions->setCurrentIndex(m_model.currentTab() - 1);
    showPage();
    m_filling = false;
    m_model.setLoaded();
    cmdApply->setEnabled(m_model.applyEnabled());
}

void frmOptions::nameControls()
{
    const std::pair<QObject *, const char *> controls[] = {
        {tbsOptions, "tbsOptions"},
        {stkPages, "stkPages"},
        {fraFormat, "fraFormat"},
        {fraColors, "fraColors"},
        {List1, "List1"},
        {txtFontName, "txtFontName"},
        {cmdFont, "cmdFont"},
        {cboSize, "cboSize"},
        {chkBold, "chkBold"},
        {chkItalic, "chkItalic"},
        {txtSample, "txtSample"},
        {fraEditFeatures, "fraEditFeatures"},
        {ckPgm_Tab_En, "ckPgm_Tab_En"},
        {ckPgm_Auto_Indent, "ckPgm_Auto_Indent"},
        {fraSet, "fraSet"},
        {txtTabs, "txtTabs"},
        {udTabs, "udTabs"},
        {txtMargin, "txtMargin"},
        {udMargin, "udMargin"},
        {fraTermName, "fraTermName"},
        {txtTermName, "txtTermName"},
        {chkAutoName, "chkAutoName"},
        {fraComm, "fraComm"},
        {cmbPort, "cmbPort"},
        {cmbBaud, "cmbBaud"},
        {txtCharDelay, "txtCharDelay"},
        {udCharDelay, "udCharDelay"},
        {txtLineDelay, "txtLineDelay"},
        {udLineDelay, "udLineDelay"},
        {cmdTranslate, "cmdTranslate"},
        {cmdControlLines, "cmdControlLines"},
        {chkFuncKeysEn, "chkFuncKeysEn"},
        {txtFuncGrpCt, "txtFuncGrpCt"},
        {udcFuncGrpCt, "udcFuncGrpCt"},
        {chkCAN, "chkCAN"},
        {fraGeneral, "fraGeneral"},
        {chkGeneral, "chkGeneral"},
        {txtLastLdMax, "txtLastLdMax"},
        {udcLastLdMax, "udcLastLdMax"},
        {chkAutoReconnect, "chkAutoReconnect"},
        {lblNotActive, "lblNotActive"},
        {fraApplyTo, "fraApplyTo"},
        {cmdOK, "cmdOK"},
        {cmdCancel, "cmdCancel"},
        {cmdApply, "cmdApply"},
    };
    for (const auto &[control, name] : controls)
        control->setObjectName(QLatin1String(name));
    // Entries that are null are skipped, because optIndexer is filled only from index 1. The names
    // come out as "optIndexer_3" and so on.
    const auto nameArray = [](auto &array, const char *name) {
        for (size_t i = 0; i < array.size(); ++i) {
            if (array[i])
                array[i]->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
        }
    };
    nameArray(FColor, "FColor");
    nameArray(cmbTerm, "cmbTerm");
    nameArray(optCursor, "optCursor");
    nameArray(optIndexer, "optIndexer");
    nameArray(optGeneral, "optGeneral");
    nameArray(chkApplyTo, "chkApplyTo");
}

QWidget *frmOptions::buildFormat()
{
    fraFormat = new QGroupBox(this);
    auto *grid = new QGridLayout(fraFormat);

    auto *fontRow = new QHBoxLayout;
    txtFontName = new QLineEdit(fraFormat);
    txtFontName->setReadOnly(true);
    cmdFont = new QPushButton(QStringLiteral("Font..."), fraFormat);
    cboSize = new QComboBox(fraFormat);
    cboSize->setEditable(true);
    cboSize->addItems(FontSizes);
    // Accepts up to three digits, optionally followed by a point or comma and up to two decimals,
    // e.g. "10.5" or "10,5".
    cboSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}([.,][0-9]{0,2})?")), cboSize));
    fontRow->addWidget(txtFontName, 1);
    fontRow->addWidget(cmdFont);
    fontRow->addWidget(cboSize);
    grid->addLayout(fontRow, 0, 0, 1, 2);
    connect(cmdFont, &QPushButton::clicked, this, &frmOptions::cmdFont_Click);
    connect(cboSize, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (m_filling)
            return;
        bool ok = false;
        // The comma becomes a point, so "10,5" reads as 10.5. The font name is kept and only the
        // size changes.
        const float size = QString(text).replace(u',', u'.').toFloat(&ok);
        // Half-typed or zero sizes wait for the rest of the number.
        if (ok && size > 0)
            edit([&] { m_model.setFont(m_model.format(m_model.currentTab()).Font, size); });
    });

    fraColors = new QGroupBox(fraFormat);
    auto *colorLay = new QHBoxLayout(fraColors);
    List1 = new QListWidget(fraColors);
    colorLay->addWidget(List1, 1);
    auto *swatches = new QGridLayout;
    for (int i = 0; i < kPaletteSize; ++i) {
        FColor[i] = new QPushButton(fraColors);
        FColor[i]->setObjectName(QStringLiteral("FColor_%1").arg(i));
        FColor[i]->setFixedSize(22, 22);
        FColor[i]->setStyleSheet(QStringLiteral("background-color: %1").arg(PaletteColor(i).name()));
        // Four swatches per row: swatch 6 goes to row 1, column 2.
        swatches->addWidget(FColor[i], i / 4, i % 4);
        connect(FColor[i], &QPushButton::clicked, this, [this, i] {
            edit([&] { m_model.setColour(List1->currentRow(), short(i)); });
        });
    }
    colorLay->addLayout(swatches);
    grid->addWidget(fraColors, 1, 0, 1, 2);
    connect(List1, &QListWidget::currentRowChanged, this, [this] {
        // The previous flag is restored rather than cleared, because this also runs during a
        // refill that already raised it.
        const bool filling = m_filling;
        m_filling = true;
        showItemStyle();
        showSample();
        m_filling = filling;
    });

    chkBold = new QCheckBox(QStringLiteral("Bold"), fraFormat);
    chkItalic = new QCheckBox(QStringLiteral("Italic"), fraFormat);
    txtSample = new QLineEdit(SampleText, fraFormat);
    txtSample->setReadOnly(true);
    auto *styleRow = new QHBoxLayout;
    styleRow->addWidget(chkBold);
    styleRow->addWidget(chkItalic);
    styleRow->addWidget(txtSample, 1);
    grid->addLayout(styleRow, 2, 0, 1, 2);
    // clicked is not emitted by setChecked, so showItemStyle can update the boxes without writing
    // into the model.
    connect(chkBold, &QCheckBox::clicked, this, [this](bool on) {
        edit([&] { m_model.setBold(List1->currentRow(), on); });
    });
    connect(chkItalic, &QCheckBox::clicked, this, [this](bool on) {
        edit([&] { m_model.setItalic(List1->currentRow(), on); });
    });

    fraEditFeatures = new QGroupBox(QStringLiteral("Edit Features:"), fraFormat);
    auto *featLay = new QVBoxLayout(fraEditFeatures);
    ckPgm_Tab_En = new QCheckBox(QStringLiteral("Enable Tabs"), fraEditFeatures);
    ckPgm_Auto_Indent = new QCheckBox(QStringLiteral("Auto Indent"), fraEditFeatures);
    featLay->addWidget(ckPgm_Tab_En);
    featLay->addWidget(ckPgm_Auto_Indent);
    connect(ckPgm_Tab_En, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setTabEn(on); }); });
    connect(ckPgm_Auto_Indent, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setAutoIndent(on); }); });
    grid->addWidget(fraEditFeatures, 3, 0);

    fraSet = new QGroupBox(QStringLiteral("Set:"), fraFormat);
    auto *setLay = new QGridLayout(fraSet);
    txtTabs = numBox(NumField::Tabs, &udTabs, [this](int v) { m_model.setTabs(v); });
    txtMargin = numBox(NumField::Margin, &udMargin, [this](int v) { m_model.setMargin(v); });
    setLay->addWidget(new QLabel(QStringLiteral("Tab Spacing:"), fraSet), 0, 0);
    setLay->addWidget(txtTabs, 0, 1);
    setLay->addWidget(udTabs, 0, 2);
    setLay->addWidget(new QLabel(QStringLiteral("Right Margin (characters):"), fraSet), 1, 0);
    setLay->addWidget(txtMargin, 1, 1);
    setLay->addWidget(udMargin, 1, 2);
    grid->addWidget(fraSet, 3, 1);

    fraTermName = new QGroupBox(QStringLiteral("Terminal Name"), fraFormat);
    auto *nameLay = new QHBoxLayout(fraTermName);
    txtTermName = new QLineEdit(fraTermName);
    chkAutoName = new QCheckBox(QStringLiteral("Auto. Name"), fraTermName);
    nameLay->addWidget(new QLabel(QStringLiteral("Name:"), fraTermName));
    nameLay->addWidget(txtTermName, 1);
    nameLay->addWidget(chkAutoName);
    grid->addWidget(fraTermName, 4, 0, 1, 2);
    // textEdited fires only when the user types, not when fillFormat sets the name.
    connect(txtTermName, &QLineEdit::textEdited, this, [this](const QString &t) { edit([&] { m_model.setTermName(t); }); });
    connect(chkAutoName, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setAutoName(on); }); });
    return fraFormat;
}

QWidget *frmOptions::buildComm()
{
    fraComm = new QWidget(this);
    auto *grid = new QGridLayout(fraComm);

    cmbPort = new QComboBox(fraComm);
    cmbBaud = new QComboBox(fraComm);
    cmbBaud->addItems(BaudRates);
    grid->addWidget(new QLabel(QStringLiteral("Port:"), fraComm), 0, 0);
    grid->addWidget(cmbPort, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Baud Rate:"), fraComm), 1, 0);
    grid->addWidget(cmbBaud, 1, 1, 1, 2);
    // activated fires only on a user choice, so the setCurrentIndex in fillPortTexts does not
    // change the port.
    connect(cmbPort, &QComboBox::activated, this, &frmOptions::cmbPort_Click);
    // currentIndexChanged also fires when the index is set in code; edit() ignores those calls
    // while m_filling is set.
    connect(cmbBaud, &QComboBox::currentIndexChanged, this, [this](int i) { edit([&] { m_model.setBaudIndex(i); }); });

    txtCharDelay = numBox(NumField::CharDelay, &udCharDelay, [this](int v) { m_model.setCharDelay(v); });
    txtLineDelay = numBox(NumField::LineDelay, &udLineDelay, [this](int v) { m_model.setLineDelay(v); });
    grid->addWidget(new QLabel(QStringLiteral("Char. Delay (msec):"), fraComm), 2, 0);
    grid->addWidget(txtCharDelay, 2, 1);
    grid->addWidget(udCharDelay, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Line Delay (msec):"), fraComm), 3, 0);
    grid->addWidget(txtLineDelay, 3, 1);
    grid->addWidget(udLineDelay, 3, 2);

    auto *fraSize = new QGroupBox(QStringLiteral("Window Size"), fraComm);
    auto *sizeLay = new QGridLayout(fraSize);
    const char *sizeText[] = {"Rows:", "Cols:", "Scroll Back Buffer Size:"};
    const QStringList *lists[] = {&RowSizes, &ColumnSizes, &ScrollBackSizes};
    for (int i = 0; i < 3; ++i) {
        cmbTerm[i] = new QComboBox(fraSize);
        cmbTerm[i]->setObjectName(QStringLiteral("cmbTerm_%1").arg(i));
        cmbTerm[i]->addItems(*lists[i]);
        sizeLay->addWidget(new QLabel(QString::fromLatin1(sizeText[i]), fraSize), i, 0);
        sizeLay->addWidget(cmbTerm[i], i, 1);
    }
    // Only rows and columns are editable, with up to four digits; the scroll-back list stays
    // fixed.
    for (int i = 0; i < 2; ++i) {
        cmbTerm[i]->setEditable(true);
        cmbTerm[i]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), cmbTerm[i]));
    }
    connect(cmbTerm[0], &QComboBox::currentTextChanged, this, [this](const QString &t) {
        edit([&] { m_model.setRows(iLimit_Value(NumField::Rows, t)); });
    });
    connect(cmbTerm[1], &QComboBox::currentTextChanged, this, [this](const QString &t) {
        edit([&] { m_model.setColumns(iLimit_Value(NumField::Columns, t)); });
    });
    connect(cmbTerm[2], &QComboBox::currentTextChanged, this, [this](const QString &t) {
        edit([&] { m_model.setScrollRows(iLimit_Value(NumField::ScrollRows, t)); });
    });
    // Typed sizes outside the screen's limits show the limit once left.
    for (int i = 0; i < 2; ++i)
        connect(cmbTerm[i]->lineEdit(), &QLineEdit::editingFinished, this, [this] {
            // Writing the limited model value back while m_filling is set keeps the combos' own
            // change handlers out of the model.
            const bool filling = m_filling;
            m_filling = true;
            setComboText(cmbTerm[0], m_model.term().Rows);
            setComboText(cmbTerm[1], m_model.term().Columns);
            m_filling = filling;
        });
    grid->addWidget(fraSize, 4, 0, 1, 3);

    const char *cursorText[] = {"Line Cursor", "Block Cursor"};
    for (int i = 0; i < 2; ++i) {
        optCursor[i] = new QRadioButton(QString::fromLatin1(cursorText[i]), fraComm);
        grid->addWidget(optCursor[i], 5 + i, 0);
        // Radio 1 means block cursor and radio 0 means line cursor.
        connect(optCursor[i], &QRadioButton::clicked, this, [this, i] { edit([&] { m_model.setBlockCursor(i == 1); }); });
    }

    cmdTranslate = new QPushButton(QStringLiteral("Translate..."), fraComm);
    cmdControlLines = new QPushButton(QStringLiteral("Ctl Lines..."), fraComm);
    grid->addWidget(cmdTranslate, 5, 1);
    grid->addWidget(cmdControlLines, 6, 1);
    // Both sub-dialogs get the working terminal record. When they report a change, the copy is
    // marked changed and the Apply button is refreshed through edit().
    const auto changed = [this] { edit([&] { m_model.markChanged(); }); };
    connect(cmdTranslate, &QPushButton::clicked, this, [this, changed] { Show_Translate(m_model.term(), this, changed); });
    connect(cmdControlLines, &QPushButton::clicked, this, [this, changed] { Show_Control_Lines(m_model.term(), this, changed); });

    auto *fraFuncKeys = new QGroupBox(QStringLiteral("Function Keys"), fraComm);
    auto *fkLay = new QHBoxLayout(fraFuncKeys);
    chkFuncKeysEn = new QCheckBox(QStringLiteral("Enable"), fraFuncKeys);
    txtFuncGrpCt = numBox(NumField::FuncGrpCt, &udcFuncGrpCt, [this](int v) { m_model.setFuncGroupCount(v); });
    fkLay->addWidget(chkFuncKeysEn);
    fkLay->addWidget(new QLabel(QStringLiteral("Groups:"), fraFuncKeys));
    fkLay->addWidget(txtFuncGrpCt);
    fkLay->addWidget(udcFuncGrpCt);
    connect(chkFuncKeysEn, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setFuncKeysEnabled(on); }); });
    grid->addWidget(fraFuncKeys, 7, 0, 1, 3);

    auto *fraDevice = new QGroupBox(QStringLiteral("Device:"), fraComm);
    auto *devLay = new QGridLayout(fraDevice);
    // optIndexer is indexed by device kind, 1 to 6, three per row: kind 4 goes to row 1, column 0.
    // CAN takes row 2.
    for (short d = 1; d <= 6; ++d) {
        const DeviceOption o = deviceOption(DeviceKind(d));
        optIndexer[d] = new QRadioButton(o.caption, fraDevice);
        optIndexer[d]->setObjectName(QStringLiteral("optIndexer_%1").arg(d));
        optIndexer[d]->setToolTip(o.tooltip);
        devLay->addWidget(optIndexer[d], (d - 1) / 3, (d - 1) % 3);
        // Only a change of device: clicking the chosen one again keeps typed delays.
        connect(optIndexer[d], &QRadioButton::toggled, this, [this, d](bool on) {
            // toggled fires for both the radio turned off and the one turned on; only the one
            // turned on sets the device.
            if (on)
                edit([&] { m_model.setDevice(DeviceKind(d)); });
        });
    }
    chkCAN = new QCheckBox(QStringLiteral("CAN"), fraDevice);
    chkCAN->setToolTip(QStringLiteral("CAN Interfaced Motion Control "));
    devLay->addWidget(chkCAN, 2, 0);
    connect(chkCAN, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setCANInterface(on); }); });
    grid->addWidget(fraDevice, 8, 0, 1, 3);
    return fraComm;
}

QWidget *frmOptions::buildGeneral()
{
    fraGeneral = new QGroupBox(QStringLiteral("General Preferences"), this);
    auto *lay = new QVBoxLayout(fraGeneral);
    auto *fraName = new QGroupBox(QStringLiteral("Edit Window Name:"), fraGeneral);
    auto *nameLay = new QVBoxLayout(fraName);
    const char *text[] = {"Use File Name Only", "Use Path and File Name"};
    for (int i = 0; i < 2; ++i) {
        optGeneral[i] = new QRadioButton(QString::fromLatin1(text[i]), fraName);
        nameLay->addWidget(optGeneral[i]);
        // The index is what is stored: 0 uses the file name only, 1 uses the path and file name.
        connect(optGeneral[i], &QRadioButton::clicked, this, [this, i] { edit([&] { m_model.setFullName(short(i)); }); });
    }
    lay->addWidget(fraName);

    auto *fraHistory = new QGroupBox(QStringLiteral("File History:"), fraGeneral);
    auto *histLay = new QHBoxLayout(fraHistory);
    chkGeneral = new QCheckBox(QStringLiteral("Remember File History"), fraHistory);
    txtLastLdMax = numBox(NumField::LastLdMax, &udcLastLdMax, [this](int v) { m_model.setMaxFileHistory(v); });
    histLay->addWidget(chkGeneral);
    histLay->addWidget(new QLabel(QStringLiteral("Max. File History Count"), fraHistory));
    histLay->addWidget(txtLastLdMax);
    histLay->addWidget(udcLastLdMax);
    connect(chkGeneral, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setRemFileHistory(on); }); });
    lay->addWidget(fraHistory);

    auto *fraTerminals = new QGroupBox(QStringLiteral("Terminals:"), fraGeneral);
    auto *termLay = new QVBoxLayout(fraTerminals);
    chkAutoReconnect = new QCheckBox(QStringLiteral("Reconnect When a Lost Device Returns"), fraTerminals);
    chkAutoReconnect->setObjectName(QStringLiteral("chkAutoReconnect"));
    chkAutoReconnect->setAccessibleName(chkAutoReconnect->text());
    chkAutoReconnect->setToolTip(QStringLiteral("A terminal whose adapter was unplugged opens it again when it is back"));
    termLay->addWidget(chkAutoReconnect);
    connect(chkAutoReconnect, &QCheckBox::clicked, this, [this](bool on) { edit([&] { m_model.setAutoReconnect(on); }); });
    lay->addWidget(fraTerminals);
    lay->addStretch();
    return fraGeneral;
}

QLineEdit *frmOptions::numBox(NumField field, UpDown **ud, const std::function<void(int)> &set)
{
    auto *box = new QLineEdit(this);
    // The length allows the digits of the field's maximum, e.g. a maximum of 9999 allows four
    // characters.
    box->setMaxLength(int(QString::number(numRange(field).max).size()));
    box->setMaximumWidth(60);
    box->installEventFilter(this);
    // Registering the box here is what lets eventFilter filter its keys.
    m_numBoxes.append(box);
    *ud = new UpDown(box, field, this);
    // Typed text is limited by iLimit_Value before the setter sees it; while the dialog is
    // filling, nothing is taken.
    const auto take = [this, field, set](const QString &text) {
        if (!m_filling)
            edit([&] { set(iLimit_Value(field, text)); });
    };
    connect(box, &QLineEdit::textEdited, this, take);
    connect(*ud, &UpDown::stepped, this, [take, box] { take(box->text()); });
    // Out of range: the box shows the limit the working copy took.
    connect(box, &QLineEdit::editingFinished, this, [box, field] {
        // evenWithFocus is set because Return ends editing while the box still has the focus.
        setNumText(box, iLimit_Value(field, box->text()), true);
    });
    return box;
}

bool frmOptions::eventFilter(QObject *watched, QEvent *e)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && m_numBoxes.contains(box)) {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            // Navigation keys and Escape pass, so the dialog still tabs, accepts and closes from a
            // number box.
            switch (k->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                return false;
            default:
                break;
            }
            const QString text = k->text();
            // A key is swallowed when any character of its text fails bNumeric_Key; keys with no
            // text, such as arrows, pass.
            if (!text.isEmpty() && !std::all_of(text.begin(), text.end(), bNumeric_Key))
                return true;
        } else if (e->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the caret.
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        }
    }
    return QDialog::eventFilter(watched, e);
}

void frmOptions::edit(const std::function<void()> &change)
{
    // Any changes that widgets report during a refill stop here, which prevents a refill from
    // feeding its own values back.
    if (m_filling)
        return;
    change();
    // Values with rules of their own (device delays, cleared style) show again.
    m_filling = true;
    const int tab = m_model.currentTab();
    // Tabs up to TabTerminalFormat are the three format tabs. Only the style, the sample and the
    // name box's enabled state are refreshed, so the list selection and a half-typed size stay as
    // they are.
    if (tab <= TabTerminalFormat) {
        showItemStyle();
        showSample();
        txtTermName->setEnabled(!m_model.term().AutoName);
    } else if (tab == TabCommSettings) {
        fillComm();
    } else {
        fillGeneral();
    }
    m_filling = false;
    cmdApply->setEnabled(m_model.applyEnabled());
}

void frmOptions::tbsOptions_Click()
{
    if (m_filling)
        return;
    // The model counts tabs from 1, the tab bar from 0.
    m_model.setCurrentTab(tbsOptions->currentIndex() + 1);
    m_filling = true;
    showPage();
    m_filling = false;
    cmdApply->setEnabled(m_model.applyEnabled());
}

void frmOptions::showPage()
{
    const int tab = m_model.currentTab();
    const bool editable = m_model.pageEditable(tab);
    // A tab the model does not allow to be edited shows only the "not active" label.
    if (!editable)
        stkPages->setCurrentIndex(PageNotActive);
    else if (tab <= TabTerminalFormat)
        stkPages->setCurrentIndex(PageFormat);
    else if (tab == TabCommSettings)
        stkPages->setCurrentIndex(PageComm);
    else
        stkPages->setCurrentIndex(PageGeneral);
    // The Apply-to choices are shown only on the Terminal Format and Comm Settings tabs, and only
    // when those are editable.
    fraApplyTo->setVisible(editable && (tab == TabTerminalFormat || tab == TabCommSettings));
    showApplyTo();
    if (tab <= TabTerminalFormat)
        fillFormat();
    else if (tab == TabCommSettings)
        fillComm();
    else
        fillGeneral();
}

void frmOptions::showApplyTo()
{
    const quint8 ticks = m_model.applyTo();
    chkApplyTo[0]->setChecked(ticks & ApplyDefault);
    chkApplyTo[1]->setChecked(ticks & ApplyActive);
    chkApplyTo[2]->setChecked(ticks & ApplyAll);
}

void frmOptions::fillFormat()
{
    const int tab = m_model.currentTab();
    const FormatWork &w = m_model.format(tab);
    fraColors->setTitle(tab == TabTerminalFormat ? QStringLiteral("Terminal Colors") : QStringLiteral("Editor Colors"));
    // Clearing and refilling the list fires currentRowChanged, whose handler raises m_filling for
    // the whole time it runs.
    List1->clear();
    List1->addItems(colourItems(tab));
    List1->setCurrentRow(0);
    txtFontName->setText(w.Font);
    // A size of 10.5 shows as "10.5" and a size of 10 as "10".
    cboSize->setEditText(QString::number(double(w.Size)));
    fraEditFeatures->setVisible(tab != TabTerminalFormat);
    fraSet->setVisible(tab != TabTerminalFormat);
    fraTermName->setVisible(tab == TabTerminalFormat);
    ckPgm_Tab_En->setChecked(w.TabEn != 0);
    ckPgm_Auto_Indent->setChecked(w.AIndent != 0);
    setNumText(txtTabs, w.Tab);
    setNumText(txtMargin, w.Margin);
    txtTermName->setText(m_model.term().Name);
    txtTermName->setEnabled(!m_model.term().AutoName);
    chkAutoName->setChecked(m_model.term().AutoName != 0);
    showItemStyle();
    showSample();
}

void frmOptions::showItemStyle()
{
    // An empty list gives row -1, which is read as item 0.
    const int item = std::max(0, List1->currentRow());
    chkBold->setChecked(m_model.bold(item));
    chkItalic->setChecked(m_model.italic(item));
}

void frmOptions::showSample()
{
    const int tab = m_model.currentTab();
    const FormatWork &w = m_model.format(tab);
    const int item = std::max(0, List1->currentRow());
    // The pair of the selected item: its foreground on its background.
    const int fg = item & ~1;
    QFont f(w.Font);
    // Sizes of zero or less fall back to 8 points.
    f.setPointSizeF(double(w.Size) > 0 ? double(w.Size) : 8.0);
    f.setBold(m_model.bold(item));
    f.setItalic(m_model.italic(item));
    txtSample->setFont(f);
    QPalette pal = txtSample->palette();
    pal.setColor(QPalette::Text, PaletteColor(w.Colour[fg]));
    pal.setColor(QPalette::Base, PaletteColor(w.Colour[fg + 1]));
    txtSample->setPalette(pal);
}

void frmOptions::fillPortList(const QList<PresentPort> &present)
{
    m_present = present;
    const bool filling = m_filling;
    m_filling = true;
    // Entries 0 to PortCount-1 are Comm1 to CommN. When devices are present, a separator sits at
    // index PortCount, followed by the devices, each with its path as item data.
    cmbPort->clear();
    for (int n = 1; n <= PortCount; ++n)
        cmbPort->addItem(QString());
    if (!present.isEmpty())
        cmbPort->insertSeparator(PortCount);
    for (const PresentPort &p : present)
        cmbPort->addItem(p.description.isEmpty() ? p.path : QStringLiteral("%1 - %2").arg(p.path, p.description), p.path);
    fillPortTexts();
    m_filling = filling;
}

void frmOptions::fillPortTexts()
{
    for (int n = 1; n <= PortCount; ++n) {
        QString text = QStringLiteral("Comm%1").arg(n);
#ifndef Q_OS_WIN
        // Port numbers stand for devices here; say which.
        text += QStringLiteral(" - ") + m_model.ports().devicePath(n);
#endif
        cmbPort->setItemText(n - 1, text);
    }
    const int port = m_model.term().Port;
    // A port outside 1..PortCount leaves no entry selected.
    cmbPort->setCurrentIndex(port >= 1 && port <= PortCount ? port - 1 : -1);
}

void frmOptions::cmbPort_Click(int index)
{
    // A numbered entry sets port index+1. Past the numbered entries, the device's path is read
    // from the item data; an item with no path changes nothing.
    if (index < PortCount) {
        edit([&] { m_model.setPort(short(index + 1)); });
        return;
    }
    const QString path = cmbPort->itemData(index).toString();
    if (!path.isEmpty())
        edit([&] { m_model.choosePortDevice(path); });
}

void frmOptions::fillComm()
{
    const CommRec &t = m_model.term();
    fillPortTexts();
    cmbBaud->setCurrentIndex(m_model.baudIndex());
    setNumText(txtCharDelay, t.CharDelay);
    setNumText(txtLineDelay, t.LineDelay);
    // The size boxes keep what is being typed; they show the limit once left.
    if (!cmbTerm[0]->hasFocus())
        setComboText(cmbTerm[0], t.Rows);
    if (!cmbTerm[1]->hasFocus())
        setComboText(cmbTerm[1], t.Columns);
    setComboText(cmbTerm[2], t.ScrollRows);
    optCursor[t.BlockCursor ? 1 : 0]->setChecked(true);
    chkFuncKeysEn->setChecked(t.FKeyEn != 0);
    setNumText(txtFuncGrpCt, t.FGroupCt);
    txtFuncGrpCt->setEnabled(t.FKeyEn != 0);
    udcFuncGrpCt->setEnabled(t.FKeyEn != 0);
    // A device outside 1..6 leaves the radios as they were.
    if (t.Device >= 1 && t.Device <= 6)
        optIndexer[t.Device]->setChecked(true);
    chkCAN->setChecked(t.CANInterface != 0);
}

void frmOptions::fillGeneral()
{
    const GeneralWork &w = m_model.general();
    optGeneral[w.FullName ? 1 : 0]->setChecked(true);
    chkGeneral->setChecked(w.RemFileHistory != 0);
    setNumText(txtLastLdMax, w.MaxFileHistoryCt);
    txtLastLdMax->setEnabled(w.RemFileHistory != 0);
    udcLastLdMax->setEnabled(w.RemFileHistory != 0);
    chkAutoReconnect->setChecked(w.AutoReconnect != 0);
}

void frmOptions::cmdFont_Click()
{
    const FormatWork &w = m_model.format(m_model.currentTab());
    QFont font(w.Font);
    font.setPointSizeF(double(w.Size) > 0 ? double(w.Size) : 8.0);
    // When there is no chooser or the user cancels, nothing changes.
    if (!fontChooser || !fontChooser(font, this))
        return;
    edit([&] { m_model.setFont(font.family(), float(font.pointSizeF())); });
    // The font name and size boxes are written with m_filling raised, so the size box's handler
    // does not set the font a second time.
    m_filling = true;
    txtFontName->setText(m_model.format(m_model.currentTab()).Font);
    cboSize->setEditText(QString::number(double(m_model.format(m_model.currentTab()).Size)));
    m_filling = false;
}

void frmOptions::cmdApply_Click()
{
    m_model.apply();
    // The dialog stays open; the Apply button follows whatever state the model reports after
    // applying.
    cmdApply->setEnabled(m_model.applyEnabled());
}

void frmOptions::cmdOK_Click()
{
    // Changes are applied before the dialog closes with accept.
    m_model.applyChanged();
    accept();
}

void Show_Options(QWidget *parent, OptionsPage page)
{
    {
        frmOptions dlg(page, parent);
        dlg.exec();
    }
    // The dialog's scope has already closed, so it is destroyed before the preferences are saved.
    // The state code comes from the parent's top-level window, or is 0 when there is no parent.
    savePreferences(parent ? windowStateCode(parent->window()->windowState()) : short(0));
}

} // namespace qmx
