/*
 * Runs the firmware-upgrade wizard as a step machine over an UpgradeEngine. The constructor builds
 * the controls, borrows the terminal session's port and routes the engine's signals into
 * onFinished, showMessage, onCue and the info, progress and trace views. Next and Previous move
 * m_step through the 11 step texts: step 2 picks and scans the file, step 7 chains OpenComm into
 * ReadInfo, the right-hand button at step 8 starts Upgrade, and the TransferComplete cue moves on
 * to the last step. release() is the one exit: it closes the engine's side and hands the port
 * back, runs at most once, and is reached from Close_Upgrader, done() and the destructor.
 */
#include "upgradewizard.h"

#include "filedialogs.h"
#include "globals.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "terminalsession.h"
#include "terminalshared.h"
#include "twips.h"
#include "upgradedriver.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

namespace {

// Indexes into Nxt_Prev, and the value Nxt_Prev_Click receives to tell Next from Previous.
constexpr int kNext = 0;
constexpr int kPrevious = 1;

QString commNotEstablishedText()
{
    return upgradeErrorText(UpgradeError::NoComm);
}

// Red sits in the low byte, green in the next and blue in the third; 0x0000FF gives red 255, green
// 0, blue 0.
QColor colourOf(qint32 bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The TypeWriter hint lets Qt's font matching fall back to some fixed-pitch font when the named
// family is not installed.
QFont fixedFont(const QString &family)
{
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// "\r\n" as the program writes it, one line break on the screen.
QString screenText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Minutes are not wrapped into hours and seconds are padded to two digits: 65000 ms gives "1:05",
// 3725000 ms gives "62:05".
QString elapsedText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The engine, its clock and what drives it, apart from the form so that a
// form going away inside one of the engine's signals leaves it whole until
// the signal is over.
struct frmUpgrade::Core : QObject {
    // Members are built in declaration order, so ownClock exists before clock may point at it, and
    // clock is set before engine and driver take *clock. With a null clock the engine runs on
    // ownClock.
    Core(BytePort *port, const UpgradeClock *given)
        : clock(given ? given : &ownClock), engine(port, *clock), driver(&engine, *clock)
    {
    }
    SystemUpgradeClock ownClock;
    const UpgradeClock *clock;
    UpgradeEngine engine;
    UpgradeDriver driver;
    // Raised and lowered by the InSignal guards in the constructor's slots; while it is above zero
    // the destructor hands Core to deleteLater instead of deleting it.
    int inSignal = 0; // the form is handling one of the engine's signals
};

// The index equals m_step. A device of family None gets 11 empty strings; otherwise every entry is
// filled, taking the Kvi wording wherever the two families differ.
std::array<QString, 11> frmUpgrade::stepTexts(DeviceKind device)
{
    std::array<QString, 11> t;
    const UpgradeFamily family = upgradeFamilyOf(deviceCode(device));
    if (family == UpgradeFamily::None)
        return t;
    const bool kvi = family == UpgradeFamily::Kvi;
    t[0] = kvi ? QStringLiteral("Welcome to the:\r\n     KVI/MVI Controller UPGRADER\r\n     Press NEXT to Continue")
               : QStringLiteral("Welcome to the:\r\n     uTavo Controller UPGRADER\r\n     Press NEXT to Continue");
    t[1] = QStringLiteral("Step 1 - Reminder:\r\n     Press CANCEL Button if need to Save VARS/FLGS/PGMS");
    t[2] = QStringLiteral("Step 2:\r\n     Select Upgrade File");
    t[3] = QStringLiteral("Step 3 - Reminder:\r\n     Press CANCEL if need to Setup COMM Port");
    t[4] = kvi ? QStringLiteral("Step 4:\r\n     Connect RS-422 Cable to KVI/MVI Controller")
               : QStringLiteral("Step 4:\r\n     Connect RS-232 Cable to uTavo Controller");
    t[5] = kvi ? QStringLiteral("Step 5:\r\n     If KVI/MVI Controller is not in UPGRADE Mode, press Cancel,\r\n"
                                "     then type \"UG 7305148\" in the Terminal window.")
               : QStringLiteral("Step 5:\r\n     Set QMX Indexer UPGRADE switch to ON");
    t[6] = kvi ? QStringLiteral("Step 6:\r\n     Power Up or Cycle Power to Korvex Controller")
               : QStringLiteral("Step 6:\r\n     Power Up or Cycle Power to uTavo Controller");
    t[7] = kvi ? QStringLiteral("Step 7:\r\n     Establishing COMM with KVI/MVI Controller")
               : QStringLiteral("Step 7:\r\n     Establishing COMM with uTavo Controller");
    t[8] = QStringLiteral("Step 8:\r\n     Press UPGRADE Button to Start");
    t[9] = QStringLiteral("Step 9:\r\n     Press ABORT to Abort Upgrade");
    t[10] = kvi ? QStringLiteral("Step 10:\r\n     Reseting KVI/MVI Controller\r\n     Then Press DONE")
                : QStringLiteral("Step 10:\r\n     Reset uTavo Controller UPGRADE switch to OFF\r\n     Then Press DONE");
    return t;
}

frmUpgrade::frmUpgrade(QWidget *parent, TerminalSession *session, const UpgradeClock *clock)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("frmUpgrade"));
    setWindowTitle(QStringLiteral("QMX Upgrader"));

    // Sets the object name, and the accessible name only when one is given. It returns the widget
    // with its own type, so the result can be stored straight into the typed member.
    const auto named = [this](auto *w, const QString &name, const QString &accessible = QString()) {
        w->setObjectName(name);
        if (!accessible.isEmpty())
            w->setAccessibleName(accessible);
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("Messages:"), this), QStringLiteral("Label1"), QStringLiteral("Messages:"));
    txtUpgdMsg = named(new QPlainTextEdit(this), QStringLiteral("txtUpgdMsg"), QStringLiteral("Messages:"));
    txtUpgdMsg->setReadOnly(true);
    Label1->setBuddy(txtUpgdMsg);
    const QStringList captions{QStringLiteral("Previous Version:"), QStringLiteral("Upgrade Version:"),
                               QStringLiteral("Serial Number:"), QStringLiteral("Type Number:")};
    for (int i = 0; i < 4; ++i)
        Label2[i] = named(new QLabel(captions[i], this), QStringLiteral("Label2_%1").arg(i), captions[i]);
    const QFont courier = fixedFont(QStringLiteral("Courier New"));
    for (int i = 0; i < 2; ++i) {
        txtVersion[i] = named(new QLineEdit(this), QStringLiteral("txtVersion_%1").arg(i), captions[i]);
        txtVersion[i]->setFont(courier);
        txtVersion[i]->setReadOnly(true);
        Label2[i]->setBuddy(txtVersion[i]);
    }
    txtSer_Num = named(new QLineEdit(this), QStringLiteral("txtSer_Num"), captions[2]);
    txtSer_Num->setFont(courier);
    txtSer_Num->setMaxLength(10);
    Label2[2]->setBuddy(txtSer_Num);
    // Both captions lead to the serial field; Form_Load and showInfo keep only one of them visible
    // at a time.
    Label2[3]->setBuddy(txtSer_Num);
    // The configuration field has no caption of its own; it sits beside the serial number.
    txtConfig = named(new QLineEdit(this), QStringLiteral("txtConfig"), QStringLiteral("Configuration"));
    txtConfig->setFont(courier);
    txtConfig->setMaxLength(5);
    Progress = named(new QProgressBar(this), QStringLiteral("Progress"), QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    lblPrgsMsg = named(new QLabel(this), QStringLiteral("lblPrgsMsg"));
    lblPrgsMsg->setFont(courier);
    Label3 = named(new QLabel(this), QStringLiteral("Label3"));
    Label3->setFont(fixedFont(QStringLiteral("Lucida Console")));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Nxt_Prev[kNext] = named(new QPushButton(QStringLiteral("Next"), this), QStringLiteral("Nxt_Prev_0"), QStringLiteral("Next"));
    Nxt_Prev[kPrevious] = named(new QPushButton(QStringLiteral("Previous"), this), QStringLiteral("Nxt_Prev_1"),
                                QStringLiteral("Previous"));
    Upgd_Cncl = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Upgd_Cncl"), QStringLiteral("Cancel"));
    // With auto-default off, Return in a line edit presses no button; eventFilter moves the focus
    // instead.
    for (QPushButton *b : {Nxt_Prev[kNext], Nxt_Prev[kPrevious], Upgd_Cncl}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *fields = new QGridLayout;
    fields->addWidget(Label2[0], 0, 0);
    fields->addWidget(txtVersion[0], 0, 1, 1, 2);
    fields->addWidget(Label2[1], 1, 0);
    fields->addWidget(txtVersion[1], 1, 1, 1, 2);
    auto *serialCaption = new QHBoxLayout;
    serialCaption->setContentsMargins(0, 0, 0, 0);
    serialCaption->addWidget(Label2[2]);
    serialCaption->addWidget(Label2[3]);
    // Column 0 of row 2 holds both serial captions side by side; whichever is hidden takes no
    // space.
    fields->addLayout(serialCaption, 2, 0);
    fields->addWidget(txtSer_Num, 2, 1);
    fields->addWidget(txtConfig, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Nxt_Prev[kPrevious]);
    buttons->addWidget(Nxt_Prev[kNext]);
    buttons->addStretch();
    buttons->addWidget(Upgd_Cncl);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtUpgdMsg, 1);
    layout->addLayout(fields);
    layout->addWidget(Progress);
    layout->addWidget(lblPrgsMsg);
    layout->addWidget(Label3, 1);
    layout->addLayout(buttons);
    resize(560, 480);

    connect(Nxt_Prev[kNext], &QPushButton::clicked, this, [this] { Nxt_Prev_Click(kNext); });
    connect(Nxt_Prev[kPrevious], &QPushButton::clicked, this, [this] { Nxt_Prev_Click(kPrevious); });
    connect(Upgd_Cncl, &QPushButton::clicked, this, &frmUpgrade::Upgd_Cncl_Click);
    for (QLineEdit *field : {txtSer_Num, txtConfig})
        field->installEventFilter(this);
    // The typed identity goes to the engine when editing ends; takeIdentityFields sends it again
    // just before Upgrade starts.
    connect(txtSer_Num, &QLineEdit::editingFinished, this, [this] { engine()->setSerialNumber(txtSer_Num->text()); });
    connect(txtConfig, &QLineEdit::editingFinished, this, [this] { engine()->setConfiguration(txtConfig->text()); });

    // The terminal lets go of its port; it comes back when the wizard closes.
    BytePort *port = nullptr;
    // The connection state is read before takePort. When no port comes back the session is
    // dropped, so release() gives nothing back and the capture slot writes nothing; the Core is
    // then built without a port and Form_Load shows the failure colour.
    if (m_session) {
        const CommRec *rec = m_session->record();
        m_wasConnected = rec && rec->Connected != 0;
        port = m_session->takePort();
        if (!port)
            m_session = nullptr;
    }
    m_core = std::make_unique<Core>(port, clock);
    UpgradeEngine *e = &m_core->engine;
    // Every slot counts itself in, so the form knows when it may not delete the engine.
    struct InSignal {
        explicit InSignal(Core *core) : core(core) { ++core->inSignal; }
        ~InSignal() { --core->inSignal; }
        Core *core;
    };
    // The slots capture the raw Core rather than m_core. If the form is destroyed inside one of
    // them, the destructor has already released m_core to deleteLater, and the guard's decrement
    // still reaches a live Core.
    Core *core = m_core.get();
    connect(e, &UpgradeEngine::finished, this, [this, core](UpgradeOp op, bool ok) {
        InSignal scope(core);
        onFinished(op, ok);
    });
    connect(e, &UpgradeEngine::message, this, [this, core](const QString &text, UpgradeColour colour) {
        InSignal scope(core);
        showMessage(text, qint32(colour));
    });
    connect(e, &UpgradeEngine::cue, this, [this, core](UpgradeCue c) {
        InSignal scope(core);
        onCue(c);
    });
    // What the controller sends goes to the capture file too, while capture is on.
    connect(&core->driver, &UpgradeDriver::received, this, [this, core](const QByteArray &chunk) {
        InSignal scope(core);
        if (m_session)
            m_session->shared().capture.write(chunk);
    });
    // These three slots are not counted in by InSignal.
    connect(e, &UpgradeEngine::infoChanged, this, &frmUpgrade::showInfo);
    connect(e, &UpgradeEngine::progressChanged, this, &frmUpgrade::showProgress);
    connect(e, &UpgradeEngine::traceChanged, this, [this] {
        Label3->setText(screenText(engine()->trace()));
        Label3->setAccessibleName(Label3->text());
    });
    Form_Load();
}

// m_core is null only once the destructor has released it. release() runs first so the port goes
// back while the engine still exists, and disconnect stops further engine signals from reaching a
// half-destroyed form. Otherwise the unique_ptr deletes Core on return.
frmUpgrade::~frmUpgrade()
{
    if (!m_core)
        return;
    release();
    m_core->engine.disconnect(this);
    // Inside one of its signals the engine is still on the stack.
    if (m_core->inSignal > 0)
        m_core.release()->deleteLater();
}

UpgradeEngine *frmUpgrade::engine() const
{
    return &m_core->engine;
}

// Without a session record the device falls back to Korvex, the line delay to 0 and CAN to off.
// The engine gets its settings before the port is opened.
void frmUpgrade::Form_Load()
{
    CommRec *rec = m_session ? m_session->record() : nullptr;
    m_device = rec ? deviceKind(rec->Device) : DeviceKind::Korvex;
    m_family = upgradeFamilyOf(deviceCode(m_device));
    m_fileAccepted = false;
    UpgradeSettings settings;
    settings.device = deviceCode(m_device);
    settings.lineDelayMs = rec ? rec->LineDelay : 0;
    settings.canInterface = rec && rec->CANInterface != 0;
    settings.factory = G().SwitchFactory != 0;
    engine()->setSettings(settings);

    // The terminal's port at the terminal's own settings; a failure shows in
    // the colour of the welcome text and in words at step 7.
    BytePort *port = engine()->port();
    // A port that is already open is used as it stands. Otherwise a PDQComm port first gets its
    // receive threshold, input length, port map and the record's port number, then the record's
    // settings, and then it is opened.
    bool opened = port && port->PortOpen();
    if (port && !opened) {
        if (auto *pdq = qobject_cast<PDQComm *>(port)) {
            pdq->SetReceiveThreshold(1);
            pdq->SetInputLength(0);
            pdq->setPortMap(&G().Ports);
            if (rec)
                pdq->SetPortNumber(rec->Port);
        }
        if (rec)
            port->SetSettings(rec->Settings);
        opened = port->SetPortOpen(true);
    }

    // The Kvi family shows the "Type Number:" caption and hides the configuration field; every
    // other family shows "Serial Number:" with the configuration field.
    if (m_family == UpgradeFamily::Kvi) {
        Label2[2]->hide();
        txtConfig->hide();
        Label2[3]->show();
        txtSer_Num->setAccessibleName(Label2[3]->text());
    } else {
        Label2[3]->hide();
        Label2[2]->show();
        txtConfig->show();
    }
    // Start of the forward pass (phase 2) at the welcome text, coloured by whether the port
    // opened.
    m_steps = stepTexts(m_device);
    m_phase = 2;
    m_step = 0;
    showStepText(opened ? qint32(UpgradeColour::Step) : qint32(UpgradeColour::Failure));
}

// m_activated makes Form_Activate run on the first show only.
void frmUpgrade::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_activated) {
        m_activated = true;
        Form_Activate();
    }
}

