// The SPI window as the operator uses it: opened from the main window's View
// menu, its fields typed into and its buttons pressed; frames go to a
// pin-level SPI device behind the parallel port, or end to end to the
// simulator's USB adapter on a pseudo-terminal.
#include "capture.h"
#include "devsimprocess.h"
#include "filedialogs.h"
#include "formchild.h"
#include "globals.h"
#include "mainmenus.h"
#include "mainwindow.h"
#include "msgboxrecorder.h"
#include "processstate.h"
#include "shellstart.h"
#include "simparport.h"
#include "spiwindow.h"
#include "testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;
using qmx::test::formChild;
using Cmd = frmSPI_Comm::Command;

class TestSpiWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void openedFromTheViewMenu();
    void controlsAndTexts();
    void entryRules();
    void sendShowsBothLines();
    void stopEndsEveryRunOfMoreThanOneFrame_data();
    void stopEndsEveryRunOfMoreThanOneFrame();
    void rateChangeAppliesFromTheNextFrame();
    void rateZeroSendsOneBytePerFrame();
    void displayKeepsTheLastLines();
    void closingWhileSending();
    void portFailureIsShown();
    void captureHoldsTheDisplay();
    void captureFileError();
    void reopenedAtStart();
    void adapterEndToEnd_data();
    void adapterEndToEnd();
    void adapterLongFrameAtTheLineRate();
    void adapterPortStaysOpenWhileSending();
    void adapterPortMissingIsCommError();
    void adapterUnpluggedWhileSending();

private:
    // The main window on a preferences file with this [SPI Configuration]
    // (and port map), the SPI window opened through its View menu.
    frmSPI_Comm *open(const QByteArray &spiSection = "Port=1\r\n", const QByteArray &more = {});
    void press(Cmd command);
    // Clicks into a field, as the operator does, and types text over what it
    // holds.
    void typeInto(const char *field, const QString &text);
    // Frames shown so far (a "> " line each).
    qsizetype framesShown() const { return displayLines().filter(QRegularExpression(QStringLiteral("^> "))).size(); }
    QString displayText() const { return formChild<QPlainTextEdit>(*m_spi, "txtSPI_Input")->toPlainText(); }
    QStringList displayLines() const { return displayText().split(u'\n'); }
    QAction *spiItem() const { return m_main->action(ViewCmd::SpiCommunications); }

    QTemporaryDir m_dir;
    std::unique_ptr<SpiSimDevice> m_sim;
    SpiOutcome m_refusal;
    std::unique_ptr<mdiTavo_Term> m_main;
    QPointer<frmSPI_Comm> m_spi;
    std::unique_ptr<test::MsgBoxRecorder> m_boxes;
};

void TestSpiWindow::init()
{
    test::resetProcessState();
    // A fresh device: it echoes the frame before.
    m_sim = std::make_unique<SpiSimDevice>();
    m_refusal = {};
    frmSPI_Comm::setParallelOpener(test::simParallelOpener(*m_sim, &m_refusal));
    frmSPI_Comm::setReplyMarginMs(0);
    m_boxes = std::make_unique<test::MsgBoxRecorder>();
}

void TestSpiWindow::cleanup()
{
    m_main.reset();
    m_boxes.reset();
    frmSPI_Comm::setParallelOpener({});
    frmSPI_Comm::setReplyMarginMs(0);
    m_sim.reset();
    test::resetProcessState();
}

frmSPI_Comm *TestSpiWindow::open(const QByteArray &spiSection, const QByteArray &more)
{
    m_main.reset(test::startMainWindow(m_dir.path(), "[Setup]\r\nDocCt=0\r\nCommCt=0\r\n\r\n[SPI Configuration]\r\n"
                                                         + spiSection + "\r\n" + more));
    m_main->show();
    spiItem()->trigger();
    m_spi = spiWindow();
    return m_spi;
}

void TestSpiWindow::press(Cmd command)
{
    QTest::mouseClick(m_spi->button(command), Qt::LeftButton);
    // The buttons' commands run from the event loop.
    QCoreApplication::processEvents();
}

