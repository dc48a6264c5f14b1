/*
 * Drives OptionsModel, the state behind a five-tab options dialog, together with the free helpers
 * for tab stepping, palette lookup, value limits, function groups and transfer tips. Each test
 * builds the model over the member GlobalRecords m_g, naming the page it opens on. It also hands
 * the model a LoggingTargets that writes every window refresh the model asks for into m_log. The
 * usual order is: construct, setLoaded, edit through setters, then apply or applyChanged, after
 * which the test reads m_g and the log. setupWindowRecords prepares window records in m_g
 * beforehand, and cleanup resets both members between tests.
 */
#include "optionsmodel.h"
#include "windowrecords.h"

#include <QTest>

using namespace qmx;
using qmx::test::setupWindowRecords;

namespace {

// The refreshes the model asks of the windows, in one log.
class LoggingTargets : public OptionsTargets {
public:
    // Each override appends one tagged entry with the window index, so tests can compare the exact
    // order of refreshes.
    explicit LoggingTargets(QStringList *log) : m_log(log) {}
    void Set_Editor(int i) override { m_log->append(QStringLiteral("editor%1").arg(i)); }
    void Form_Resize(int i) override { m_log->append(QStringLiteral("layout%1").arg(i)); }
    void Set_Terminal(int i, TerminalChanges changes) override
    {
        // The change flags appear as an integer. In these tests it is 1 from the format page and 2
        // from the comm page.
        m_log->append(QStringLiteral("term%1:%2").arg(i).arg(changes.toInt()));
    }
    void Size_Comm_Window(int i) override { m_log->append(QStringLiteral("size%1").arg(i)); }
    void Fill_Func_Keys(int i) override { m_log->append(QStringLiteral("keys%1").arg(i)); }

private:
    QStringList *m_log;
};

} // namespace