// The identity fields stay editable only in factory mode. Unless a file has already been accepted,
// the welcome text is shown again in the colour Form_Load chose.
void frmUpgrade::Form_Activate()
{
    lockIdentity(!engine()->settings().factory);
    if (!m_fileAccepted) {
        m_step = 0;
        showMessage(m_steps[0], m_colour);
    }
    Nxt_Prev[kNext]->show();
    Nxt_Prev[kNext]->setFocus();
}

// m_message keeps the "\r\n" form so that appendMessage adds to the program's own text and not to
// the converted screen text.
void frmUpgrade::showMessage(const QString &text, qint32 colour)
{
    m_message = text;
    m_colour = colour;
    txtUpgdMsg->setPlainText(screenText(text));
    QPalette p = txtUpgdMsg->palette();
    p.setColor(QPalette::Text, colourOf(colour));
    txtUpgdMsg->setPalette(p);
}

void frmUpgrade::appendMessage(const QString &text, qint32 colour)
{
    showMessage(m_message + text, colour);
}

void frmUpgrade::showStepText(qint32 colour)
{
    showMessage(m_steps[size_t(m_step)], colour);
}

void frmUpgrade::setRightButton(const QString &caption, bool focus)
{
    Upgd_Cncl->setText(caption);
    Upgd_Cncl->setAccessibleName(caption);
    if (focus)
        Upgd_Cncl->setFocus();
}

