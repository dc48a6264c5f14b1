/*
 * Builds the upload/download dialog for the current terminal and passes a TransferRequest to that
 * terminal's TransferEngine. The constructor resolves the terminal, its engine and the device kind
 * from the global comm lists. It then builds two views: the fields shown before a transfer and the
 * progress view shown while the engine is busy. showRunning swaps the views and starts a poll.
 * cmdGo_Click gathers the fields, starts the engine (offering one retry without data types if the
 * type is not found) and reports start failures. The engine's signals then drive progress, the
 * edit window and the final accept.
 */
#include "updndlg.h"

#include "named.h"
#include "commwindow.h"
#include "documents.h"
#include "filedialogs.h"
#include "globals.h"
#include "helpers.h"
#include "msgbox.h"
#include "sourceview.h"
#include "terminaltransfer.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qmx {

namespace {

// One bit for each type check box, in order. cmdGo_Click ORs them into the request, and
// sectionName maps a section back to its box label; for example, checking only the third box gives
// TransferPrograms.
constexpr int kTypeBits[3] = {TransferVariables, TransferFlags, TransferPrograms};
// Progress is redrawn on this interval while running, as well as on each progressChanged.
constexpr int kPollMs = 200;
// Pixel width into which the edit document's path is fitted for the radio button caption.
constexpr int kEditNameWidth = 260;

// Minutes and zero-padded seconds, with minutes never folded into hours; for example, 125000 ms
// gives "2:05".
QString elapsedText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString frmUpDnLd::captionFor(DeviceKind device, TransferDirection direction)
{
    // Two kinds share a prefix, and the direction word follows the prefix's own trailing space or
    // colon.
    QString prefix;
    switch (device) {
    case DeviceKind::UTavo: prefix = QStringLiteral("uTavo "); break;
    case DeviceKind::Other740J: prefix = QStringLiteral("OLD Indexer "); break;
    case DeviceKind::Hmi: prefix = QStringLiteral("HMI "); break;
    case DeviceKind::Ferdane: prefix = QStringLiteral("Marovelt Indexer "); break;
    case DeviceKind::Marovelt: prefix = QStringLiteral("Marovelt Drive (MVC, MVM, MVO, MVT): "); break;
    case DeviceKind::Korvex:
    case DeviceKind::Text: prefix = QStringLiteral("Korvex Indexer "); break;
    }
    return prefix + (direction == TransferDirection::Upload ? QStringLiteral("Upload") : QStringLiteral("Download"));
}

QString frmUpDnLd::deviceName(DeviceKind device)
{
    // Kinds without a return in the switch fall through to the name after it.
    switch (device) {
    case DeviceKind::UTavo: return QStringLiteral("uTavo");
    case DeviceKind::Other740J: return QStringLiteral("740J");
    case DeviceKind::Hmi: return QStringLiteral("HMI");
    case DeviceKind::Ferdane: return QStringLiteral("Ferdane");
    case DeviceKind::Marovelt: return QStringLiteral("MV[C,M,O,T]");
    case DeviceKind::Korvex:
    case DeviceKind::Text: break;
    }
    return QStringLiteral("Korvex");
}

QString transferTip(TransferDirection direction, const QString &place, DeviceKind device)
{
    // A place longer than 22 characters keeps its first 10 and last 13 characters around "...", so
    // a 30-character path becomes 26 characters.
    const QString shown = place.size() > 22 ? place.left(10) + QStringLiteral("...") + place.right(13) : place;
    const QString name = frmUpDnLd::deviceName(device);
    return direction == TransferDirection::Upload ? QStringLiteral("Upload to ") + shown + QStringLiteral(" from ") + name
                                                  : QStringLiteral("Download from ") + shown + QStringLiteral(" to ") + name;
}

QString lastTransferTip(TransferDirection direction)
{
    // Slot 0 holds the last upload tip and slot 1 the last download tip, as cmdGo_Click writes
    // them.
    return G().LastTransferTip[direction == TransferDirection::Upload ? 0 : 1];
}

// A blank label hides that check box and keeps it out of the request; the default case offers only
// the first and third types.
std::array<QString, 3> frmUpDnLd::typeLabels(DeviceKind device)
{
    const QString programs = QStringLiteral("Programs");
    switch (device) {
    case DeviceKind::UTavo: return {QStringLiteral("Variables"), QStringLiteral("Flags"), programs};
    case DeviceKind::Other740J: return {QStringLiteral("Micro-Position Table"), QStringLiteral("Variables"), programs};
    case DeviceKind::Hmi: return {QStringLiteral("Registers"), QStringLiteral("Parameters"), programs};
    default: return {QStringLiteral("Variables"), QString(), programs};
    }
}

frmUpDnLd::frmUpDnLd(TransferDirection direction, short commIndex, QWidget *parent)
    : QDialog(parent)
    , m_direction(direction)
    , m_commIdx(commIndex)
{
    setObjectName(QStringLiteral("frmUpDnLd"));
    GlobalState &g = G();
    // Only indexes 1..size-1 resolve to a terminal; otherwise m_terminal stays null and Go does
    // nothing.
    if (commIndex > 0 && commIndex < g.CommWindows.size())
        m_terminal = qobject_cast<frmCommWindow *>(g.CommWindows.at(commIndex).data());
    // Without a terminal there is no engine, and each engine connection below is skipped.
    if (m_terminal)
        m_engine = m_terminal->transfer()->engine();
    if (commIndex > 0 && commIndex < g.CommDocs.size())
        m_device = deviceKind(g.CommDocs.at(commIndex).Device);
    // The edit window is chosen when the dialog opens, not when Go is pressed.
    m_editIdx = g.CurEditIdx;
    const bool upload = direction == TransferDirection::Upload;
    setWindowTitle(captionFor(m_device, direction));

    auto *top = new QVBoxLayout(this);
    m_fields = new QWidget(this);
    auto *fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);

