/*
 * Table-driven tests for tileWindows and arrangeIcons. Windows are written as compact strings,
 * parsed into TileRect lists, and the results are formatted back into strings for comparison.
 */
#include "tiling.h"

#include <QStringList>
#include <QtTest>

using namespace qmx;

namespace {

// "left,top,width,height[,m]" per window, windows separated by ";"
// ("m" marks a minimised icon).
QList<TileRect> parse(const QString &text)
{
    QList<TileRect> out;
    // SkipEmptyParts turns "" into an empty list, which the "none" row relies on.
    for (const QString &w : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = w.split(QLatin1Char(','));
        // Only a fifth field equal to "m" marks a window as minimised.
        out.append({f.at(0).toInt(), f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(),
                    f.size() > 4 && f.at(4) == QLatin1String("m")});
    }
    return out;
}

// Writes rectangles in the same format parse() reads, so rows compare as plain strings.
QString format(const QList<TileRect> &rects)
{
    QStringList parts;
    for (const TileRect &r : rects) {
        QString s = QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.width).arg(r.height);
        if (r.minimised)
            s += QStringLiteral(",m");
        parts.append(s);
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

class TestTiling : public QObject {
    Q_OBJECT
private slots:
    void tile_data();
    void tile();
    void cascadeStaysInSixteenBits();
    void arrangeIcons_data();
    void arrangeIcons();
};

void TestTiling::tile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("innerWidth");
    QTest::addColumn<int>("innerHeight");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("expected");

    // The mode is stored as an int and cast back to TileMode in tile().
    const int h = int(TileMode::Horizontal), v = int(TileMode::Vertical), c = int(TileMode::Cascade);
    // A width of 12000 split three ways gives 4000 each at full height; the original positions
    // play no part.
    QTest::newRow("horizontal three") << h << 12000 << 6000 << "10,10,100,100;20,20,200,200;30,30,300,300"
                                      << "0,0,4000,6000;4000,0,4000,6000;8000,0,4000,6000";
    // An icon at 5500 limits the height; it keeps its place and does not count.
    QTest::newRow("vertical above icon") << v << 9000 << 6000 << "0,0,500,500;0,5500,1500,300,m;100,100,900,900"
                                         << "0,0,9000,2750;0,5500,1500,300,m;0,2750,9000,2750";
    // The highest icon top, 5000, limits the height, and the single window takes all 9000 by 5000.
    QTest::newRow("horizontal above icon") << h << 9000 << 6000 << "0,5000,1500,300,m;0,5600,1500,300,m;1,1,1,1"
                                           << "0,5000,1500,300,m;0,5600,1500,300,m;0,0,9000,5000";
    // Widths are rounded to whole twips, halves to even.
    QTest::newRow("round half even down") << h << 12001 << 100 << "0,0,1,1;0,0,1,1" << "0,0,6000,100;6000,0,6000,100";
    // 12003 / 2 = 6001.5, which rounds to the even 6002.
    QTest::newRow("round half even up") << h << 12003 << 100 << "0,0,1,1;0,0,1,1" << "0,0,6002,100;6002,0,6002,100";
    // 1000 / 3 is about 333.3, so each height is 333 and the tops are 0, 333 and 666.
    QTest::newRow("vertical rounds") << v << 100 << 1000 << "0,0,1,1;0,0,1,1;0,0,1,1"
                                     << "0,0,100,333;0,333,100,333;0,666,100,333";
    // Non-icon windows keep their sizes and step by 400 each; the icon neither moves nor advances
    // the step.
    QTest::newRow("cascade fourth at 1200") << c << 9000 << 6000
                                            << "5,5,100,200;0,0,300,400;7,7,1,2,m;9,9,500,600;1,1,700,800"
                                            << "0,0,100,200;400,400,300,400;7,7,1,2,m;800,800,500,600;1200,1200,700,800";
    QTest::newRow("only icons") << h << 9000 << 6000 << "0,5600,1500,300,m" << "0,5600,1500,300,m";
    QTest::newRow("none") << v << 9000 << 6000 << "" << "";
}

void TestTiling::tile()
{
    QFETCH(int, mode);
    QFETCH(int, innerWidth);
    QFETCH(int, innerHeight);
    QFETCH(QString, windows);
    QFETCH(QString, expected);
    QCOMPARE(format(tileWindows(TileMode(mode), innerWidth, innerHeight, parse(windows))), expected);
}

void TestTiling::cascadeStaysInSixteenBits()
{
    // Index 81 sits at 32400; index 82 would reach 32800, past the 16-bit limit of 32767, so the
    // cascade restarts at 0 and index 83 is at 400.
    const QList<TileRect> placed = tileWindows(TileMode::Cascade, 9000, 6000, QList<TileRect>(84, {0, 0, 10, 10}));
    QCOMPARE(placed.at(81).left, 81 * 400);
    QCOMPARE(placed.at(81).top, 32400);
    QCOMPARE(placed.at(82).left, 0);
    QCOMPARE(placed.at(83).top, 400);
}

void TestTiling::arrangeIcons_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("expected");
    // In a 5000 by 6000 frame, 400-high icons fill the bottom row at top 5600 (left 0, then 2000);
    // the third would end at 6000 > 5000, so it goes up to the row at 5200. The normal window is
    // left untouched.
    QTest::newRow("row then wrap") << "9,9,2000,400,m;1,1,500,500;8,8,2000,400,m;7,7,2000,400,m"
                                   << "0,5600,2000,400,m;1,1,500,500;2000,5600,2000,400,m;0,5200,2000,400,m";
    // An icon wider than the frame still goes to left 0, one per row.
    QTest::newRow("wider than frame") << "0,0,6000,400,m;0,0,6000,400,m" << "0,5600,6000,400,m;0,5200,6000,400,m";
}

void TestTiling::arrangeIcons()
{
    QFETCH(QString, windows);
    QFETCH(QString, expected);
    QCOMPARE(format(qmx::arrangeIcons(5000, 6000, parse(windows))), expected);
}

// No QApplication is created, since these tests only call the layout functions.
QTEST_APPLESS_MAIN(TestTiling)
#include "tst_tiling.moc"