void frmUpgrade::setNavigation(bool next, bool previous)
{
    Nxt_Prev[kNext]->setVisible(next);
    Nxt_Prev[kPrevious]->setVisible(previous);
}

void frmUpgrade::lockIdentity(bool locked)
{
    txtSer_Num->setReadOnly(locked);
    txtConfig->setReadOnly(locked);
}

// Phase 2 is the forward pass and phase 1 the pass after Previous. A Kvi device skips step 1 both
// ways: Next from 0 goes to 2, Previous from 2 goes to 0. The first Previous out of phase 2 clears
// the controller's fields, and from step 8 it lands on 5 (8 becomes 6, then is decremented).
void frmUpgrade::Nxt_Prev_Click(int index)
{
    const bool kvi = m_family == UpgradeFamily::Kvi;
    if (index == kNext) {
        if (m_phase == 1)
            m_phase = 2;
        ++m_step;
        if (kvi && m_step == 1)
            m_step = 2; // no save reminder
    } else {
        if (m_phase == 2) {
            txtVersion[0]->clear();
            txtSer_Num->clear();
            txtConfig->clear();
            m_phase = 1;
            if (m_step == 8)
                m_step = 6;
        }
        if (m_step > 0) {
            --m_step;
            if (kvi && m_step == 1)
                m_step = 0;
        }
    }
    // Keeps the index inside m_steps; Next at step 10 stays at 10.
    m_step = qBound(0, m_step, 10);
    showStepText();

    switch (m_step) {
    case 0:
        setNavigation(true, true);
        Nxt_Prev[index]->setFocus();
        break;
    case 2:
        selectFile();
        // The file dialog may have closed the whole wizard; nothing more may touch the controls
        // then.
        if (m_closed)
            return;
        break;
    case 6:
        showStepText(qint32(UpgradeColour::Prompt));
        break;
    case 7:
        setNavigation(false, false);
        break;
    case 8:
        setNavigation(false, true);
        break;
    case 9:
    case 10:
        setNavigation(false, false);
        break;
    default:
        break;
    }
    // Every move locks the identity fields; only a satisfied ReadInfo in factory mode unlocks
    // them.
    lockIdentity(true);
    // Step 7 skips afterStep here because step7Finished calls it, possibly later, once the
    // engine's probe ends.
    if (m_step == 7) {
        step7();
        return;
    }
    afterStep();
    if (m_step < 2 && !m_fileAccepted && index == kNext)
        Nxt_Prev[kNext]->setFocus(); // back from a file that was not accepted
}