    const QString sd = upload ? QStringLiteral("Destination Type") : QStringLiteral("Source Type");
    fraUpDnLd_SD = named(new QGroupBox(sd, m_fields), QStringLiteral("fraUpDnLd_SD"), sd);
    auto *whereBox = new QVBoxLayout(fraUpDnLd_SD);
    QString editCaption = QStringLiteral("Edit Window");
    // The document name is shown only if that edit window exists and has a document entry.
    if (g.editWindow(m_editIdx) && m_editIdx < g.EditDocs.size()) {
        const QString name = strFit_Path(g.EditDocs.at(m_editIdx).Name, fontMetrics(), kEditNameWidth);
        editCaption += QStringLiteral(" - \"") + name + QLatin1Char('"');
    }
    const QString captions[2] = {QStringLiteral("File"), editCaption};
    for (int i = 0; i < 2; ++i) {
        optWhere[i] = named(new QRadioButton(captions[i], fraUpDnLd_SD), QStringLiteral("optWhere_%1").arg(i), captions[i]);
        whereBox->addWidget(optWhere[i]);
        connect(optWhere[i], &QRadioButton::clicked, this, [this, i] { optWhere_Click(i); });
    }
    optWhere[0]->setChecked(true);
    fields->addWidget(fraUpDnLd_SD);

    auto *types = new QHBoxLayout;
    const std::array<QString, 3> labels = typeLabels(m_device);
    for (int i = 0; i < 3; ++i) {
        chkType[i] = named(new QCheckBox(labels[i], m_fields), QStringLiteral("chkType_%1").arg(i), labels[i]);
        // Hidden for a blank label; cmdGo_Click also checks the text, so a hidden box never adds a
        // bit.
        chkType[i]->setVisible(!labels[i].isEmpty());
        // An upload asks for everything the device has; a download sends the whole file.
        chkType[i]->setChecked(upload && !labels[i].isEmpty());
        types->addWidget(chkType[i]);
    }
    fields->addLayout(types);