void TestSpiWindow::typeInto(const char *field, const QString &text)
{
    auto *target = formChild<QWidget>(*m_spi, field);
    QTest::mouseClick(target, Qt::LeftButton);
    QVERIFY2(target->hasFocus(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

void TestSpiWindow::openedFromTheViewMenu()
{
    QVERIFY(open("Port=1\r\nCount=5\r\nRate=20\r\nLastSent=0102\r\n"));
    QVERIFY(spiItem()->isChecked());
    QVERIFY(qobject_cast<QMdiSubWindow *>(m_spi->frame()));
    QCOMPARE(m_spi->frame()->windowTitle(), QStringLiteral("SPI Communications"));
    QCOMPARE(formChild<QSpinBox>(*m_spi, "txtSPI_Count")->value(), 5);
    QCOMPARE(formChild<QSpinBox>(*m_spi, "txtSPI_Rate")->value(), 20);
    QCOMPARE(formChild<QLineEdit>(*m_spi, "mskSPI_Output")->text(), QStringLiteral("0102"));
    QVERIFY(G().SpiVisible);

    // Chosen again while open: still the one window.
    spiItem()->trigger();
    QCOMPARE(spiWindow(), m_spi.data());
    QVERIFY(spiItem()->isChecked());

    // Done stores the settings and the item is unchecked.
    auto *count = formChild<QSpinBox>(*m_spi, "txtSPI_Count");
    count->selectAll();
    QTest::keyClicks(count, "12");
    auto *port = formChild<QComboBox>(*m_spi, "cboPORT");
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(port, Qt::Key_Down);
    QTest::keyClicks(formChild<QLineEdit>(*m_spi, "mskSPI_Output"), "A");
    press(Cmd::Done);
    QTRY_VERIFY(!m_spi);
    QVERIFY(!spiItem()->isChecked());
    QVERIFY(!G().SpiVisible);
    QCOMPARE(G().SpiCount, 12);
    QCOMPARE(G().SpiPort, short(6));
    QCOMPARE(G().SpiLastSent, QStringLiteral("0102A"));
    spiItem()->trigger();
    QVERIFY(spiWindow());
    QVERIFY(spiItem()->isChecked());
}

void TestSpiWindow::controlsAndTexts()
{
    QVERIFY(open());
    struct Field {
        const char *name;
        const char *label;
        const char *caption;
        const char *tip;
    };
    const Field fields[] = {
        {"cboPORT", "lblPORT", "&Port:", ""},
        {"mskSPI_Output", "lblSPI_Output", "&Output:", "Enter Output in HEX format"},
        {"txtSPI_Count", "lblSPI_Count", "Coun&t:", "Enter Number of times to Send Output (0=continuous, 1 to 1000)"},
        {"txtSPI_Rate", "lblSPI_Rate", "&Rate:", "Enter Rate to Send Output, 0=One char at a time."},
        {"txtSPI_Input", "lblSPI_Input", "Comm.", ""},
    };
    for (const Field &f : fields) {
        auto *w = formChild<QWidget>(*m_spi, f.name);
        auto *label = formChild<QLabel>(*m_spi, f.label);
        QCOMPARE(label->text(), QString::fromLatin1(f.caption));
        QCOMPARE(label->buddy(), w);
        QCOMPARE(w->accessibleName(), QString::fromLatin1(f.caption));
        QCOMPARE(w->toolTip(), QString::fromLatin1(f.tip));
    }
    const char *captions[] = {"&Send", "&Capture...", "Clr Comm.", "&Done"};
    for (int i = 0; i < 4; ++i) {
        auto *b = formChild<QPushButton>(*m_spi, "cmdSPI", i);
        QCOMPARE(b->text(), QString::fromLatin1(captions[i]));
        QCOMPARE(b->accessibleName(), b->text());
    }
    auto *port = formChild<QComboBox>(*m_spi, "cboPORT");
    QCOMPARE(port->count(), 40);
    QCOMPARE(port->itemText(0), QStringLiteral("Lpt1-SPI"));
    QCOMPARE(port->itemText(39), QStringLiteral("Com36-USB SPI"));
    QCOMPARE(formChild<QSpinBox>(*m_spi, "txtSPI_Rate")->value(), 100);
    QCOMPARE(formChild<QSpinBox>(*m_spi, "txtSPI_Count")->value(), 1);
}

void TestSpiWindow::entryRules()
{
    QVERIFY(open());
    auto *output = formChild<QLineEdit>(*m_spi, "mskSPI_Output");
    QTest::keyClicks(output, "g");
    QCOMPARE(output->text(), QString());
    QTest::keyClicks(output, "A5g 5a-Z0");
    QCOMPARE(output->text(), QStringLiteral("A55a0"));
    QTest::keyClick(output, Qt::Key_Backspace);
    QCOMPARE(output->text(), QStringLiteral("A55a"));

    for (const char *name : {"txtSPI_Count", "txtSPI_Rate"}) {
        auto *box = formChild<QSpinBox>(*m_spi, name);
        box->selectAll();
        QTest::keyClicks(box, "x-4+2.");
        QCOMPARE(box->text(), QStringLiteral("42"));
        QCOMPARE(box->value(), 42);
    }
    QCOMPARE(G().SpiCount, 42);
    QCOMPARE(G().SpiRate, 42);
}

void TestSpiWindow::sendShowsBothLines()
{
    QVERIFY(open());
    // Bytes that read differently bit-reversed.
    m_sim->setSequence(QByteArray::fromHex("12b4"));
    typeInto("mskSPI_Output", QStringLiteral("A55A"));
    press(Cmd::Send);
    QCOMPARE(displayLines(), (QStringList{">  A5 5A", "<  12 B4"}));
    QCOMPARE(m_sim->framesIn(), QList<QByteArray>{QByteArray::fromHex("a55a")});
    QCOMPARE(G().SpiLastSent, QStringLiteral("A55A"));
    QCOMPARE(m_spi->button(Cmd::Send)->text(), QStringLiteral("&Send"));

    press(Cmd::Clear);
    QCOMPARE(displayText(), QString());
}

// Whatever makes a run more than one frame (a count above 1, until stopped,
// or an output sent one byte per frame), Stop shows while it runs and ends
// it at once, also in the middle of a long wait between frames.
void TestSpiWindow::stopEndsEveryRunOfMoreThanOneFrame_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("frames");
    QTest::newRow("rate 0, count 1: 255 frames of one byte")
        << "Count=1\r\nRate=0\r\nLastSent=" + QByteArray(255, 'C').toHex() + "\r\n" << 255;
    QTest::newRow("count 0: until stopped") << QByteArray("Count=0\r\nRate=1000\r\nLastSent=12\r\n") << 0;
    QTest::newRow("count 3 at one a second") << QByteArray("Count=3\r\nRate=1\r\nLastSent=B4\r\n") << 3;
}

void TestSpiWindow::stopEndsEveryRunOfMoreThanOneFrame()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, frames);
    QVERIFY(open("Port=1\r\n" + settings));
    QPushButton *send = m_spi->button(Cmd::Send);
    auto *port = formChild<QComboBox>(*m_spi, "cboPORT");
    press(Cmd::Send);
    QCOMPARE(send->text(), QStringLiteral("&Stop"));
    QCOMPARE(send->accessibleName(), QStringLiteral("&Stop"));
    QVERIFY(!port->isEnabled());
    QTRY_VERIFY(m_sim->framesIn().size() >= 1);
    QVERIFY(m_spi->sending());
    press(Cmd::Send);
    QVERIFY(!m_spi->sending());
    QCOMPARE(send->text(), QStringLiteral("&Send"));
    QVERIFY(port->isEnabled());
    const qsizetype sent = m_sim->framesIn().size();
    QVERIFY(frames == 0 || sent < frames);
    QTest::qWait(30);
    QCOMPARE(m_sim->framesIn().size(), sent);
    QCOMPARE(framesShown(), sent);
    QCOMPARE(quint8(m_sim->dataWrites().back()), spipin::Idle);
}