// Step 2: the file, chosen and checked whole.
void frmUpgrade::selectFile()
{
    // Cancelling the file choice ends the whole wizard. The scanned version is shown whatever the
    // outcome, and only Next stays visible.
    if (!bSelect_Upgrade_File(m_device, this)) {
        Close_Upgrader();
        return;
    }
    const QString path = strSelected_File(FilePurpose::Upgrade);
    const UpgradeEngine::ScanResult scan = engine()->bScan_Upgrade_File(path);
    txtVersion[1]->setText(engine()->scan().versionText(m_family));
    setNavigation(true, false);
    if (scan.status == UpgradeEngine::ScanStatus::Accepted) {
        m_fileAccepted = true;
        return;
    }
    // Nothing of this file may be sent: Next leads back to the file choice.
    m_fileAccepted = false;
    if (scan.status == UpgradeEngine::ScanStatus::NoDataRecord)
        showMessage(QStringLiteral("\r\n  The Upgrade File holds no data record.\r\n"
                                   "  Select another file (Next) or CANCEL"),
                    qint32(UpgradeColour::Failure));
    // Set one step short, so that Next lands on step 2 again and reopens the file choice; Kvi uses
    // 0 because step 1 is skipped. Only NoDataRecord gets a message here.
    m_step = m_family == UpgradeFamily::Kvi ? 0 : 1;
}

