#pragma once

#include "docwriter.h"
#include "kinds.h"
#include "transferformat.h"
#include "transferlink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace qmx {

enum class TransferPlace : short { EditWindow = 1, File = 2 };       // iXfer_Where

// What the dialog collected for one transfer.
struct TransferRequest {
    TransferDirection direction = TransferDirection::Download;
    TransferPlace where = TransferPlace::File;
    DeviceKind device = DeviceKind::Korvex;
    QString fileName;     // strXfer_File: download source or upload destination
    QString editText;     // download from an edit window: its text
    QString address;      // strXfer_Addr ("Start Address:")
    QString deviceName;   // strDev_Name ("Device Name:")
    int types = 0;        // iXfer_Types: TransferType bits
};

// Why a transfer did not start.
enum class TransferStart {
    Started,
    Busy,             // another transfer runs
    InvalidFile,      // download: no file name ("File is not valid")
    FileMissing,      // download source cannot be read, upload without a file name ("File doesn't exist")
    EmptyEditWindow,  // "The Edit Window does not have any data to Download"
    TypeNotFound,     // no ticked type in the file; ask, then start again with types 0
    NoHmiDownload,    // "Download not available for HMI"
    CannotWrite,      // the upload file or the download copy cannot be made (startError())
};

// How a transfer ended.
enum class TransferEnd {
    Completed,
    Cancelled,    // Unload_UpDnLD
    NoAnswer,     // the device stopped answering (ticked download, silent HMI)
    WriteFailed,  // the upload file could not be written (message names file and reason)
    SendFailed,   // the port did not take a line
};

// Figures for the running view.
struct TransferProgress {
    TransferDirection direction = TransferDirection::Download;
    int section = 0;          // data type being sent or received (1, 2, 4), 0 none
    qint64 elapsedMs = 0;
    int linesSent = 0;        // download
    int linesTotal = 0;       // download: lines of the source
    int waitingForLine = 0;   // download: line (from 1) whose echo is awaited for 2 s or more, else 0
    qint64 bytesReceived = 0; // upload
    int linesReceived = 0;    // upload
};

// Upload and download of device programs through one terminal. No waits
// here: start() sends the first line and returns; the terminal hands in the
// echo of each download line end (downloadEcho), each upload reply line
// (uploadLine) and the firing of its response time-out (timeout); the
// transfer moves on until it ends with finished(). One transfer at a time.
class TransferEngine : public QObject {
    Q_OBJECT
public:
    explicit TransferEngine(TransferLink *link, QObject *parent = nullptr);
    ~TransferEngine() override;

    // Started: the terminal is in the transfer's receive mode and the first
    // line has been sent; everything after, also a first line the port did
    // not take, ends with finished().
    TransferStart start(const TransferRequest &request);
    // The system's reason after CannotWrite or FileMissing.
    QString startError() const { return m_startError; }
    bool busy() const { return m_state != State::Idle; }
    TransferDirection direction() const { return m_request.direction; }
    // strXfer_Addr, changed by a "pgm" name found in a downloaded file.
    QString address() const { return m_request.address; }
    TransferProgress progress() const;

    // Ends or cancels the transfer: terminal display again, the time-out
    // stopped, the upload file put in place with what arrived.
    void Unload_UpDnLD();

    // From the terminal's receive path and send path.
    void downloadEcho();
    void uploadLine(const QByteArray &line);
    // The response time-out fired; true when the transfer took it (the
    // terminal then leaves its timer to the transfer).
    bool timeout();

    // Longest silence before the view says which line's echo it waits for.
    static constexpr qint64 kEchoWaitMs = 2000;

Q_SIGNALS:
    void finished(qmx::TransferEnd end, const QString &message);
    void progressChanged();
    void addressChanged(const QString &address);
    // Upload into an edit window: clear it (and its modified flag), then
    // append each line (CR LF ended).
    void editWindowCleared();
    void editWindowText(const QString &text);

private:
    enum class State { Idle, Downloading, Uploading };

    TransferStart startDownload();
    TransferStart startUpload();
    bool findSection();
    void sendNext();
    void pump();
    bool send(const QByteArray &text);
    void beginStep();
    void takeReply(const QByteArray &line);
    void endStep();
    void takeHmiBlock();
    void endUpload(TransferEnd end);
    bool write(const QByteArray &line);
    bool writeAll(const QList<QByteArray> &lines);
    bool writeHeader();
    bool writeImage();
    void finish(TransferEnd end, const QString &message = {});
    void cleanUp();

    TransferLink *m_link;
    State m_state = State::Idle;
    TransferRequest m_request;
    QString m_startError;
    quint64 m_generation = 0;
    bool m_sending = false;
    qint64 m_startMs = 0;
    int m_section = 0;

    // Download.
    std::unique_ptr<QTemporaryFile> m_copy;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
    int m_toDo = 0;
    int m_echoes = 0;
    int m_sent = 0;
    int m_lastLine = 0;
    bool m_echoed = true;
    qint64 m_sentAtMs = 0;

    // Upload.
    DocumentStream m_file;
    QList<UploadStep> m_plan;
    qsizetype m_step = 0;
    int m_skip = 0;
    bool m_replied = false;
    QByteArray m_pendingHeader;
    UploadLineWriter m_writer;
    QByteArray m_block;
    QByteArray m_image;
    QList<bool> m_imageHave;
    bool m_imageWritten = false;
    qint64 m_bytesIn = 0;
    int m_linesIn = 0;
    int m_written = 0;          // lines in the upload file so far
    bool m_programsSeen = false; // a programs section was written: it gets its trailer
};

} // namespace qmx