// A rate typed while frames go out until stopped sets the wait from the next
// frame on, the one being waited for too: at one a second only the first
// frame would go in the next 0.8 s.
void TestSpiWindow::rateChangeAppliesFromTheNextFrame()
{
    QVERIFY(open("Port=1\r\nCount=0\r\nRate=1\r\nLastSent=12\r\n"));
    press(Cmd::Send);
    QCOMPARE(m_sim->framesIn().size(), 1);
    typeInto("txtSPI_Rate", QStringLiteral("500"));
    QCOMPARE(G().SpiRate, 500);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->framesIn().size() >= 10, 800);
    typeInto("txtSPI_Rate", QStringLiteral("1"));
    const qsizetype slowed = m_sim->framesIn().size();
    QTest::qWait(300);
    QVERIFY2(m_sim->framesIn().size() <= slowed + 1, qPrintable(QString::number(m_sim->framesIn().size() - slowed)));
    QVERIFY(m_spi->sending());
    press(Cmd::Send);
    QVERIFY(!m_spi->sending());
    QCOMPARE(G().SpiRate, 1);
}

void TestSpiWindow::rateZeroSendsOneBytePerFrame()
{
    QVERIFY(open("Port=1\r\nCount=2\r\nRate=0\r\nLastSent=A55A\r\n"));
    press(Cmd::Send);
    QTRY_VERIFY(!m_spi->sending());
    const QList<QByteArray> each{QByteArray::fromHex("a5"), QByteArray::fromHex("5a")};
    QCOMPARE(m_sim->framesIn(), each + each);
    QCOMPARE(displayLines(), (QStringList{">  A5", "<  00", ">  5A", "<  A5", ">  A5", "<  5A", ">  5A", "<  A5"}));
}