// Step 7: probe the boot loader and read the controller, then carry on in step7Finished.
void frmUpgrade::step7()
{
    // When the phase is not 2 or the engine will not start OpenComm, step7Finished runs at once
    // and reports that no communication was established.
    setRightButton(QStringLiteral("Cancel"), false);
    m_commEstablished = false; // each probe shows its own outcome (step 8 back to 5 comes here again)
    if (m_phase == 2 && engine()->run(UpgradeOp::OpenComm)) {
        setBusy(true);
        return;
    }
    step7Finished();
}

// The hourglass while the controller is probed and read.
void frmUpgrade::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Reached once the probe has ended, whether it succeeded or not, or at once when it never started.
void frmUpgrade::step7Finished()
{
    setBusy(false);
    if (!m_commEstablished) {
        QString text = commNotEstablishedText();
        // Why the port would not open, in the port's own words.
        if (const QString why = engine()->portError(); !why.isEmpty())
            text += QStringLiteral("\r\n       ") + why;
        appendMessage(text, qint32(UpgradeColour::Failure));
    }
    afterStep();
}

// The right-hand button by the step reached.
void frmUpgrade::afterStep()
{
    switch (m_step) {
    case 1:
        setRightButton(QStringLiteral("Cancel"), true);
        break;
    case 8:
        setNavigation(false, true);
        setRightButton(QStringLiteral("Upgrade"), true);
        break;
    case 9:
    case 10:
        break;
    default:
        setRightButton(QStringLiteral("Cancel"), false);
        break;
    }
}

