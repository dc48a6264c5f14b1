/*
 * Runs one transfer at a time over a TransferLink: a download sends the lines of a file or of the
 * edit window's text, one line per echo; an upload sends the commands of a plan and turns the
 * replies into lines written to a file or to the edit window. start() picks the direction;
 * downloads go through sendNext(), send(), downloadEcho() and pump(), while uploads go through
 * beginStep(), uploadLine() and takeReply(), with timeout() marking the end of a step. Link calls
 * and emitted signals may re-enter the engine, finish the transfer or start a new one, so after
 * each such call the code checks a QPointer and m_generation, which both start() and finish()
 * bump. finish() commits the file, puts the link back into terminal mode, cleans up, and emits
 * finished.
 */
#include "transferengine.h"

#include "cp1252.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryFile>

#include <utility>

namespace qmx {

namespace {

QString shownName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

TransferEngine::TransferEngine(TransferLink *link, QObject *parent) : QObject(parent), m_link(link) {}

TransferEngine::~TransferEngine() = default;

TransferStart TransferEngine::start(const TransferRequest &request)
{
    // A running transfer is never replaced; the caller gets Busy and the engine's state is
    // untouched.
    if (busy())
        return TransferStart::Busy;
    m_request = request;
    m_startError.clear();
    // Any guard captured by an earlier transfer now sees a different generation.
    ++m_generation;
    m_sending = false;
    m_section = 0;
    m_startMs = m_link->nowMs();
    const TransferStart result =
        request.direction == TransferDirection::Download ? startDownload() : startUpload();
    // A start that failed before any state was set drops whatever it had prepared, such as a
    // temporary copy, the split lines or an opened file.
    if (result != TransferStart::Started && m_state == State::Idle)
        cleanUp();
    return result;
}

// ---- download

TransferStart TransferEngine::startDownload()
{
    // HMI devices are only uploaded from.
    if (m_request.device == DeviceKind::Hmi)
        return TransferStart::NoHmiDownload;
    QByteArray bytes;
    if (m_request.where == TransferPlace::EditWindow) {
        if (m_request.editText.isEmpty())
            return TransferStart::EmptyEditWindow;
        // A private copy of the window's text, so the window may change
        // while its lines go out; removed when the transfer ends.
        m_copy = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("qmxterm-download-XXXXXX")));
        const QByteArray text = cp1252::encode(m_request.editText);
        // The lines sent are the bytes read back from the copy, not the live window text.
        if (!m_copy->open() || m_copy->write(text) != text.size() || !m_copy->flush() || !m_copy->seek(0)) {
            m_startError = m_copy->errorString();
            return TransferStart::CannotWrite;
        }
        bytes = m_copy->readAll();
    } else {
        if (m_request.fileName.isEmpty())
            return TransferStart::InvalidFile;
        QFile file(m_request.fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            m_startError = file.errorString();
            return TransferStart::FileMissing;
        }
        bytes = file.readAll();
        // Opening may succeed while reading fails, so the read is checked as well.
        if (file.error() != QFileDevice::NoError) {
            m_startError = file.errorString();
            return TransferStart::FileMissing;
        }
    }
    m_lines = splitTransferLines(bytes);
    m_next = 0;
    // m_toDo holds the section types still to be found; any other bits in types are ignored.
    m_toDo = m_request.types & (TransferVariables | TransferFlags | TransferPrograms);
    m_echoes = 0;
    m_sent = 0;
    m_lastLine = 0;
    // With m_echoed true, progress() reports no wait before the first line goes out.
    m_echoed = true;
    // With no type ticked, the whole file is sent from its first line; otherwise a header of a
    // ticked type must exist.
    if (m_toDo != 0 && !findSection())
        return TransferStart::TypeNotFound;

    m_state = State::Downloading;
    const char lineEnd = transferLineEnd(m_request.deviceName);
    m_link->setLineEnd(lineEnd);
    m_link->setReceiveMode(ReceiveMode::Downloading);
    const quint64 generation = m_generation;
    // sendNext() may finish or restart the transfer; pump() then runs only if the same transfer is
    // still current.
    QPointer<TransferEngine> self(this);
    sendNext();
    if (self && generation == m_generation)
        pump();
    return TransferStart::Started;
}