void TestSpiWindow::displayKeepsTheLastLines()
{
    // 2,000 frames of two lines each.
    QVERIFY(open("Port=1\r\nCount=1000\r\nRate=0\r\nLastSent=A55A\r\n"));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 120000);
    QCOMPARE(m_sim->framesIn().size(), 2000);
    const QStringList lines = displayLines();
    QCOMPARE(lines.size(), frmSPI_Comm::DisplayLines);
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{">  5A", "<  A5"}));
}

void TestSpiWindow::closingWhileSending()
{
    QVERIFY(open("Port=1\r\nCount=0\r\nRate=0\r\nLastSent=FF00\r\n"));
    press(Cmd::Send);
    QTRY_VERIFY(m_sim->framesIn().size() >= 3);
    m_spi->frame()->close();
    QTRY_VERIFY(!m_spi);
    const qsizetype frames = m_sim->framesIn().size();
    QTest::qWait(30);
    QCOMPARE(m_sim->framesIn().size(), frames);
    // Every frame ended: chip select is high again.
    QCOMPARE(quint8(m_sim->dataWrites().back()), spipin::Idle);
    QVERIFY(!spiItem()->isChecked());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void TestSpiWindow::portFailureIsShown()
{
    m_refusal = {SpiStatus::PortNotPermitted, QStringLiteral("No permission for /dev/parport0: join the group lp.")};
    QVERIFY(open("Port=1\r\nCount=0\r\nLastSent=A5\r\n"));
    press(Cmd::Send);
    QTRY_COMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes[0].text, m_refusal.message);
    QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("SPI Communications"));
    QVERIFY(!m_spi->sending());
    QCOMPARE(m_spi->button(Cmd::Send)->text(), QStringLiteral("&Send"));
    QCOMPARE(displayText(), QString());
    QCOMPARE(G().SpiLastMsg, m_refusal.message);
}

