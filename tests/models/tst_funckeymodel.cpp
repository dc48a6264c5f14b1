// The function-key working copy, the checksum code and the copy tree, without widgets.
#include "funckeymodel.h"
#include "profile.h"
#include "checksum.h"
#include "cp1252.h"

#include <QtTest>

using namespace qmx;

namespace {

// Joins QMX_SOURCE_DIR with the fixture folder. If the variable is unset, the path starts at
// /tests.
QString fixture(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("QMX_SOURCE_DIR")) + QStringLiteral("/tests/models/fixtures/")
           + QLatin1String(name);
}

// A record with `groups` groups whose key k has caption "c<k>" and contents "d<k>".
CommRec keyedRecord(short groups, short fgroup = 0, const QString &name = QStringLiteral("T"))
{
    CommRec r;
    r.Name = name;
    r.FGroupCt = groups;
    r.FGroup = fgroup;
    for (int g = 0; g < groups; ++g)
        r.FGrpName << QStringLiteral("G%1").arg(g + 1);
    // Each group has ten keys, so group g starts at key 10 * (g - 1) and three groups give keys 0
    // to 29.
    for (int k = 0; k < groups * 10; ++k)
        r.FuncKeys << FuncKeyRec{QStringLiteral("c%1").arg(k), QStringLiteral("d%1").arg(k)};
    return r;
}

// Text of every node, depth first, as "key=text".
QStringList flatten(const QList<FuncKeyNode> &nodes)
{
    QStringList out;
    for (const FuncKeyNode &n : nodes)
        out << n.key + u'=' + n.text << flatten(n.children);
    return out;
}

} // namespace

class TstFuncKeyModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupStepping_data();
    void groupStepping();
    void checksum_data();
    void checksum();
    void fillFromRecords();
    void browseFile();
    void browseNumbersAfterEarlierEntries();
    void findDoesNotConfuseTerminalNumbers();
};

void TstFuncKeyModel::groupStepping_data()
{
    QTest::addColumn<short>("groups");
    QTest::addColumn<short>("fgroup");
    QTest::addColumn<QString>("steps");   // n = next, p = previous
    // base() is the index of the shown group's first key, which is a multiple of ten.
    QTest::addColumn<QList<int>>("bases"); // at opening, then after each step

    QTest::newRow("one group") << short(1) << short(0) << "np" << QList<int>{0, 0, 0};
    QTest::newRow("back from first wraps") << short(3) << short(0) << "p" << QList<int>{0, 20};
    QTest::newRow("forward from last wraps") << short(3) << short(20) << "nn" << QList<int>{20, 0, 10};
    QTest::newRow("back and forth") << short(3) << short(10) << "pnn" << QList<int>{10, 0, 10, 20};
    // The group count was lowered below FGroup: start at the first group.
    QTest::newRow("beyond the groups") << short(2) << short(50) << "n" << QList<int>{0, 10};
    // A negative FGroup opens at 0. A value of 15, inside the second group, opens at that group's
    // start, 10.
    QTest::newRow("negative") << short(2) << short(-10) << "" << QList<int>{0};
    QTest::newRow("not a group start") << short(3) << short(15) << "" << QList<int>{10};
}

void TstFuncKeyModel::groupStepping()
{
    QFETCH(short, groups);
    QFETCH(short, fgroup);
    QFETCH(QString, steps);
    QFETCH(QList<int>, bases);

    FuncKeyModel m;
    m.open(keyedRecord(groups, fgroup));
    QList<int> seen{m.base()};
    for (const QChar step : steps) {
        // New_Group(true) steps back one group and false steps forward, wrapping at both ends.
        m.New_Group(step == u'p');
        seen << m.base();
    }
    QCOMPARE(seen, bases);
    const int b = m.base();
    // Fields are read relative to the base. At base 20 the button reads Group 3, the name is G3,
    // key 9's caption is c29 and key 0's contents are d20.
    QCOMPARE(m.groupButtonCaption(), QStringLiteral("Group %1").arg(b / 10 + 1));
    QCOMPARE(m.field(FuncKeyModel::Field::GroupName), QStringLiteral("G%1").arg(b / 10 + 1));
    QCOMPARE(m.field(FuncKeyModel::Field::Caption, 9), QStringLiteral("c%1").arg(b + 9));
    QCOMPARE(m.field(FuncKeyModel::Field::Contents, 0), QStringLiteral("d%1").arg(b));
}

void TstFuncKeyModel::checksum_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<int>("caret");
    // code is 128 plus whatever brings the sum of the codes before the caret up to a multiple of
    // 128. For ^M, 171 mod 128 = 43 and 128 - 43 = 85.
    QTest::addColumn<int>("code");

    QTest::newRow("caret at start") << "ABC" << 0 << 128;
    QTest::newRow("one char") << "A" << 1 << 128 + 63;            // 65 + 63 = 128
    QTest::newRow("only before the caret") << "AZZZ" << 1 << 128 + 63;
    QTest::newRow("sum a multiple of 128") << "@@" << 2 << 128;   // 64 + 64
    // A caret code counts as its visible characters: 94 + 77 = 171.
    QTest::newRow("caret code") << "^M" << 2 << 128 + 85;
    // Beyond a 16-bit sum: 300 * 122 = 36600, 36600 mod 128 = 120.
    QTest::newRow("long contents") << QString(300, u'z') << 300 << 128 + 8;
    // A caret past the end sums the whole text.
    QTest::newRow("caret past end") << "A" << 7 << 128 + 63;
}

