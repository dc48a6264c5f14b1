#include "portreader.h"

#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using qmx::PortReader;

namespace {

// A pipe stands in for the port: the reader only needs a descriptor that
// polls and reads like one.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        if (::pipe(fds) == 0) {
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        }
    }
    ~Pipe()
    {
        closeWriter();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    void closeWriter()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    // As much of `bytes` as fits now.
    qsizetype put(const QByteArray &bytes) const
    {
        const ssize_t n = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
        return n < 0 ? 0 : qsizetype(n);
    }
};

QByteArray pattern(qsizetype from, qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char((from + i) * 7 % 251);
    return out;
}

// A started reader on a pipe that counts its notices.
struct Rig {
    Pipe pipe;
    std::atomic<int> notices{0};
    PortReader reader;
    explicit Rig(qsizetype limit) : reader(pipe.fds[0], limit, [this] { ++notices; }) {}
};

} // namespace

class TestPortReader : public QObject {
    Q_OBJECT
private slots:
    void slowOwnerHoldsTheWriterBackAndLosesNothing();
    void discardDropsWhatWaits();
    void hangUpEndsReadingAfterTheLastBytes();
    void stopEndsAReaderHeldAtItsLimit();
};

void TestPortReader::slowOwnerHoldsTheWriterBackAndLosesNothing()
{
    Pipe pipe;
    QVERIFY(pipe.fds[0] >= 0);
    constexpr qsizetype kLimit = 16 * 1024;
    std::atomic<int> notices{0};
    std::atomic<bool> offThread{false};
    const auto mainThread = std::this_thread::get_id();
    PortReader reader(pipe.fds[0], kLimit, [&] {
        offThread = std::this_thread::get_id() != mainThread;
        ++notices;
    });
    QVERIFY(reader.start());

    // Nobody takes: the reader stops at its limit, the pipe fills, the writer
    // is refused.
    constexpr qsizetype kTotal = 1024 * 1024;
    qsizetype written = 0;
    for (int refused = 0; refused < 3 && written < kTotal;) {
        const qsizetype n = pipe.put(pattern(written, std::min<qsizetype>(4096, kTotal - written)));
        written += n;
        refused = n == 0 ? refused + 1 : 0;
        if (n == 0)
            QTest::qWait(50);
    }
    QVERIFY2(written < 256 * 1024, qPrintable(QString::number(written)));
    QTRY_VERIFY(notices.load() >= 1);
    QVERIFY(offThread.load());
    // One notice until the owner takes, however much arrives.
    QCOMPARE(notices.load(), 1);

    QByteArray got = reader.take().bytes;
    QVERIFY(got.size() <= kLimit + 64 * 1024);
    QDeadlineTimer deadline(10000);
    while (got.size() < kTotal && !deadline.hasExpired()) {
        if (written < kTotal)
            written += pipe.put(pattern(written, std::min<qsizetype>(4096, kTotal - written)));
        got += reader.take().bytes;
    }
    QCOMPARE(got.size(), kTotal);
    QVERIFY(got == pattern(0, kTotal));
}

void TestPortReader::discardDropsWhatWaits()
{
    Rig rig(4096);
    auto &[pipe, notices, reader] = rig;
    QVERIFY(reader.start());
    QCOMPARE(pipe.put("old"), 3);
    QTRY_COMPARE(notices.load(), 1);
    reader.discard();
    QCOMPARE(reader.take().bytes, QByteArray());
    QCOMPARE(pipe.put("new"), 3);
    QTRY_COMPARE(notices.load(), 2);
    QCOMPARE(reader.take().bytes, QByteArray("new"));
}

void TestPortReader::hangUpEndsReadingAfterTheLastBytes()
{
    Rig rig(4096);
    auto &[pipe, notices, reader] = rig;
    QVERIFY(reader.start());
    QCOMPARE(pipe.put("last words"), 10);
    pipe.closeWriter();
    QTRY_VERIFY(reader.ended());
    const PortReader::Taken t = reader.take();
    QCOMPARE(t.bytes, QByteArray("last words"));
    QVERIFY(t.ended);
    QCOMPARE(t.error, 0);
    // Started again on the hung-up descriptor it ends again, without spinning.
    QVERIFY(reader.start());
    QTRY_VERIFY(reader.ended());
    reader.stop();
}

// Closing a window while the device floods it: the reader waits for room,
// not for the port, and must still end at once.
void TestPortReader::stopEndsAReaderHeldAtItsLimit()
{
    Rig rig(1024);
    auto &[pipe, notices, reader] = rig;
    QVERIFY(reader.start());
    QVERIFY(pipe.put(pattern(0, 8192)) > 1024);
    QTRY_COMPARE(notices.load(), 1);
    QElapsedTimer clock;
    clock.start();
    reader.stop();
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!reader.ended());
}

QTEST_GUILESS_MAIN(TestPortReader)
#include "tst_portreader.moc"