void TestSpiWindow::captureHoldsTheDisplay()
{
    const QString file = m_dir.filePath(QStringLiteral("spi.txt"));
    setFileDialogRunner([&](const FileDialogRequest &r, QWidget *) {
        return r.purpose == FilePurpose::SpiCapture && r.params.title == QLatin1String("Select Capture File") ? file
                                                                                                         : QString();
    });
    QVERIFY(open("Port=1\r\nCount=3\r\nRate=1000\r\nLastSent=0123456789ABCDEF0123456789ABCDEF0123456789AB\r\n"));
    press(Cmd::Send);
    QTRY_VERIFY(!m_spi->sending());
    press(Cmd::Capture);
    QCOMPARE(m_spi->button(Cmd::Capture)->text(), QStringLiteral("End &Capture"));
    QCOMPARE(m_spi->button(Cmd::Capture)->accessibleName(), QStringLiteral("End &Capture"));
    press(Cmd::Clear);
    press(Cmd::Send);
    QTRY_VERIFY(!m_spi->sending());
    press(Cmd::Capture);
    QCOMPARE(m_spi->button(Cmd::Capture)->text(), QStringLiteral("&Capture..."));
    QCOMPARE(G().Terminals->capture.state(), CaptureFile::State::Stopped);
    QCOMPARE(displayLines().size(), 12); // 22 bytes: two lines each way
    QString shown = displayText() + u'\n';
    QCOMPARE(test::readFile(file), shown.replace(u'\n', QStringLiteral("\r\n")).toLatin1());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void TestSpiWindow::captureFileError()
{
    const QString file = m_dir.filePath(QStringLiteral("no/such/folder/spi.txt"));
    setFileDialogRunner([&](const FileDialogRequest &, QWidget *) { return file; });
    QVERIFY(open());
    press(Cmd::Capture);
    QTRY_COMPARE(m_boxes->boxes.size(), 1);
    QVERIFY(m_boxes->boxes[0].text.startsWith(QStringLiteral("File Error\n")));
    QVERIFY(m_boxes->boxes[0].text.contains(QStringLiteral("spi.txt")));
    QCOMPARE(m_spi->button(Cmd::Capture)->text(), QStringLiteral("&Capture..."));
    QTest::qWait(10);
    QCOMPARE(m_boxes->boxes.size(), 1); // the main window says nothing more
}

void TestSpiWindow::reopenedAtStart()
{
    m_main.reset(test::startMainWindow(m_dir.path(), "[Setup]\r\nDocCt=0\r\nCommCt=0\r\n\r\n[SPI Configuration]\r\n"
                                                         "Visible=-1\r\nPort=2\r\nLastSent=77\r\n"));
    m_spi = spiWindow();
    QVERIFY(m_spi);
    QVERIFY(spiItem()->isChecked());
    QCOMPARE(formChild<QComboBox>(*m_spi, "cboPORT")->currentText(), QStringLiteral("Lpt2-SPI"));
    QCOMPARE(formChild<QLineEdit>(*m_spi, "mskSPI_Output")->text(), QStringLiteral("77"));
}

// The adapter's own header and trailer characters do not matter: replies
// are judged by their length.
void TestSpiWindow::adapterEndToEnd_data()
{
    QTest::addColumn<QStringList>("framing");
    QTest::newRow("DLE SOH ... n DLE EOT") << QStringList();
    QTest::newRow("STX S ... ETX CR LF") << QStringList{QStringLiteral("--reply-header"), QStringLiteral("0253"),
                                                          QStringLiteral("--reply-trailer"), QStringLiteral("030d0a")};
}

void TestSpiWindow::adapterEndToEnd()
{
    QFETCH(QStringList, framing);
    test::DevsimProcess sim;
    QVERIFY2(sim.start(QStringList{QStringLiteral("--device"), QStringLiteral("usb-spi"), QStringLiteral("--short")}
                       + framing),
             qPrintable(sim.errorString()));
    // The real margin is 0.2 s; a loaded machine may answer later.
    frmSPI_Comm::setReplyMarginMs(5000);
    // Com3-USB SPI is entry 7.
    QVERIFY(open("Port=7\r\nLastSent=A55A\r\n", "[Port Map]\r\nCOM3=" + QFile::encodeName(sim.ptyPath()) + "\r\n"));
    QCOMPARE(formChild<QComboBox>(*m_spi, "cboPORT")->currentText(), QStringLiteral("Com3-USB SPI"));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    // The first reply comes one byte short: said, and no old byte put in its place.
    QStringList lines = displayLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.mid(0, 2), (QStringList{">  A5 5A", "<  00"}));
    QVERIFY2(lines[2].contains(QStringLiteral("1 of 2 bytes")), qPrintable(lines[2]));

    typeInto("mskSPI_Output", QStringLiteral("1004B4"));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    lines = displayLines();
    QCOMPARE(lines.mid(3), (QStringList{">  10 04 B4", "<  A5 5A 00"}));
    QVERIFY(m_boxes->boxes.isEmpty());
}