// Looks from the file's start for the header of a type still to do; the
// lines after it are sent next.
bool TransferEngine::findSection()
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const int type = sectionOfLine(m_lines.at(i));
        // Values of 0 or less, and headers of types not still to be done, are passed over.
        if (type <= 0 || !(m_toDo & type))
            continue;
        m_toDo &= ~type;
        m_next = i + 1;
        m_section = type;
        if (type == TransferPrograms) {
            QByteArray name = programNameOf(m_lines.at(i));
            // The program name comes from the header line or, failing that, the line after it, and
            // becomes the request's address.
            if (name.isEmpty() && m_next < m_lines.size())
                name = programNameOf(m_lines.at(m_next));
            if (!name.isEmpty()) {
                m_request.address = cp1252::decode(name);
                Q_EMIT addressChanged(m_request.address);
            }
        }
        return true;
    }
    return false;
}

void TransferEngine::sendNext()
{
    while (m_state == State::Downloading) {
        if (m_next >= m_lines.size()) {
            finish(TransferEnd::Completed);
            return;
        }
        const QByteArray &line = m_lines.at(m_next);
        const int type = sectionOfLine(line);
        if (m_request.types != 0 && type >= 0) {
            if (!findSection()) {
                finish(TransferEnd::Completed);
                return;
            }
            Q_EMIT progressChanged();
            continue;
        }
        // With no types ticked, headers go out as ordinary lines and only update the section
        // shown.
        if (type >= 0)
            m_section = type;
        ++m_next;
        ++m_sent;
        // The 1-based number of the line just sent, reported while its echo is awaited.
        m_lastLine = int(m_next);
        m_echoed = false;
        const quint64 generation = m_generation;
        QPointer<TransferEngine> self(this);
        if (!send(line) || !self || generation != m_generation)
            return;
        // The line is out; from now on its echo is awaited.
        m_sentAtMs = m_link->nowMs();
        Q_EMIT progressChanged();
        // One line per call; the next line goes out when its echo arrives.
        return;
    }
}

// Echoes that came while a line was going out are served one at a time,
// never by sending from inside another send.
void TransferEngine::pump()
{
    const quint64 generation = m_generation;
    QPointer<TransferEngine> self(this);
    // An echo counted while sendLine was running is served here by the loop once that send has
    // returned.
    while (self && generation == m_generation && m_state == State::Downloading && !m_sending && m_echoes > 0) {
        --m_echoes;
        sendNext();
    }
}

void TransferEngine::downloadEcho()
{
    if (m_state != State::Downloading)
        return;
    m_echoed = true;
    ++m_echoes;
    if (!m_sending)
        pump();
}

bool TransferEngine::send(const QByteArray &text)
{
    const quint64 generation = m_generation;
    QPointer<TransferEngine> self(this);
    // Echoes and time-outs that arrive during the link call are deferred while this flag is set.
    m_sending = true;
    const bool ok = m_link->sendLine(frameTransferLine(m_request.deviceName, text),
                                     transferLineEnd(m_request.deviceName));
    // If the transfer ended or was restarted during the call, this transfer's state is left
    // untouched.
    if (!self || generation != m_generation)
        return false;
    m_sending = false;
    if (!ok) {
        finish(TransferEnd::SendFailed);
        return false;
    }
    return true;
}

// ---- upload

TransferStart TransferEngine::startUpload()
{
    if (m_request.where == TransferPlace::File) {
        if (m_request.fileName.isEmpty())
            return TransferStart::FileMissing;
        if (!m_file.open(m_request.fileName, &m_startError))
            return TransferStart::CannotWrite;
    }
    m_plan = uploadPlan(m_request.device, m_request.types, cp1252::encode(m_request.address));
    m_step = 0;
    m_writer = UploadLineWriter(m_request.device);
    // The image buffer holds 32 bytes per HMI block, and m_imageHave records which blocks have
    // arrived.
    m_image = QByteArray(kHmiImageBlocks * 32, '\0');
    m_imageHave = QList<bool>(kHmiImageBlocks, false);
    m_imageWritten = false;
    m_bytesIn = 0;
    m_linesIn = 0;
    m_written = 0;
    m_programsSeen = false;
    if (m_request.where == TransferPlace::EditWindow)
        Q_EMIT editWindowCleared();

    m_state = State::Uploading;
    m_link->setLineEnd(transferLineEnd(m_request.deviceName));
    m_link->setReceiveMode(ReceiveMode::Uploading);
    // An empty plan ends at once; only the closing lines are written.
    if (m_plan.isEmpty()) {
        endUpload(TransferEnd::Completed);
        return TransferStart::Started;
    }
    beginStep();
    return TransferStart::Started;
}

