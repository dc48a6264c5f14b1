// The fixed texts of the failures engines report, and saving the
// preferences with its failure shown.
#include "globals.h"
#include "processstate.h"
#include "messages.h"
#include "msgbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmx;

// Registers Message as a metatype so it can be used as a data column and fetched with QFETCH.
Q_DECLARE_METATYPE(qmx::Message)

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        test::resetProcessState();
        // Each box is recorded instead of shown and answered OK, so every test can check that
        // exactly one appeared.
        setMsgBoxResponder([this](const MsgBoxRequest &r) {
            m_boxes << r;
            return int(mb::OK);
        });
    }
    void cleanup()
    {
        m_boxes.clear();
        test::resetProcessState();
    }

    void texts_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("title");
        // The rows without a title of their own expect the application name as the box title.
        const QString app = QCoreApplication::applicationName();
        QTest::newRow("typed character") << Message::CommPortError << QStringList{} << "Comm Port Error"
                                         << int(mb::Critical) << app;
        QTest::newRow("paced text") << Message::PortWriteFailed << QStringList{"Write failed"} << "Write failed"
                                    << int(mb::Information) << app;
        QTest::newRow("capture not opened")
            << Message::CaptureNotOpened << QStringList{"/tmp/c.txt", "Is a directory"}
            << "The capture file /tmp/c.txt could not be opened.\nIs a directory" << int(mb::OKOnly | mb::Critical)
            << "Capture";
        QTest::newRow("capture not written")
            << Message::CaptureNotWritten << QStringList{"/tmp/c.txt", "No space left on device"}
            << "Capture stopped: the capture file /tmp/c.txt could not be written.\nNo space left on device"
            << int(mb::OKOnly | mb::Critical) << "Capture";
        QTest::newRow("baud rate refused") << Message::CommSettingsRefused << QStringList{"380", "Invalid baud rate"}
                                           << "Comm Error: 380 : Invalid baud rate" << int(mb::Critical)
                                           << "Comm Error";
        // A file name is taken as it is, even with a place holder in it.
        QTest::newRow("preferences") << Message::PreferencesNotSaved << QStringList{"/p/%2.ttm", "Disk full"}
                                     << "The preferences could not be saved to /p/%2.ttm.\nDisk full"
                                     << int(mb::OKOnly | mb::Critical) << "Save Preferences";
    }
    void texts()
    {
        QFETCH(Message, message);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QFETCH(int, style);
        QFETCH(QString, title);
        // Each message must produce exactly one box with the given text, style and title.
        showMessage(message, args);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, text);
        QCOMPARE(m_boxes[0].style, style);
        QCOMPARE(m_boxes[0].title, title);
    }

    void preferencesSaveFailureIsShown()
    {
        QTemporaryDir dir;
        G().StartDir = dir.path();
        // A relative PrefsFileName is resolved against StartDir, as the path check below shows;
        // the gone folder does not exist, so saving fails.
        G().PrefsFileName = QStringLiteral("gone/p.ttm");   // in StartDir, a folder that is not there
        QVERIFY(!savePreferences(2));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Save Preferences"));
        // The path appears with native separators, and the reason follows on a second line with no
        // newline after it.
        QVERIFY2(m_boxes[0].text.contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone/p.ttm")))),
                 qPrintable(m_boxes[0].text));
        QVERIFY(m_boxes[0].text.count(u'\n') == 1 && !m_boxes[0].text.endsWith(u'\n'));

        G().PrefsFileName = QStringLiteral("p.ttm");
        // With a folder that exists the save succeeds, no further box appears, and the file lands
        // in StartDir.
        QVERIFY(savePreferences(2));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("p.ttm"))));
        // Leaves the working directory outside dir before dir is removed at the end of the scope.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

private:
    // Boxes requested during the current test; cleanup empties it.
    QList<MsgBoxRequest> m_boxes;
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