void TstFuncKeyModel::checksum()
{
    QFETCH(QString, contents);
    QFETCH(int, caret);
    QFETCH(int, code);
    const QString inserted = strFunc_Key_Code(FuncKeyChecksumItem, contents, caret);
    QCOMPARE(inserted.size(), 1);
    // UnicodeToAnsi turns the inserted character back into its byte code, so values from 128 up
    // compare as plain numbers.
    QCOMPARE(UnicodeToAnsi(inserted[0].unicode()), code);
}

void TstFuncKeyModel::fillFromRecords()
{
    QList<CommRec> docs{CommRec{}, keyedRecord(1, 0, QStringLiteral("One")), keyedRecord(2, 0, QStringLiteral("Two")),
                        keyedRecord(1, 0, QStringLiteral("Beyond CommCt"))};
    docs[2].State = -1;   // closed terminals are listed too
    FuncKeyTree tree;
    // Record 0 is empty and terminal numbers start at 1. A count of 2 lists records 1 and 2 only,
    // and record 2 gets the active-window mark.
    tree.fill(docs, 2, 2);
    QVERIFY(tree.filled());
    QCOMPARE(tree.terminalEntries(), 2);
    QCOMPARE(tree.terminals().size(), 2);
    const QStringList all = flatten(tree.terminals());
    // One has one group and Two has two. Three groups of 31 nodes each, plus the 2 terminal nodes,
    // give 95.
    QCOMPARE(all.size(), 2 + 3 * 31);   // terminals; per group itself and 10 x (key, caption, contents)
    // Keys chain W<terminal>G<group>F<key>, with C or D for caption or contents. F counts from 1
    // within each group, while the text comes from the record's flat key index.
    QCOMPARE(all.mid(0, 5), (QStringList{"W1=One", "W1G1=G1", "W1G1F1=F1", "W1G1F1C=c0", "W1G1F1D=d0"}));
    QVERIFY(all.contains("W2=Two (Active Window)"));
    QVERIFY(all.contains("W2G2F10D=d19"));
}

void TstFuncKeyModel::browseFile()
{
    FuncKeyTree tree;
    tree.fill({CommRec{}}, 0, 0);
    const QList<FuncKeyNode> added = tree.browse(Profile::load(fixture("browse.ttm")));
    // Comm_2 has its keys disabled: left out, yet Comm_3 keeps number 3.
    QCOMPARE(added.size(), 2);
    // terminalEntries counts the numbers handed out, so it is 3 even though only two nodes were
    // added.
    QCOMPARE(tree.terminalEntries(), 3);
    const QStringList all = flatten(added);
    // A blank group name comes through as a single space, and entries missing from the file come
    // through as empty text.
    for (const char *node : {"W1=Bench A", "W1G1=Moves", "W1G2= ", "W1G1F1C=Home", "W1G1F1D=HM^M", "W1G1F2D=GO1^M",
                             "W1G1F10C=Stop", "W1G1F10D=\"ST\"", "W1G2F1C=Jog", "W1G2F2C=", "W3=Terminal3",
                             "W3G1=", "W3G1F1C=", "W3G1F1D="})
        QVERIFY2(all.contains(QString::fromUtf8(node)), node);
    QVERIFY(!all.join(u'|').contains("Secret"));
    QVERIFY(!all.contains("W3G2=")); // FGroupCT defaults to 1

    const int before = int(tree.terminals().size());
    // A file without terminals adds nothing and uses up no numbers.
    QVERIFY(tree.browse(Profile::load(fixture("nocomm.ttm"))).isEmpty());
    QCOMPARE(tree.terminals().size(), before);
    QCOMPARE(tree.terminalEntries(), 3);
}

void TstFuncKeyModel::browseNumbersAfterEarlierEntries()
{
    FuncKeyTree tree;
    tree.fill({CommRec{}, keyedRecord(1), keyedRecord(1)}, 2, 1);
    const Profile file = Profile::load(fixture("browse.ttm"));
    tree.browse(file);
    tree.browse(file);
    QStringList keys;
    for (const FuncKeyNode &t : tree.terminals())
        keys << t.key;
    // fill uses W1 and W2. Each browse takes three numbers, and the disabled second one gets no
    // node: W3 and W5, then W6 and W8.
    QCOMPARE(keys, (QStringList{"W1", "W2", "W3", "W5", "W6", "W8"}));
    QCOMPARE(tree.terminalEntries(), 8);
}

void TstFuncKeyModel::findDoesNotConfuseTerminalNumbers()
{
    FuncKeyTree tree;
    QList<CommRec> docs{CommRec{}};
    for (int w = 1; w <= 9; ++w)
        docs << keyedRecord(1, 0, QStringLiteral("T%1").arg(w));
    tree.fill(docs, 9, 1);
    // Nine filled terminals push the file's terminals to W10 and W12, so a lookup of a W1 key must
    // not stop at a prefix of W10 or W12.
    tree.browse(Profile::load(fixture("browse.ttm")));   // W10, W12
    QVERIFY(tree.find(u"W12G1F1C"));
    QCOMPARE(tree.find(u"W12G1F1C")->text, QString());
    QCOMPARE(tree.find(u"W10G1F1C")->text, QStringLiteral("Home"));
    QCOMPARE(tree.find(u"W1G1F1C")->text, QStringLiteral("c0"));
    QCOMPARE(tree.find(u"W1G1F10D")->text, QStringLiteral("d9"));
    // W11 went to the disabled terminal and has no node.
    QVERIFY(!tree.find(u"W11"));
    // removeTerminal takes any key inside a terminal and drops that terminal's whole subtree, W1
    // here, while W10 stays.
    QVERIFY(tree.removeTerminal(u"W1G1F1D"));
    QVERIFY(!tree.find(u"W1G1F1C"));
    QVERIFY(tree.find(u"W10G1"));
}

QTEST_GUILESS_MAIN(TstFuncKeyModel)
#include "tst_funckeymodel.moc"