void TransferEngine::beginStep()
{
    const UploadStep &step = m_plan.at(m_step);
    // Line replies start with the command's echo; HMI blocks have none.
    m_skip = step.reply == UploadReply::HmiBlock ? 0 : 1;
    m_replied = false;
    // The header is written only when the reply begins (after the echo, or with a valid HMI
    // block), so a step with no answer writes no header.
    m_pendingHeader = step.header;
    m_block.clear();
    m_section = step.type;
    Q_EMIT progressChanged();
    // A failed send finishes the transfer inside send().
    send(step.command);
}

void TransferEngine::uploadLine(const QByteArray &line)
{
    if (m_state != State::Uploading)
        return;
    m_bytesIn += line.size();
    ++m_linesIn;
    takeReply(line);
    if (m_state == State::Uploading)
        Q_EMIT progressChanged();
}

void TransferEngine::takeReply(const QByteArray &line)
{
    const UploadStep &step = m_plan.at(m_step);
    if (step.reply == UploadReply::HmiBlock) {
        // HMI block bytes are gathered until the device goes quiet; see takeHmiBlock.
        m_block += line;
        return;
    }
    if (m_skip > 0) {
        // The echo line is dropped, and the section header is written once it has passed.
        if (--m_skip == 0)
            writeHeader();
        return;
    }
    switch (step.reply) {
    case UploadReply::Lines:
        writeAll(m_writer.take(line));
        break;
    case UploadReply::IndexerRegister:
    case UploadReply::IndexerAll:
        // The first line holding bytes is the register's reply.
        if (m_replied || line.trimmed().isEmpty())
            break;
        m_replied = true;
        if (step.reply == UploadReply::IndexerRegister)
            write(indexerRegisterLine(step.code, step.bytes, line));
        else
            writeAll(indexerAllRegisterLines(line));
        break;
    case UploadReply::IndexerEnd:
    case UploadReply::HmiBlock:
        break;
    }
}

bool TransferEngine::writeHeader()
{
    if (m_pendingHeader.isEmpty())
        return true;
    // A label line still kept back belongs to the section that ends.
    if (!writeAll(m_writer.flush()))
        return false;
    m_writer.startSection(m_plan.at(m_step).type);
    if (m_writer.section() == TransferPrograms)
        m_programsSeen = true;
    // std::exchange empties the header, so each step writes it at most once.
    return write(std::exchange(m_pendingHeader, {}));
}

bool TransferEngine::timeout()
{
    if (m_state == State::Idle)
        return false;
    // A time-out while a line is still going out: the send arms it again.
    if (m_sending)
        return true;
    if (m_state == State::Downloading) {
        // Without ticked types a silent device is waited for until cancelled.
        if (m_request.types == 0)
            return false;
        // When types are ticked, a missing echo ends the download with NoAnswer.
        finish(TransferEnd::NoAnswer);
        return true;
    }
    // In an upload, silence marks the end of the current step's reply.
    endStep();
    return true;
}

void TransferEngine::endStep()
{
    if (m_plan.at(m_step).reply == UploadReply::HmiBlock) {
        takeHmiBlock();
        return;
    }
    if (++m_step >= m_plan.size()) {
        endUpload(TransferEnd::Completed);
        return;
    }
    beginStep();
}

// An HMI block is judged when the device has gone quiet: a good one is kept
// and the next asked for, a bad one asked for again, none ends the upload.
void TransferEngine::takeHmiBlock()
{
    // Bytes still waiting in the link that never formed a line are added to the block.
    const QByteArray rest = m_link->takeReceiveRest();
    m_bytesIn += rest.size();
    m_block += rest;
    const UploadStep &step = m_plan.at(m_step);
    if (m_block.isEmpty()) {
        endUpload(TransferEnd::NoAnswer);
        return;
    }
    if (!hmiBlockValid(m_block)) {
        // m_step is unchanged, so beginStep asks for the same block again.
        beginStep();
        return;
    }
    const QByteArray data = m_block.first(32);
    if (!writeHeader())
        return;
    if (step.type == TransferPrograms) {
        // Block numbers are 1-based: block 1 fills bytes 0..31 and block N starts at (N - 1) * 32.
        m_image.replace((step.block - 1) * 32, 32, data);
        m_imageHave[step.block - 1] = true;
        // The image is written when its last block arrives; m_imageWritten keeps endUpload from
        // writing it twice.
        if (step.block == kHmiImageBlocks && !writeImage())
            return;
    } else if (!writeAll(hmiValueLines(step.block, data))) {
        return;
    }
    if (++m_step >= m_plan.size()) {
        endUpload(TransferEnd::Completed);
        return;
    }
    beginStep();
}