// OpenComm success chains into ReadInfo; a failure, or ReadInfo refusing to start, ends step 7. A
// successful ReadInfo marks communication as up, but only a Satisfied reply shows Next. In factory
// mode the wizard then stays on step 7 with the identity editable; otherwise it jumps to step 8,
// and afterStep inside step7Finished turns the button into Upgrade. A finished Reset closes the
// wizard, and a finished Upgrade is handled through cues only.
void frmUpgrade::onFinished(UpgradeOp op, bool result)
{
    switch (op) {
    case UpgradeOp::OpenComm:
        if (!result || !engine()->run(UpgradeOp::ReadInfo))
            step7Finished();
        return;
    case UpgradeOp::ReadInfo:
        if (result) {
            m_commEstablished = true;
            Nxt_Prev[kPrevious]->show();
            if (engine()->replyState() == ReplyState::Satisfied) {
                Nxt_Prev[kNext]->show();
                if (engine()->settings().factory) {
                    lockIdentity(false); // the prompt came with the reply
                } else {
                    m_step = 8;
                    showStepText();
                }
            }
        }
        step7Finished();
        return;
    case UpgradeOp::Reset:
        Close_Upgrader();
        return;
    case UpgradeOp::Upgrade:
    case UpgradeOp::None:
        return;
    }
}