    auto *form = new QFormLayout;
    auto *fileRow = new QHBoxLayout;
    const QString fileCaption = QStringLiteral("File Name:");
    // Starts with the last file chosen for transfers.
    txtFile = named(new QLineEdit(strSelected_File(FilePurpose::UploadDownload), m_fields), QStringLiteral("txtFile"),
                    fileCaption);
    const QString browse = QStringLiteral("Browse...");
    cmdBrowse = named(new QPushButton(browse, m_fields), QStringLiteral("cmdBrowse"), browse);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmUpDnLd::cmdBrowse_Click);
    fileRow->addWidget(txtFile);
    fileRow->addWidget(cmdBrowse);
    form->addRow(fileCaption, fileRow);
    const QString addrCaption = QStringLiteral("Start Address:");
    txtAddr = named(new QLineEdit(m_fields), QStringLiteral("txtAddr"), addrCaption);
    form->addRow(addrCaption, txtAddr);
    const QString nameCaption = QStringLiteral("Device Name:");
    txtDevName = named(new QLineEdit(m_fields), QStringLiteral("txtDevName"), nameCaption);
    form->addRow(nameCaption, txtDevName);
    fields->addLayout(form);
    top->addWidget(m_fields);

    m_runView = new QWidget(this);
    auto *run = new QVBoxLayout(m_runView);
    run->setContentsMargins(0, 0, 0, 0);
    const QString running = upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading");
    lblRunning = named(new QLabel(running, m_runView), QStringLiteral("lblRunning"), running);
    prgXfer = named(new QProgressBar(m_runView), QStringLiteral("prgXfer"), running);
    lblFigures = named(new QLabel(m_runView), QStringLiteral("lblFigures"), QString());
    run->addWidget(lblRunning);
    run->addWidget(prgXfer);
    run->addWidget(lblFigures);
    top->addWidget(m_runView);

    auto *buttons = new QHBoxLayout;
    const QString go = upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    cmdGo = named(new QPushButton(go, this), QStringLiteral("cmdGo"), go);
    cmdGo->setDefault(true);
    const QString cancel = QStringLiteral("Cancel");
    cmdCancel = named(new QPushButton(cancel, this), QStringLiteral("cmdCancel"), cancel);
    connect(cmdGo, &QPushButton::clicked, this, &frmUpDnLd::cmdGo_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmUpDnLd::cmdCancel_Click);
    buttons->addStretch();
    buttons->addWidget(cmdGo);
    buttons->addWidget(cmdCancel);
    top->addLayout(buttons);

    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &frmUpDnLd::showProgress);
    if (m_engine) {
        connect(m_engine, &TransferEngine::finished, this, &frmUpDnLd::transferFinished);
        connect(m_engine, &TransferEngine::progressChanged, this, &frmUpDnLd::showProgress);
        // The engine can fill the address field itself while it runs.
        connect(m_engine, &TransferEngine::addressChanged, txtAddr, &QLineEdit::setText);
        // Clears the edit window chosen at construction and marks it unmodified; if that window
        // has closed since, nothing happens.
        connect(m_engine, &TransferEngine::editWindowCleared, this, [this] {
            if (EditWindowApi *w = G().editWindow(m_editIdx)) {
                w->editor()->clear();
                w->editor()->setModified(false);
                w->modifiedChanged();
            }
        });
        connect(m_engine, &TransferEngine::editWindowText, this, [this](const QString &text) {
            if (EditWindowApi *w = G().editWindow(m_editIdx))
                w->editor()->append(text);
        });
    }
    // Starts in the field view with the poll stopped.
    showRunning(false);
}

frmUpDnLd::~frmUpDnLd()
{
    // A dialog taken away with its parent ends the transfer it shows.
    if (running())
        m_engine->Unload_UpDnLD();
}

bool frmUpDnLd::running() const
{
    // A dialog without an engine never counts as running.
    return m_engine && m_engine->busy();
}

// While running, the poll redraws progress, and the direct showProgress call fills the view before
// the first tick.
void frmUpDnLd::showRunning(bool running)
{
    m_fields->setVisible(!running);
    cmdGo->setVisible(!running);
    m_runView->setVisible(running);
    if (running) {
        m_poll->start();
        showProgress();
    } else {
        m_poll->stop();
    }
}