class TestOptionsModel : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs cleanup after each test function, so every test starts from default records and
    // an empty log.
    void cleanup()
    {
        m_g = GlobalRecords{};
        m_log.clear();
    }

    void pageRequest_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("forTerminal");
        // Requests are bit values and each opens one tab. 8 is the text editor opened from a
        // terminal, which unlocks the comm page. An unknown value such as 3 falls back to tab 1
        // without a terminal.
        QTest::newRow("1 text editor") << 1 << 1 << false;
        QTest::newRow("8 text editor from a terminal") << 8 << 1 << true;
        QTest::newRow("512 program editor") << 512 << 2 << false;
        QTest::newRow("2 terminal format") << 2 << 3 << true;
        QTest::newRow("4 comm settings") << 4 << 4 << true;
        QTest::newRow("16 general") << 16 << 5 << false;
        QTest::newRow("unknown") << 3 << 1 << false;
    }
    void pageRequest()
    {
        QFETCH(int, request);
        QFETCH(int, tab);
        QFETCH(bool, forTerminal);
        OptionsModel m(m_g, OptionsPage(request), &m_targets);
        QCOMPARE(m.currentTab(), tab);
        QCOMPARE(m.forTerminal(), forTerminal);
        QCOMPARE(m.pageEditable(TabCommSettings), forTerminal);
        QVERIFY(m.pageEditable(TabGeneral));
        // Nothing has changed on opening, so Apply starts disabled.
        QVERIFY(!m.applyEnabled());
    }

    void nextTabWraps()
    {
        // Index 0 is unused. Tabs step forward, and 5 wraps back to 1.
        const int expected[] = {0, 2, 3, 4, 5, 1};
        for (int tab = 1; tab <= 5; ++tab)
            QCOMPARE(iNext_Options_Tab(tab), expected[tab]);
    }

    void paletteByExactMatch_data()
    {
        QTest::addColumn<qint32>("colour");
        QTest::addColumn<int>("index");
        const qint32 values[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        for (int i = 0; i < 16; ++i)
            QTest::addRow("0x%06X", values[i]) << values[i] << i;
        // Only exact matches count: a near value, or one with bits above 24, gives index 0.
        QTest::newRow("near white") << qint32(0xFEFFFF) << 0;
        QTest::newRow("out of 24 bits") << qint32(0x1FFFFFF) << 0;
    }
    void paletteByExactMatch()
    {
        QFETCH(qint32, colour);
        QFETCH(int, index);
        QCOMPARE(iGet_Color(colour), short(index));
        // Index 0 is skipped because unmatched colours also give 0.
        if (index)
            QCOMPARE(lPalette_Color(index), colour);
    }

    // Item i writes its field; its bold and italic act on style i / 2
    // rounded half to even.
    void itemToFieldAndStyle_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("field");   // offset into DocStyleRec colours
        QTest::addColumn<int>("style");
        // Half to even in numbers: item 1 gives 0.5, which rounds to 0; item 3 gives 1.5, which
        // rounds to 2; item 5 gives 2.5, which rounds to 2.
        const int styles[] = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8};
        for (int i = 0; i < 16; ++i)
            QTest::addRow("item %d", i) << i << i << styles[i];
    }
    void itemToFieldAndStyle()
    {
        QFETCH(int, item);
        QFETCH(int, style);
        DocStyleRec s;
        qint32 *fields[] = {&s.Forecolor, &s.Backcolor, &s.SelFGnd, &s.SelBGnd, &s.CmtFGnd, &s.CmtBGnd,
                            &s.StrFGnd, &s.StrBGnd, &s.KWdFGnd, &s.KWdBGnd, &s.DtaFGnd, &s.DtaBGnd,
                            &s.SymFGnd, &s.SymBGnd, &s.SpclFGnd, &s.SpclBGnd};
        // Compared by address, so the returned reference must point into s itself.
        QCOMPARE(&docStyleColour(s, item), fields[item]);
        QCOMPARE(iItem_Style(item), style);
    }

    void colourListsPerTab()
    {
        QCOMPARE(colourItems(1).size(), 4);
        QCOMPARE(colourItems(2).size(), 16);
        QCOMPARE(colourItems(2).at(4), QStringLiteral("Comment Foreground"));
        QCOMPARE(colourItems(3), (QStringList{QStringLiteral("Text"), QStringLiteral("BackGround")}));
        // colourItems takes the tab number. The comm page lists no colours.
        QVERIFY(colourItems(4).isEmpty());
    }

    void limits_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("tabs in range") << int(NumField::Tabs) << "8" << 8;
        QTest::newRow("tabs above 16") << int(NumField::Tabs) << "17" << 16;
        // Leading digits are read and the result is clamped to the field's range. Empty text gives
        // the lower limit.
        QTest::newRow("empty is the low limit") << int(NumField::Margin) << "" << 0;
        QTest::newRow("margin above 999") << int(NumField::Margin) << "1000" << 999;
        QTest::newRow("delay") << int(NumField::CharDelay) << "250" << 250;
        QTest::newRow("no groups is one") << int(NumField::FuncGrpCt) << "0" << 1;
        QTest::newRow("groups above 100") << int(NumField::FuncGrpCt) << "250" << 100;
        QTest::newRow("history above 16") << int(NumField::LastLdMax) << "20" << 16;
        // A number past 16 bits clamps to LineDelay's top of 999 rather than wrapping.
        QTest::newRow("beyond 16 bits") << int(NumField::LineDelay) << "99999999999999" << 999;
        QTest::newRow("leading digits") << int(NumField::Tabs) << "4x" << 4;
    }
    void limits()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(iLimit_Value(NumField(field), text), value);
    }

    void numericKeys()
    {
        QVERIFY(bNumeric_Key(u'0') && bNumeric_Key(u'9'));
        // Only digits pass. Backspace, minus and letters are refused.
        QVERIFY(!bNumeric_Key(u'\b'));
        QVERIFY(!bNumeric_Key(u'-'));
        QVERIFY(!bNumeric_Key(u'a'));
    }

    // Filling before the loaded flag is no change; afterwards only the shown
    // page is marked, Apply follows the shown page and clears its flag.
    void changedFlagsFollowShownPage()
    {
        OptionsModel m(m_g, OptionsPage::TextEditor, &m_targets);
        // Before setLoaded, setters only fill the page, as happens while the dialog loads its
        // values.
        m.setTabs(7);
        QVERIFY(!m.changed(1));
        m.setLoaded();
        m.setTabs(7);   // same value: no change
        QVERIFY(!m.changed(1));
        m.setTabs(5);
        QVERIFY(m.changed(1) && m.applyEnabled());
        m.setCurrentTab(5);
        QVERIFY(!m.applyEnabled());
        // Tab 5 is marked while tab 1's change is still pending.
        m.setFullName(1);
        QVERIFY(m.changed(5));
        m.setCurrentTab(1);
        QVERIFY(m.applyEnabled());
        // Only tab 1 is written: Tab becomes 5 in DocStyles[1], and tab 5 stays changed.
        m.apply();
        QVERIFY(!m.changed(1) && !m.applyEnabled());
        QVERIFY(m.changed(5));
        QCOMPARE(m_g.DocStyles[1].Tab, short(5));
    }

    void terminalPagesLockedWithoutTerminal()
    {
        setupWindowRecords(m_g, 0, 1);
        OptionsModel m(m_g, OptionsPage::TextEditor, &m_targets);
        m.setLoaded();
        m.setCurrentTab(TabCommSettings);
        // Opened for the text editor, the comm page is not editable, so its setter records nothing
        // even after setLoaded.
        m.setCharDelay(50);
        QVERIFY(!m.changed(TabCommSettings));
    }

    // OK applies every changed page in tab order.
    void okAppliesChangedPagesInTabOrder()
    {
        setupWindowRecords(m_g, 1, 1);
        OptionsModel m(m_g, OptionsPage::TerminalFormat, &m_targets);
        m.setLoaded();
        m.setCurrentTab(TabGeneral);
        m.setFullName(1);
        m.setCurrentTab(TabTerminalFormat);
        m.setBold(0, true);
        m.setCurrentTab(TabTextEditor);
        m.setMargin(100);
        m.applyChanged();
        // The pages apply in the order of tabs 1, 3, 5, though they were edited as 5, 3, 1. That
        // gives editor1 from the text page, term1:1 from the format page and layout1 from the
        // general page.
        QCOMPARE(m_log, (QStringList{"editor1", "term1:1", "layout1"}));
        for (int tab = 1; tab <= 5; ++tab)
            QVERIFY(!m.changed(tab));
        QCOMPARE(m_g.FullName, short(1));
        // Bold of item 0 on the format page lands in the terminal record as vbTrue.
        QCOMPARE(m_g.CommDocs[1].Bold, vbTrue);
    }

    // The bold and italic of a program item act on its rounded style index;
    // from the third item on ticking one clears the other.
    void boldItalicOfItems()
    {
        OptionsModel m(m_g, OptionsPage::ProgramEditor, &m_targets);
        m.setLoaded();
        m.setBold(4, true);              // Comment Foreground: style 2 (SymBold)
        QVERIFY(m.bold(5));              // Comment Background: also style 2
        m.setItalic(4, true);
        QVERIFY(m.italic(4) && !m.bold(4));
        m.setBold(0, true);              // Text: style 0, both may be set
        m.setItalic(1, true);
        QVERIFY(m.bold(0) && m.italic(0));
        // Colour index 12 is 0x0000FF, which item 4 writes to CmtFGnd.
        m.setColour(4, 12);
        m.apply();
        // The program page writes DocStyles[2]. Style 2 ends up italic only, because ticking
        // italic cleared its bold.
        const DocStyleRec &s = m_g.DocStyles[2];
        QCOMPARE(s.Italic[2], vbTrue);
        QCOMPARE(s.Bold[2], vbFalse);
        QCOMPARE(s.Bold[0], vbTrue);
        QCOMPARE(s.CmtFGnd, qint32(0x0000FF));
    }

    // The text page writes only its four colours: a colour outside the
    // palette in a field the page does not list stays.
    void textPageKeepsUnlistedColours()
    {
        m_g.DocStyles[1].CmtFGnd = 0x123456;
        m_g.DocStyles[1].SelBGnd = 0x123456;
        OptionsModel m(m_g, OptionsPage::TextEditor, &m_targets);
        m.setLoaded();
        m.setColour(0, 4);
        m.apply();
        // Colour index 4 is 0x000080.
        QCOMPARE(m_g.DocStyles[1].Forecolor, qint32(0x000080));
        QCOMPARE(m_g.DocStyles[1].SelBGnd, qint32(0));   // listed: taken as palette 0
        QCOMPARE(m_g.DocStyles[1].CmtFGnd, qint32(0x123456));
    }

    void deviceDefaults_data()
    {
        QTest::addColumn<int>("storedDevice");
        QTest::addColumn<QString>("storedSettings");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("charDelay");
        QTest::addColumn<int>("lineDelay");
        // baud is an index into the speed choices.
        QTest::addColumn<int>("baud");
        // Stored: KVI, 5/70 ms, 19200.
        QTest::newRow("KVI to Other") << 4 << "19200,N,8,1" << 2 << 10 << 200 << 1;
        QTest::newRow("KVI to HMI") << 4 << "19200,N,8,1" << 3 << 0 << 55 << 2;
        QTest::newRow("KVI to uTavo") << 4 << "19200,N,8,1" << 1 << 0 << 0 << 2;
        QTest::newRow("KVI to MV") << 4 << "19200,N,8,1" << 6 << 0 << 60 << 2;
        // Going back to the stored device restores the stored delays of 5/70 and the speed from
        // Settings.
        QTest::newRow("back to KVI") << 4 << "19200,N,8,1" << 4 << 5 << 70 << 2;
        QTest::newRow("back to Other at 38400") << 2 << "38400,N,8,1" << 2 << 5 << 70 << 3;
        QTest::newRow("back to Other at 115200") << 2 << "115200,N,8,1" << 2 << 5 << 70 << 1;
    }
    void deviceDefaults()
    {
        QFETCH(int, storedDevice);
        QFETCH(QString, storedSettings);
        QFETCH(int, chosen);
        setupWindowRecords(m_g, 0, 1);
        CommRec &r = m_g.CommDocs[1];
        r.Device = short(storedDevice);
        r.Settings = storedSettings;
        r.CharDelay = 5;
        r.LineDelay = 70;
        OptionsModel m(m_g, OptionsPage::CommSettings, &m_targets);
        m.setLoaded();
        if (chosen == storedDevice)
            m.setDevice(DeviceKind::UTavo);   // away first, then back
        m.setDevice(DeviceKind(chosen));
        QTEST(int(m.term().CharDelay), "charDelay");
        QTEST(int(m.term().LineDelay), "lineDelay");
        QTEST(m.baudIndex(), "baud");
    }

    void groupResizeKeepsEntries()
    {
        CommRec r;
        r.FGroupCt = 3;
        r.FGroup = 20;
        r.FGrpName = {"Motion", "IO", "Setup"};
        r.FuncKeys.resize(30);
        r.FuncKeys[0] = {"Go", "GO\\r"};
        r.FuncKeys[9] = {"Stop", "ST\\r"};
        r.FuncKeys[10] = {"Out", "O1\\r"};
        r.FGroupCt = 1;
        // Shrinking to one group keeps the first name and ten keys, and moves FGroup 20, now past
        // the end, to 0.
        Resize_Func_Groups(r);
        QCOMPARE(r.FGrpName, QStringList{"Motion"});
        QCOMPARE(r.FuncKeys.size(), 10);
        QCOMPARE(r.FuncKeys[9].Label, QStringLiteral("Stop"));
        QCOMPARE(r.FGroup, short(0));
        r.FGroupCt = 2;
        // Growing adds the default name Group2 and ten empty keys. Key 10 was dropped by the
        // shrink and does not come back.
        Resize_Func_Groups(r);
        QCOMPARE(r.FGrpName, (QStringList{"Motion", "Group2"}));
        QCOMPARE(r.FuncKeys.size(), 20);
        QCOMPARE(r.FuncKeys[0].Command, QStringLiteral("GO\\r"));
        QVERIFY(r.FuncKeys[10].Label.isEmpty());
    }

    // Which records a terminal page writes and which windows refresh.
    void applyToTargets_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QStringList>("refreshed");
        // Default writes record 0 and refreshes nothing. Active writes record 2, the active one
        // set up here. All writes records 1 to 3 but not record 0. Each written window gets term,
        // size and keys, in that order.
        QTest::newRow("Default") << int(ApplyDefault) << QList<int>{0} << QStringList{};
        QTest::newRow("Active") << int(ApplyActive) << QList<int>{2} << QStringList{"term2:2", "size2", "keys2"};
        QTest::newRow("All") << int(ApplyAll) << QList<int>{1, 2, 3}
                             << QStringList{"term1:2", "size1", "keys1", "term2:2", "size2", "keys2",
                                            "term3:2", "size3", "keys3"};
        QTest::newRow("Default and Active") << int(ApplyDefault | ApplyActive) << QList<int>{0, 2}
                                            << QStringList{"term2:2", "size2", "keys2"};
        QTest::newRow("none") << 0 << QList<int>{} << QStringList{};
    }
    void applyToTargets()
    {
        QFETCH(int, ticks);
        QFETCH(QList<int>, written);
        QFETCH(QStringList, refreshed);
        setupWindowRecords(m_g, 0, 3, 0, 2);
        OptionsModel m(m_g, OptionsPage::CommSettings, &m_targets);
        short tipDevice = 0;
        // The callback reports the device when the active record is written. Ferdane is code 5;
        // otherwise tipDevice stays 0.
        m.transferDeviceChanged = [&](DeviceKind d) { tipDevice = deviceCode(d); };
        m.setLoaded();
        m.setApplyTo(quint8(ticks));
        m.setRows(40);
        m.setFuncGroupCount(3);
        m.setDevice(DeviceKind::Ferdane);
        m.apply();
        for (int i = 0; i <= 3; ++i) {
            const CommRec &r = m_g.CommDocs[i];
            QCOMPARE(r.Rows == 40, written.contains(i));
            // Written records get three group names from setFuncGroupCount(3). The rest keep one,
            // and record 0 keeps none.
            QCOMPARE(r.FGrpName.size(), written.contains(i) ? 3 : qsizetype(i ? 1 : 0));
        }
        QCOMPARE(m_log, refreshed);
        QCOMPARE(tipDevice, short(written.contains(2) ? 5 : 0));
    }

    void terminalFormatNamesByPort()
    {
        setupWindowRecords(m_g, 0, 2, 0, 2);
        m_g.CommDocs[2].Port = 3;
        OptionsModel m(m_g, OptionsPage::TerminalFormat, &m_targets);
        m.setLoaded();
        m.setApplyTo(ApplyAll);
        m.setAutoName(false);
        m.setTermName(QStringLiteral("Axis"));
        // With auto naming back on, each written record is named Terminal plus its port. Record 2
        // on port 3 gets Terminal 3, and Axis is dropped.
        m.setAutoName(true);
        m.setColour(1, 9);
        m.apply();
        QCOMPARE(m_g.CommDocs[1].Name, QStringLiteral("Terminal 1"));
        QCOMPARE(m_g.CommDocs[2].Name, QStringLiteral("Terminal 3"));
        // The format page stores the palette index 9 itself, not its colour value.
        QCOMPARE(m_g.CommDocs[2].Backcolor, 9);
        // Format changes refresh with flag 1 and make no size or keys call.
        QCOMPARE(m_log, (QStringList{"term1:1", "term2:1"}));
    }

    // The ticks are kept per terminal page; the editor pages use the last shown.
    void ticksRememberedPerTerminalPage()
    {
        setupWindowRecords(m_g, 1, 1);
        OptionsModel m(m_g, OptionsPage::TerminalFormat, &m_targets);
        // A terminal page opens with Active ticked.
        QCOMPARE(m.applyTo(), quint8(ApplyActive));
        m.setApplyTo(ApplyAll);
        m.setCurrentTab(TabCommSettings);
        QCOMPARE(m.applyTo(), quint8(ApplyActive));
        m.setApplyTo(ApplyDefault);
        m.setCurrentTab(TabTextEditor);
        QCOMPARE(m.applyTo(), quint8(ApplyDefault));
        m.setCurrentTab(TabTerminalFormat);
        QCOMPARE(m.applyTo(), quint8(ApplyAll));
        m.setCurrentTab(TabCommSettings);
        QCOMPARE(m.applyTo(), quint8(ApplyDefault));

        // OK from the comm page applies the format page with its own ticks.
        m.setLoaded();
        m.setRows(40);
        m.setCurrentTab(TabTerminalFormat);
        m.setAutoName(false);
        m.setTermName(QStringLiteral("Axis"));
        m.setCurrentTab(TabCommSettings);
        // The comm page's Default tick writes Rows 40 to record 0 only, leaving record 1 at 32.
        // The format page's All tick names record 1 Axis but leaves record 0 unnamed.
        m.applyChanged();
        QCOMPARE(m_g.CommDocs[0].Rows, short(40));
        QCOMPARE(m_g.CommDocs[1].Rows, short(32));
        QCOMPARE(m_g.CommDocs[0].Name, QString());
        QCOMPARE(m_g.CommDocs[1].Name, QStringLiteral("Axis"));
    }

    void editorTargets_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("refreshed");
        QTest::newRow("Default") << int(ApplyDefault) << true << QStringList{};
        QTest::newRow("Active") << int(ApplyActive) << true << QStringList{"editor2"};
        // All with Active refreshes both editors. Any tick writes DocStyles[1] and no tick writes
        // nothing; Default alone writes without a refresh.
        QTest::newRow("All") << int(ApplyAll | ApplyActive) << true << QStringList{"editor1", "editor2"};
        QTest::newRow("none") << 0 << false << QStringList{};
    }
    void editorTargets()
    {
        QFETCH(int, ticks);
        QFETCH(bool, written);
        QFETCH(QStringList, refreshed);
        setupWindowRecords(m_g, 2, 1, 2);
        OptionsModel m(m_g, OptionsPage::TextEditorForTerminal, &m_targets);
        // The editor page opened from a terminal uses the format tab's ticks, which are set here
        // before the text tab is shown.
        m.setCurrentTab(TabTerminalFormat);
        m.setApplyTo(quint8(ticks));
        m.setCurrentTab(TabTextEditor);
        m.setLoaded();
        m.setFont(QStringLiteral("Monospace"), 11);
        m.apply();
        QCOMPARE(m_g.DocStyles[1].Font == QStringLiteral("Monospace"), written);
        QCOMPARE(m_log, refreshed);
    }

    void generalPageHistory()
    {
        setupWindowRecords(m_g, 2, 0);
        m_g.FileHistory = {"/a.kvx", "/b.kvx", "/c.kvx"};
        m_g.FileHistoryCt = 3;
        m_g.UseFileName = 0;
        OptionsModel m(m_g, OptionsPage::General, &m_targets);
        m.setLoaded();
        m.setMaxFileHistory(2);
        m.apply();
        // A maximum of 2 keeps the first two entries and sets UseFileName to 1.
        QCOMPARE(m_g.FileHistory, (QStringList{"/a.kvx", "/b.kvx"}));
        QCOMPARE(m_g.FileHistoryCt, short(2));
        QCOMPARE(m_g.UseFileName, short(1));
        m.setRemFileHistory(false);
        m.apply();
        // Turning history off empties it and sets its count to 0.
        QVERIFY(m_g.FileHistory.isEmpty());
        QCOMPARE(m_g.FileHistoryCt, short(0));
        // Each apply of the general page lays out both windows again.
        QCOMPARE(m_log, (QStringList{"layout1", "layout2", "layout1", "layout2"}));
    }

    void portDevices()
    {
        setupWindowRecords(m_g, 0, 1);
        m_g.CommDocs[1].Port = 4;
        m_g.Ports.setPath(2, QStringLiteral("/dev/ttyUSB1"));
        OptionsModel m(m_g, OptionsPage::CommSettings, &m_targets);
        m.setLoaded();
        // A path that is already mapped returns its port, 2 here. A new path goes to the current
        // port, 4, and is stored only on apply.
        QCOMPARE(m.choosePortDevice(QStringLiteral("/dev/ttyUSB1")), short(2));
        m.setPort(4);
        QCOMPARE(m.choosePortDevice(QStringLiteral("/dev/ttyACM0")), short(4));
        QCOMPARE(m_g.Ports.devicePath(4), PortMap::defaultPath(4));   // not before Apply
        m.apply();
        QCOMPARE(m_g.Ports.devicePath(4), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(m_g.CommDocs[1].Port, short(4));
    }

    void transferTips_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("result");
        QTest::newRow("initial upload") << "Upload from " << true << 1 << "Upload from uTavo";
        QTest::newRow("upload with destination") << "Upload to Edit Window from Korvex" << true << 6
                                                 << "Upload to Edit Window from MV[C,M,O,T]";
        QTest::newRow("download with source") << "Download from a to b.kvx to Korvex" << false << 2
                                              << "Download from a to b.kvx to 740J";
        QTest::newRow("empty") << "" << false << 3 << "Download to HMI";
    }
    void transferTips()
    {
        QFETCH(QString, tip);
        QFETCH(bool, upload);
        QFETCH(int, device);
        // The device name after the last "from" for uploads, or after the last "to" for downloads,
        // is replaced. An empty tip gets the bare phrase.
        QTEST(strTransfer_Tip(tip, upload, DeviceKind(device)), "result");
    }

private:
    QStringList m_log;
    GlobalRecords m_g;
    // m_log is declared before m_targets, and members initialise in that order, so the pointer
    // refers to a list that is already built.
    LoggingTargets m_targets{&m_log};
};

QTEST_GUILESS_MAIN(TestOptionsModel)
#include "tst_optionsmodel.moc"