namespace {

// Handles this process holds on a device, as another program finds it busy.
// (A device node removed under an open handle reads "path (deleted)".)
int openHandles(const QString &device)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget().remove(QStringLiteral(" (deleted)")) == device;
    return n;
}

QByteArray hexOfBytes(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes += char(i);
    return bytes.toHex().toUpper();
}

QStringList byteLines(const char *prefix, const QByteArray &bytes)
{
    QStringList lines;
    for (qsizetype i = 0; i < bytes.size(); i += 20) {
        QString line = i == 0 ? QString::fromLatin1(prefix) : QString();
        for (const char b : bytes.mid(i, 20))
            line += QStringLiteral(" %1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
        lines << line;
    }
    return lines;
}

} // namespace

// The simulator takes requests and answers at the real 19200 baud: a
// 255-byte frame's reply comes whole with the real wait, twice; Stop in the
// middle of one ends it at once with what had come.
void TestSpiWindow::adapterLongFrameAtTheLineRate()
{
    test::DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi"), QStringLiteral("--line-rate")}),
             qPrintable(sim.errorString()));
    QVERIFY(open("Port=7\r\nCount=2\r\nRate=100\r\n",
                 "[Port Map]\r\nCOM3=" + QFile::encodeName(sim.ptyPath()) + "\r\n"));
    const QByteArray text = hexOfBytes(255);
    typeInto("mskSPI_Output", QString::fromLatin1(text));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    const QByteArray frame = QByteArray::fromHex(text);
    const QStringList expected = byteLines("> ", frame) + byteLines("< ", QByteArray(255, '\0'))
        + byteLines("> ", frame) + byteLines("< ", frame);
    QCOMPARE(displayLines(), expected);
    QVERIFY(m_boxes->boxes.isEmpty());

    press(Cmd::Clear);
    typeInto("txtSPI_Count", QStringLiteral("0"));
    press(Cmd::Send);
    QCOMPARE(m_spi->button(Cmd::Send)->text(), QStringLiteral("&Stop"));
    press(Cmd::Send);
    QVERIFY(!m_spi->sending());
    const QStringList lines = displayLines();
    QCOMPARE(lines.mid(0, 13), byteLines("> ", frame));
    // Within a millisecond of the request most of the reply is still on the line.
    QVERIFY2(lines.last().startsWith(QStringLiteral("Stopped before the USB SPI adapter's whole reply came"))
                 || lines.mid(13) == byteLines("< ", frame),
             qPrintable(lines.last()));
    QVERIFY(m_boxes->boxes.isEmpty());
}