void frmUpDnLd::optWhere_Click(int index)
{
    // Only choosing the edit window is checked; choosing File needs nothing.
    if (index != 1)
        return;
    const GlobalState &g = G();
    if (g.editWindow(m_editIdx))
        return;
    // Tells "no edit windows at all" apart from "the chosen one is closed" to pick the message;
    // index 0 is skipped here as well.
    bool any = false;
    for (int i = 1; i < g.EditWindows.size(); ++i)
        any = any || g.editWindow(i);
    MsgBox(any ? QStringLiteral("The Edit Window is not available.\r\nOpen the Edit Window, then try again.")
               : QStringLiteral("There are NO Edit Windows.\r\nOpen an Edit Window, then try again."),
           mb::OKOnly, windowTitle(), this);
    // Falls back to File after the warning.
    optWhere[0]->setChecked(true);
}

void frmUpDnLd::cmdBrowse_Click()
{
    const FileDialogMode mode =
        m_direction == TransferDirection::Upload ? FileDialogMode::Save : FileDialogMode::Open;
    // The current text is stored first, so the file dialog starts from what the operator typed.
    Store_Selected_File(FilePurpose::UploadDownload, txtFile->text());
    // Save for an upload, since the file is written; Open for a download.
    if (bGet_File(FilePurpose::UploadDownload, mode, m_device, this))
        txtFile->setText(strSelected_File(FilePurpose::UploadDownload));
}

void frmUpDnLd::cmdGo_Click()
{
    // With no engine, or with a transfer already going, the click is ignored.
    if (!m_engine || running())
        return;
    TransferRequest r;
    r.direction = m_direction;
    r.device = m_device;
    r.where = optWhere[1]->isChecked() ? TransferPlace::EditWindow : TransferPlace::File;
    r.fileName = txtFile->text().trimmed();
    r.address = txtAddr->text();
    r.deviceName = txtDevName->text();
    // Hidden boxes have blank text and never add a bit, even if checked.
    for (int i = 0; i < 3; ++i)
        if (!chkType[i]->text().isEmpty() && chkType[i]->isChecked())
            r.types |= kTypeBits[i];
    if (r.where == TransferPlace::EditWindow) {
        EditWindowApi *w = G().editWindow(m_editIdx);
        // If the chosen edit window closed after the dialog opened, the warning is shown and File
        // is selected instead.
        if (!w) {
            optWhere_Click(1);
            return;
        }
        // Only a download sends the editor text; an upload fills the editor through
        // editWindowText.
        if (m_direction == TransferDirection::Download)
            r.editText = w->editor()->text();
    } else if (!r.fileName.isEmpty()) {
        // Remembered for the next dialog only when not empty.
        Store_Selected_File(FilePurpose::UploadDownload, r.fileName);
    }
    TransferStart result = m_engine->start(r);
    // On TypeNotFound the operator may retry once with r.types cleared to 0. Answering No leaves
    // the dialog open with nothing started.
    if (result == TransferStart::TypeNotFound) {
        if (MsgBox(QStringLiteral("Did not find requested Data Type,\r\nContinue with Download?"), mb::YesNo,
                   QStringLiteral("Download to Device"), this) != mb::Yes)
            return;
        r.types = 0;
        result = m_engine->start(r);
    }
    // A failed retry ends here too, even a second TypeNotFound, for which showStartFailure shows
    // nothing.
    if (result != TransferStart::Started) {
        showStartFailure(result, r);
        return;
    }
    // The tip names the place as "Edit Window" or as the file name.
    G().LastTransferTip[m_direction == TransferDirection::Upload ? 0 : 1] =
        transferTip(m_direction, r.where == TransferPlace::EditWindow ? QStringLiteral("Edit Window") : r.fileName, m_device);
    // A transfer that ended inside start() (a first line the port refused) has closed the dialog.
    if (running())
        showRunning(true);
}