void frmUpgrade::onCue(UpgradeCue cue)
{
    switch (cue) {
    case UpgradeCue::ShowNext:
        Nxt_Prev[kNext]->show();
        break;
    case UpgradeCue::BackToFileChoice:
        // Moves four steps back, floored at 0 (9 becomes 5); the step text is not redrawn here.
        m_step = qMax(0, m_step - 4);
        break;
    case UpgradeCue::TransferComplete:
        // One step on, capped at 10 (9 becomes 10), and the right-hand button becomes DONE.
        m_step = qMin(10, m_step + 1);
        showStepText();
        setRightButton(QStringLiteral("DONE"), true);
        break;
    case UpgradeCue::FocusCancel:
        setRightButton(QStringLiteral("Cancel"), true);
        break;
    case UpgradeCue::Beep:
        QApplication::beep();
        break;
    }
}

void frmUpgrade::showInfo()
{
    const ControllerInfo &info = engine()->info();
    txtVersion[0]->setText(info.flashVersion);
    // The limit is set before the text because QLineEdit cuts new text to its current maximum
    // length.
    txtSer_Num->setMaxLength(info.serialMaxLength);
    txtSer_Num->setText(info.serialNumber);
    txtConfig->setText(info.configuration);
    if (info.serialNumberCaption) {
        Label2[3]->hide();
        Label2[2]->show();
        txtSer_Num->setAccessibleName(Label2[2]->text());
    }
    // A width of 0 or less leaves the field at its layout width; a positive one is turned from
    // twips into pixels for this widget.
    if (info.serialFieldTwips > 0)
        txtSer_Num->setFixedWidth(Twips::forWidget(this).toPxX(info.serialFieldTwips));
}

void frmUpgrade::showProgress()
{
    const UpgradeProgress &p = engine()->progress();
    Progress->setValue(int(p.percent));
    QString text = p.text;
    // Record counts are added only when the engine reports a total: 40 of 120 records after 65000
    // ms reads "   40 of 120 records   1:05" after the text.
    if (p.recordsTotal > 0)
        text += QStringLiteral("   %1 of %2 records   %3").arg(p.recordsSent).arg(p.recordsTotal).arg(elapsedText(p.elapsedMs));
    lblPrgsMsg->setText(text);
    lblPrgsMsg->setAccessibleName(text);
}

void frmUpgrade::takeIdentityFields()
{
    engine()->setSerialNumber(txtSer_Num->text());
    engine()->setConfiguration(txtConfig->text());
}