// One open for all frames: each open of a USB adapter restarts it. Another
// port, Done and a lost port let it go.
void TestSpiWindow::adapterPortStaysOpenWhileSending()
{
    test::DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi")}), qPrintable(sim.errorString()));
    const QString pty = sim.ptyPath();
    // A reply given up on would show here as a short one; a loaded machine
    // may answer later than the real margin allows.
    frmSPI_Comm::setReplyMarginMs(2000);
    QVERIFY(open("Port=7\r\nCount=20\r\nRate=100\r\nLastSent=12B4\r\n",
                 "[Port Map]\r\nCOM3=" + QFile::encodeName(pty) + "\r\n"));
    QCOMPARE(openHandles(pty), 0);
    QList<int> handles;
    connect(formChild<QPlainTextEdit>(*m_spi, "txtSPI_Input"), &QPlainTextEdit::textChanged, this,
            [&] { handles << openHandles(pty); });
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    QStringList expected{">  12 B4", "<  00 00"};
    for (int i = 1; i < 20; ++i)
        expected << ">  12 B4" << "<  12 B4";
    QCOMPARE(displayLines(), expected);
    QVERIFY(!handles.isEmpty());
    QCOMPARE(handles.count(1), handles.size());
    QCOMPARE(openHandles(pty), 1);
    QVERIFY(m_boxes->boxes.isEmpty());

    auto *port = formChild<QComboBox>(*m_spi, "cboPORT");
    QTest::keyClick(port, Qt::Key_Down);
    QCOMPARE(port->currentText(), QStringLiteral("Com4-USB SPI"));
    QCOMPARE(openHandles(pty), 0);
    QTest::keyClick(port, Qt::Key_Up);
    typeInto("txtSPI_Count", QStringLiteral("1"));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    QCOMPARE(openHandles(pty), 1);
    press(Cmd::Done);
    QTRY_VERIFY(!m_spi);
    QCOMPARE(openHandles(pty), 0);
}

void TestSpiWindow::adapterPortMissingIsCommError()
{
    QVERIFY(open("Port=7\r\nLastSent=A5\r\n", "[Port Map]\r\nCOM3=/dev/qmx-no-such-adapter\r\n"));
    press(Cmd::Send);
    QTRY_COMPARE(m_boxes->boxes.size(), 1);
    QVERIFY(m_boxes->boxes[0].text.startsWith(QStringLiteral("Comm Error\n")));
    QVERIFY2(m_boxes->boxes[0].text.contains(QStringLiteral("/dev/qmx-no-such-adapter")),
             qPrintable(m_boxes->boxes[0].text));
    QCOMPARE(displayText(), QString());
}

// The adapter goes while frames go out until stopped: one message, sending ends,
// the display keeps what was exchanged and grows no further. The message is
// "Comm Error" when the next frame cannot open the port, "Comm Port Not Open"
// when the loss is seen within a frame; either way it names the cause.
void TestSpiWindow::adapterUnpluggedWhileSending()
{
    test::DevsimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--device"), QStringLiteral("usb-spi")}), qPrintable(sim.errorString()));
    frmSPI_Comm::setReplyMarginMs(5000);
    const QString pty = sim.ptyPath();
    QVERIFY(open("Port=7\r\nCount=0\r\nRate=50\r\nLastSent=A5\r\n",
                 "[Port Map]\r\nCOM3=" + QFile::encodeName(sim.ptyPath()) + "\r\n"));
    press(Cmd::Send);
    QTRY_VERIFY_WITH_TIMEOUT(displayLines().size() >= 4, 30000);
    QVERIFY(m_spi->sending());
    QVERIFY(sim.unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!m_spi->sending(), 30000);
    QTRY_COMPARE(m_boxes->boxes.size(), 1);
    const QString message = m_boxes->boxes[0].text;
    QVERIFY2((message.startsWith(QStringLiteral("Comm Error\n")) && message.contains(sim.ptyPath()))
                 || (message.startsWith(QStringLiteral("Comm Port Not Open\n"))
                     && message.contains(QStringLiteral("the device was removed"))),
             qPrintable(message));
    QCOMPARE(m_spi->button(Cmd::Send)->text(), QStringLiteral("&Send"));
    QCOMPARE(openHandles(pty), 0);
    const QString shown = displayText();
    QVERIFY(shown.startsWith(QStringLiteral(">  A5")));
    QTest::qWait(100);
    QCOMPARE(displayText(), shown);
    QCOMPARE(m_boxes->boxes.size(), 1);
}

QTEST_MAIN(TestSpiWindow)
#include "tst_spiwindow.moc"
