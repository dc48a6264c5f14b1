/*
 * Checks that received bytes are captured to a file exactly as they arrive, and how capture moves
 * between its stopped, capturing and paused states. Each test builds its own CaptureFile on a
 * temporary directory and drives it through start, write, pause, flush and stop. It then reads the
 * file back with readFile and compares bytes. FailureSpy gathers every failed report and
 * QSignalSpy gathers the state changes. FileSizeLimit makes a flush fail by capping the size of
 * files this process may write.
 */
#include "testfiles.h"
#include "capture.h"
#include "receivepath.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace qmx;

using qmx::test::readFile;

namespace {

// What a capture reported as failed.
struct Failure {
    CaptureFile::Failure what;
    QString file;
    QString reason;
};
// Appends each failed emission to seen, in order; cap is the connection's context, so the
// connection goes when cap is destroyed.
struct FailureSpy {
    QList<Failure> seen;
    explicit FailureSpy(CaptureFile &cap)
    {
        QObject::connect(&cap, &CaptureFile::failed, &cap,
                         [this](CaptureFile::Failure what, const QString &file, const QString &reason) {
                             seen.append({what, file, reason});
                         });
    }
};

#ifdef Q_OS_UNIX
// Caps the size of files this process writes while it lives.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered: a write past the limit then fails with an
    // error instead of ending the process. Only the soft limit is changed, and the old limit and
    // handler are kept so they can be put back.
    explicit FileSizeLimit(rlim_t bytes)
        : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the handler, so the limit is never in force while the old
        // handler is back.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // Copying would restore the saved limit and handler twice.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    // The handler that was in place before construction, as returned by std::signal.
    void (*m_handler)(int);
    rlimit m_saved{};
};
#endif

// Every byte value 0 to 255 followed by CR LF, 258 bytes in all, so NUL, control and high bytes
// all pass through the capture.
QByteArray allBytes()
{
    QByteArray b;
    for (int c = 0; c < 256; ++c)
        b += char(c);
    return b + "\r\n";
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode makes AppDataLocation resolve away from the user's real data, which
    // defaultFileFallsBackToDataFolder writes into.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void keepsReceivedBytesUntranslated();
    void pauseResumeStopAndRestart();
    void keyStartsDefaultFileOrKeepsCurrent();
    void defaultFileFallsBackToDataFolder();
    void unopenableFileIsReported();
    void failingWriteStopsAndIsReported();
    void bufferedBytesReachTheFile();
};

void TestCapture::keepsReceivedBytesUntranslated()
{
    QTemporaryDir dir;
    CaptureFile cap;
    ReceivePath rp;
    rp.setCapture(&cap);
    // These flags change only what is shown: the file must still hold the raw bytes.
    TranslateFlags f;
    f.crTranslate = f.controlHex = true;
    f.displayHex = 3;
    rp.setTranslation(f);
    QByteArray screen;
    rp.hooks.show = [&](const QByteArray &t) { screen += t; };

    const QString path = dir.filePath(QStringLiteral("cap.bin"));
    QVERIFY(cap.start(path));
    const QByteArray sent = allBytes();
    // Chunks of 7 bytes: 258 bytes make 36 full chunks and a last one of 6.
    for (qsizetype i = 0; i < sent.size(); i += 7)
        rp.receive(sent.mid(i, 7));
    // Replies in other modes are captured too.
    rp.setMode(ReceiveMode::WaitAck);
    rp.receive("\x06");
    cap.stop();
    QCOMPARE(readFile(path), sent + "\x06");
    // The screen shows the high byte and the line end as hex. The ack received in WaitAck mode is
    // not shown after them, yet it is in the file.
    QVERIFY(screen.endsWith("<FF><0D><0A>"));
}