// Returns false only for Started. Otherwise it returns true after showing the matching message, or
// after showing none for TypeNotFound.
bool frmUpDnLd::showStartFailure(TransferStart result, const TransferRequest &r)
{
    const QString download = QStringLiteral("Download to Device");
    switch (result) {
    case TransferStart::Started: return false;
    case TransferStart::Busy:
        MsgBox(QStringLiteral("A transfer is already running on this terminal."), mb::Exclamation, windowTitle(), this);
        break;
    case TransferStart::InvalidFile:
        MsgBox(QStringLiteral("The specified file, ") + r.fileName
                   + QStringLiteral(", is not a valid DownLoad File.\r\nClick Transfer/Download and enter valid filename."),
               mb::OKOnly, QStringLiteral("File is not valid"), this);
        break;
    case TransferStart::FileMissing:
        // A missing file gets a message with its name on upload, and a shorter one on download.
        if (r.direction == TransferDirection::Upload)
            MsgBox(QStringLiteral("The specified file, ") + r.fileName + QStringLiteral(", does not exist."),
                   mb::Critical, QStringLiteral("File doesn't exist"), this);
        else
            MsgBox(QStringLiteral("File doesn't exist"), mb::OKOnly, download, this);
        break;
    case TransferStart::EmptyEditWindow:
        MsgBox(QStringLiteral("The Edit Window does not have any data to Download"), mb::Exclamation, download, this);
        break;
    case TransferStart::TypeNotFound: break;
    case TransferStart::NoHmiDownload:
        MsgBox(QStringLiteral("Download not available for HMI"), mb::OKOnly, QStringLiteral("Upload/Download"), this);
        break;
    case TransferStart::CannotWrite:
        MsgBox(m_engine ? m_engine->startError() : QString(), mb::Critical, windowTitle(), this);
        break;
    }
    return true;
}

QString frmUpDnLd::sectionName(int section) const
{
    // A section is matched against the type bits; an unknown section gives an empty name and is
    // left out of the figures.
    for (int i = 0; i < 3; ++i)
        if (kTypeBits[i] == section)
            return chkType[i]->text();
    return {};
}

void frmUpDnLd::showProgress()
{
    // A poll tick after the engine has finished draws nothing.
    if (!m_engine || !running())
        return;
    const TransferProgress p = m_engine->progress();
    QStringList parts;
    if (p.direction == TransferDirection::Download) {
        // The range is at least 1, so a download of 0 lines still has a valid range. The value is
        // capped at that range, so 12 of 10 lines shows a full bar.
        prgXfer->setRange(0, std::max(p.linesTotal, 1));
        prgXfer->setValue(std::min(p.linesSent, std::max(p.linesTotal, 1)));
        parts << QStringLiteral("Line %1 of %2").arg(p.linesSent).arg(p.linesTotal);
    } else {
        prgXfer->setRange(0, 0);   // how much the device holds is not known
        parts << QStringLiteral("%1 bytes, %2 lines received").arg(p.bytesReceived).arg(p.linesReceived);
    }
    if (const QString section = sectionName(p.section); !section.isEmpty())
        parts << section;
    parts << elapsedText(p.elapsedMs);
    QString text = parts.join(QStringLiteral("  ·  "));
    // A waitingForLine of 0 means no echo is awaited.
    if (p.waitingForLine > 0)
        text += QStringLiteral("\nWaiting for the device to echo line %1").arg(p.waitingForLine);
    lblFigures->setText(text);
    lblFigures->setAccessibleName(text);
}

void frmUpDnLd::transferFinished(TransferEnd end, const QString &message)
{
    showRunning(false);
    // Only a failed write is reported here; any other end closes the dialog without a message.
    if (end == TransferEnd::WriteFailed)
        MsgBox(QStringLiteral("The upload stopped: the file could not be written.\r\n") + message, mb::Critical,
               windowTitle(), this);
    // A port that refused a line has been reported by the terminal.
    accept();
}

void frmUpDnLd::cmdCancel_Click()
{
    // Cancel while running stops the transfer and leaves the dialog open.
    if (running()) {
        m_engine->Unload_UpDnLD();
        return;
    }
    QDialog::reject();
}

void frmUpDnLd::reject()
{
    // Escape and closing the dialog also arrive here, so they stop a running transfer instead of
    // closing over it.
    cmdCancel_Click();
}

void Show_Transfer_Dialog(QWidget *parent, TransferDirection direction)
{
    const short idx = G().CurCommIdx;
    // Index 0 or one past the comm documents opens nothing.
    if (idx <= 0 || idx >= G().CommDocs.size())
        return;
    // On the heap: a parent that goes away during exec() takes the dialog with it.
    QPointer<frmUpDnLd> dialog = new frmUpDnLd(direction, idx, parent);
    dialog->exec();
    // Deleting a null QPointer does nothing, so a dialog already destroyed with its parent is not
    // deleted twice.
    delete dialog;
}

} // namespace qmx