bool TransferEngine::writeImage()
{
    if (m_imageWritten)
        return true;
    m_imageWritten = true;
    for (int block = 0; block < kHmiImageBlocks; ++block) {
        // Blocks that never arrived are left out rather than written as zeros.
        if (m_imageHave.at(block) && !write(hmiImageLine(block, QByteArrayView(m_image).sliced(block * 32, 32))))
            return false;
    }
    return true;
}

void TransferEngine::endUpload(TransferEnd end)
{
    // Writes any label line the writer still holds back.
    if (!writeAll(m_writer.flush()))
        return;
    // The image is written if any block arrived, even when the last one never did, as after a
    // NoAnswer.
    if (m_imageHave.contains(true) && !writeImage())
        return;
    const QByteArray trailer = programTrailer(m_request.device);
    // The program trailer is written only if a program section header was written.
    if (m_programsSeen && !trailer.isEmpty() && !write(trailer))
        return;
    if (!write(kEndLine))
        return;
    finish(end);
}

bool TransferEngine::write(const QByteArray &line)
{
    if (m_state != State::Uploading)
        return false;
    if (m_request.where == TransferPlace::EditWindow) {
        Q_EMIT editWindowText(cp1252::decode(line) + QStringLiteral("\r\n"));
        return true;
    }
    QString reason;
    // m_written counts file lines, and finish commits only when it is above 0.
    if (m_file.write(line + "\r\n", &reason)) {
        ++m_written;
        return true;
    }
    // A write failure finishes the transfer; returning false makes callers stop.
    finish(TransferEnd::WriteFailed, QStringLiteral("%1: %2").arg(shownName(m_request.fileName), reason));
    return false;
}

bool TransferEngine::writeAll(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (!write(line))
            return false;
    }
    return true;
}

// ---- the end

void TransferEngine::Unload_UpDnLD()
{
    if (m_state == State::Idle)
        return;
    finish(TransferEnd::Cancelled);
}

void TransferEngine::finish(TransferEnd end, const QString &message)
{
    QString why = message;
    // What arrived replaces the destination, also when cancelled; after a
    // failed write, or when nothing arrived before a cancel, the destination
    // stays as it was.
    if (m_state == State::Uploading && m_file.isOpen() && end != TransferEnd::WriteFailed && m_written > 0) {
        QString reason;
        // A failed commit turns the result into WriteFailed, with the file's name in the message.
        if (!m_file.commit(KeepBackup::No, &reason)) {
            end = TransferEnd::WriteFailed;
            why = QStringLiteral("%1: %2").arg(shownName(m_request.fileName), reason);
        }
    }
    // The generation is bumped and the state set to Idle before the link calls and the signal, so
    // calls still in progress see that the transfer has ended.
    ++m_generation;
    m_state = State::Idle;
    m_sending = false;
    m_link->setReceiveMode(ReceiveMode::Terminal);
    m_link->stopTimeout();
    m_link->setLineEnd('\r');
    cleanUp();
    // Emitted last, so a slot connected to it may start a new transfer.
    Q_EMIT finished(end, why);
}

void TransferEngine::cleanUp()
{
    // Called after finish and after a failed start alike.
    m_file.discard();
    m_copy.reset();
    m_lines.clear();
    m_plan.clear();
    m_echoes = 0;
}

TransferProgress TransferEngine::progress() const
{
    TransferProgress p;
    p.direction = m_request.direction;
    p.section = m_section;
    if (m_state == State::Idle)
        return p;
    const qint64 now = m_link->nowMs();
    p.elapsedMs = now - m_startMs;
    p.linesSent = m_sent;
    p.linesTotal = int(m_lines.size());
    if (m_state == State::Downloading && !m_echoed && !m_sending && now - m_sentAtMs >= kEchoWaitMs)
        p.waitingForLine = m_lastLine;
    p.bytesReceived = m_bytesIn;
    p.linesReceived = m_linesIn;
    return p;
}

} // namespace qmx