void TestCapture::pauseResumeStopAndRestart()
{
    QTemporaryDir dir;
    CaptureFile cap;
    QSignalSpy changes(&cap, &CaptureFile::stateChanged);
    const QString path = dir.filePath(QStringLiteral("c.txt"));
    const CaptureUi stopped = cap.ui();
    QCOMPARE(stopped.panelText, QStringLiteral("Capture "));
    QVERIFY(!stopped.panelEnabled && stopped.captureItemEnabled && !stopped.pauseItemVisible
            && !stopped.stopItemVisible);

    // Written before start, so it never reaches the file.
    cap.write("before");
    QVERIFY(cap.start(path));
    CaptureUi ui = cap.ui();
    QCOMPARE(ui.panelText, QStringLiteral("Capture ON "));
    QCOMPARE(ui.pauseItemText, QStringLiteral("&Pause Capture"));
    QVERIFY(ui.panelEnabled && !ui.captureItemEnabled && ui.pauseItemVisible && ui.stopItemVisible);
    cap.write("a\r\n");

    cap.togglePause();
    QVERIFY(!cap.isOn() && cap.isOpen());
    ui = cap.ui();
    QCOMPARE(ui.panelText, QStringLiteral("Capture OFF "));
    QCOMPARE(ui.pauseItemText, QStringLiteral("&Resume Capture"));
    QVERIFY(ui.panelEnabled && ui.stopItemVisible);
    // Pausing flushes what was buffered, so the file already holds it while capture is paused.
    QCOMPARE(readFile(path), QByteArray("a\r\n"));   // flushed on pause
    // Dropped because capture is paused; the final contents leave it out.
    cap.write("dropped");

    cap.togglePause();
    QVERIFY(cap.isOn());
    cap.write("b");
    cap.stop();
    QVERIFY(!cap.isOpen());
    QCOMPARE(cap.ui().panelText, QStringLiteral("Capture "));
    QCOMPARE(readFile(path), QByteArray("a\r\nb"));

    // Starting again replaces the file.
    QVERIFY(cap.start(path));
    cap.write("new");
    cap.stop();
    QCOMPARE(readFile(path), QByteArray("new"));
    // Start, each toggle and stop emit exactly one stateChanged each, so there are six in all.
    const QList<CaptureFile::State> expected{CaptureFile::State::Capturing, CaptureFile::State::Paused,
                                             CaptureFile::State::Capturing, CaptureFile::State::Stopped,
                                             CaptureFile::State::Capturing, CaptureFile::State::Stopped};
    QCOMPARE(changes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(changes.at(i).at(0).value<CaptureFile::State>(), expected.at(i));
}

// startFromKey names Capture.txt in the given folder. While capturing it keeps the open file;
// while paused it resumes; when stopped it reopens the last name and ignores the folder passed in.
void TestCapture::keyStartsDefaultFileOrKeepsCurrent()
{
    QTemporaryDir dir;
    CaptureFile cap;
    QVERIFY(cap.startFromKey(dir.path()));
    const QString path = dir.filePath(QStringLiteral("Capture.txt"));
    QCOMPARE(cap.fileName(), path);
    cap.write("one");
    // While capturing, and while paused, the key keeps the file and its contents.
    QVERIFY(cap.startFromKey(dir.path()));
    cap.pause();
    QVERIFY(cap.startFromKey(dir.path()));
    QVERIFY(cap.isOn());
    cap.write("two");
    cap.stop();
    QCOMPARE(readFile(path), QByteArray("onetwo"));
    // Stopped: the key opens the chosen name again, replacing it.
    QVERIFY(cap.startFromKey(QStringLiteral("/elsewhere")));
    QCOMPARE(cap.fileName(), path);
    cap.stop();
    QCOMPARE(readFile(path), QByteArray());
}

// A folder that does not exist makes defaultFileName use the app data folder, which is created on
// the way. A folder that exists is used as given.
void TestCapture::defaultFileFallsBackToDataFolder()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/dir"));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString name = CaptureFile::defaultFileName(missing);
    QCOMPARE(name, QDir(data).filePath(QStringLiteral("Capture.txt")));
    QVERIFY(QFileInfo(data).isDir());
    QCOMPARE(CaptureFile::defaultFileName(dir.path()), dir.filePath(QStringLiteral("Capture.txt")));
}

// start on a folder returns false and leaves the state at Stopped. Exactly one NotOpened failure
// is reported, with the absolute path in native separators and a one-line reason.
void TestCapture::unopenableFileIsReported()
{
    QTemporaryDir dir;
    CaptureFile cap;
    FailureSpy failures(cap);
    // A folder cannot be opened as the capture file.
    QVERIFY(!cap.start(dir.path()));
    QCOMPARE(cap.state(), CaptureFile::State::Stopped);
    QVERIFY(!cap.isOpen());
    QCOMPARE(failures.seen.size(), 1);
    const Failure &f = failures.seen.first();
    QCOMPARE(f.what, CaptureFile::Failure::NotOpened);
    QCOMPARE(f.file, QDir::toNativeSeparators(QFileInfo(dir.path()).absoluteFilePath()));
    QVERIFY(!f.reason.isEmpty() && !f.reason.contains(QLatin1Char('\n')));
}

// The first 60 bytes are flushed while there is no limit. The next 200 make the file 260 bytes,
// past the 100-byte cap, so that flush fails.
void TestCapture::failingWriteStopsAndIsReported()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file-size limit");
#else
    QTemporaryDir dir;
    CaptureFile cap;
    FailureSpy failures(cap);
    QSignalSpy changes(&cap, &CaptureFile::stateChanged);
    const QString path = dir.filePath(QStringLiteral("full.txt"));
    QVERIFY(cap.start(path));
    cap.write(QByteArray(60, 'a'));
    QVERIFY(cap.flush());
    cap.write(QByteArray(200, 'b'));

    // Starts true, so the test passes only if flush really returns false.
    bool flushed = true;
    {
        // Files may not grow beyond 100 bytes: the write fails as on a full disk.
        const FileSizeLimit limit(100);
        // The cap applies to this flush only and is lifted when the scope ends.
        flushed = cap.flush();
    }

    QVERIFY(!flushed);
    QCOMPARE(cap.state(), CaptureFile::State::Stopped);
    QVERIFY(!cap.isOpen());
    // Capturing at start, then Stopped when the write failed.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(failures.seen.size(), 1);
    QCOMPARE(failures.seen.first().what, CaptureFile::Failure::NotWritten);
    QCOMPARE(failures.seen.first().file, QDir::toNativeSeparators(path));
    QVERIFY(!failures.seen.first().reason.isEmpty());
    // Nothing more is written or reported once stopped.
    cap.write("more");
    cap.stop();
    QCOMPARE(failures.seen.size(), 1);
    QVERIFY(readFile(path).startsWith(QByteArray(60, 'a')));
#endif
}

// A small write reaches the file by the timer alone. A write of FlushThreshold bytes reaches it at
// once, so the file holds that many plus the earlier "x".
void TestCapture::bufferedBytesReachTheFile()
{
    QTemporaryDir dir;
    CaptureFile cap;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QVERIFY(cap.start(path));
    cap.write("x");
    // Without pause or stop, the timer writes it.
    QTRY_COMPARE(readFile(path), QByteArray("x"));
    // A large amount is written at once.
    const QByteArray big(CaptureFile::FlushThreshold, '\xff');
    cap.write(big);
    QCOMPARE(readFile(path).size(), big.size() + 1);
    cap.stop();
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