// The one right-hand button acts by state: at step 1 it explains and closes, at step 8 it starts
// the upgrade, while a transfer runs it aborts, while Upgrade is still running it waits, after a
// finished uTavo transfer it resets the controller, and otherwise it closes.
void frmUpgrade::Upgd_Cncl_Click()
{
    UpgradeEngine *e = engine();
    if (m_step == 1) {
        MsgBox(QStringLiteral("When Upgrade cancels, use \"Upload\"\r\n to save needed contents of uTavo.\r\n"
                              "Then rerun \"Upgrade!\""),
               mb::Information, QString(), this);
        Close_Upgrader();
        return;
    }
    if (m_step == 8) {
        m_step = 9;
        showStepText();
        setRightButton(QStringLiteral("Abort"), true);
        setNavigation(false, false);
        // Only a controller that answered every question without refusal is upgraded.
        if (!m_fileAccepted || e->replyState() != ReplyState::Satisfied) {
            showMessage(upgradeErrorText(UpgradeError::Aborted), qint32(UpgradeColour::Failure));
            setRightButton(QStringLiteral("Cancel"), true);
            return;
        }
        takeIdentityFields();
        e->run(UpgradeOp::Upgrade);
        return;
    }
    setRightButton(QStringLiteral("Cancel"), true);
    if (e->transferRunning()) {
        e->Abort();
        setNavigation(false, false);
        return;
    }
    // An aborted transfer still sends its end record; the button waits for it.
    if (e->running() == UpgradeOp::Upgrade)
        return;
    // The reset runs only once, for uTavo, after a completed transfer and on an open port; its
    // finish closes the wizard through onFinished. In every other case the wizard closes at once.
    if (e->running() != UpgradeOp::Reset && e->transferDone() && m_family == UpgradeFamily::UTavo && e->port()
        && e->port()->PortOpen() && e->run(UpgradeOp::Reset))
        return;
    Close_Upgrader();
}

bool frmUpgrade::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && (field == txtSer_Num || field == txtConfig)) {
        if (event->type() == QEvent::FocusIn) {
            // Queued so that the selection is made after the line edit has handled the focus event
            // itself.
            QMetaObject::invokeMethod(field, &QLineEdit::selectAll, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // On uTavo, Return in the serial field moves to the configuration field; otherwise
                // it moves to Next. Returning true keeps the key from both the field and the
                // dialog.
                if (field == txtSer_Num && m_family == UpgradeFamily::UTavo)
                    txtConfig->setFocus();
                else
                    Nxt_Prev[kNext]->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Ends whatever runs, closes the port, gives it back to the terminal (at
// 9600,N,8,1 when the upgrade changed the controller's rate) and closes.
void frmUpgrade::Close_Upgrader()
{
    // Calls QDialog::done directly; done() would only call release() again, which returns at once.
    release();
    QDialog::done(QDialog::Accepted);
}

void frmUpgrade::release()
{
    // m_closed makes it run once, whichever of the destructor, done() or Close_Upgrader reaches it
    // first.
    if (m_closed || !m_core)
        return;
    m_closed = true;
    setBusy(false);
    CommRec *rec = m_session ? m_session->record() : nullptr;
    // The engine decides from the terminal's own settings whether the port goes back at the
    // upgrade default settings.
    const UpgradeCloseDecision decision = engine()->Close_Upgrader(rec ? rec->Settings : QString());
    m_baudChanged = decision.baudChanged;
    // The port is given back only when it is still lent. m_session is then cleared so that later
    // calls and the capture slot no longer use it.
    if (m_session && m_session->lent()) {
        if (decision.switchTo9600) {
            m_session->givePort(QLatin1String(kUpgradeDefaultSettings));
        } else {
            m_session->givePort();
            // The operator's wish survives the loan; the main window reconnects.
            if (m_wasConnected && rec)
                rec->Connected = vbTrue;
        }
    }
    m_session = nullptr;
}

void frmUpgrade::done(int result)
{
    release();
    QDialog::done(result);
}

// The current index must lie in 1..size-1, so slot 0 never yields a terminal. Without a terminal
// or a session nothing is shown and false is returned.
bool Show_Upgrade_Wizard(QWidget *parent)
{
    GlobalState &g = G();
    const short idx = g.CurCommIdx;
    CommWindowApi *terminal = idx > 0 && idx < g.CommDocs.size() ? g.commWindow(idx) : nullptr;
    if (!terminal || !terminal->session())
        return false;
    // On the heap: a parent that goes away during exec() takes the wizard with it.
    QPointer<frmUpgrade> wizard = new frmUpgrade(parent, terminal->session());
    wizard->exec();
    // The QPointer is null when the wizard went away during exec(); the result is then false, and
    // deleting a null pointer does nothing.
    const bool changed = wizard && wizard->baudChanged();
    delete wizard;
    return changed;
}

} // namespace qmx
