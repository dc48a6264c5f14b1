// Program editor speed: a device program of 100,000 lines opened in the
// program's editor (SourceView with our lexer and the Korvex keyword file) and
// in stock QScintilla with its built-in C++ lexer, in the same run on the same
// file. Measured: the time from loading until the whole text is coloured and
// painted, and the time per keystroke typed in the middle of the file, each
// key including the repaint it causes.
#include "sourcelex.h"
#include "sourceparams.h"
#include "sourceview.h"
#include "tokeninfo.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace qmx;

namespace {

// Both contenders get this same 1000 x 700 widget, so the first paint and each repaint in the key
// loop cover the same area for each editor.
constexpr int kWidth = 1000;
constexpr int kHeight = 700;

// A Korvex program: variables, headers, labels, commands, comments, strings,
// numbers and operators, with the numbers changing from block to block.
QByteArray programText(int lines)
{
    static const char *const block[] = {
        "PG %1",
        "LB START%1",
        "  VA SPEED%1 = %1",
        "  pr al   ' list every variable",
        "  pr bd,\" \",em,\" \",by,\" \",vr",
        "  SPEED%1 = RATE * 4 - 0FFh + 1.5E-3",
        "  IF SPEED%1 > 20 & LIMIT < %1 THEN GOTO START%1",
        "  PRINT \"speed \", SPEED%1   ' report",
        "  l",
        "        PG",
    };
    constexpr int blockLines = int(std::size(block));
    QByteArray text;
    // About 36 bytes per line is only a size estimate to avoid repeated growth; the text may end
    // up longer or shorter.
    text.reserve(qsizetype(lines) * 36);
    for (int i = 0; i < lines; ++i) {
        // Each line becomes Latin-1 bytes and ends with CR LF, so the editors load a CR LF file.
        text += QString::fromLatin1(block[i % blockLines]).arg(i / blockLines).toLatin1();
        text += "\r\n";
    }
    return text;
}

// Uses nanoseconds so that sub-millisecond key times keep their fractions, which elapsed() would
// round to whole milliseconds.
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of this thread: what a key costs whatever else the machine runs.
double threadCpuMs()
{
#ifdef Q_OS_UNIX
    timespec ts{};
    // CLOCK_THREAD_CPUTIME_ID counts only CPU time used by this thread. Seconds and nanoseconds
    // are both turned into milliseconds.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
#else
    // Elsewhere this is a wall clock that starts on the first call, so differences between two
    // calls are wall time, not CPU time.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return msSince(clock);
#endif
}

// Takes a copy so sorting leaves the caller's vector alone. With an even count it picks the upper
// middle value, so for 4 values it returns the third smallest. It returns 0 when the vector is
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // The index is floor(n * p), capped at n - 1. With 400 values and p 0.95 it is 380; with p 1
    // it is 399, the maximum.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// What one editor kind needs: a fresh editor, and loading the file into it.
struct Contender {
    const char *name;
    // Hands back the editor as a QsciScintilla, so both kinds go through the same timing code.
    std::function<std::unique_ptr<QsciScintilla>()> create;
    // Only this call is counted as the load phase in openOnce; the colouring and painting that
    // follow are timed separately.
    std::function<void(QsciScintilla &, const QString &path)> load;
};

struct OpenTimes {
    double load = 0;     // text into the editor
    double colour = 0;   // every line styled
    double paint = 0;    // the first screen painted
    // The sum of the three phases is the "open total" in the table and the numerator and
    // denominator of the ours / stock ratio.
    double total() const { return load + colour + paint; }
};

OpenTimes openOnce(const Contender &c, const QString &path)
{
    // A new editor for every run, so no styling or layout is left over from an earlier open.
    auto ed = c.create();
    ed->resize(kWidth, kHeight);
    ed->show();
    // Showing and the first layout happen before the clock starts, so they are not part of any
    // phase.
    QApplication::processEvents();

    OpenTimes t;
    QElapsedTimer clock;
    clock.start();
    c.load(*ed, path);
    t.load = msSince(clock);
    clock.restart();
    // SCI_COLOURISE from 0 to -1 styles the whole document now, rather than only what is visible.
    ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    t.colour = msSince(clock);
    clock.restart();
    // repaint() paints right away; processEvents then delivers anything the paint queued, so both
    // count toward paint.
    ed->viewport()->repaint();
    QApplication::processEvents();
    t.paint = msSince(clock);

    const long len = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // The check only warns if styling stopped short of the end; the times are still returned and
    // used.
    if (ed->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) < len)
        std::fprintf(stderr, "%s: text not fully styled\n", c.name);
    return t;
}

void sendKey(QWidget *w, int key, const QString &text)
{
    // Both events are sent synchronously with sendEvent, so the editor has handled the key by the
    // time sendKey returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Types a line of program text, Return, and erases it again, in the middle
// of the file; each key is timed with the repaint it causes.
struct KeyTimes {
    std::vector<double> total;    // key handling and repaint, wall clock
    std::vector<double> cpu;      // the same in CPU time
    std::vector<double> handle;   // key handling alone, wall clock
};

KeyTimes typeInMiddle(const Contender &c, const QString &path, int keys)
{
    auto ed = c.create();
    ed->resize(kWidth, kHeight);
    ed->show();
    c.load(*ed, path);
    ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    const int middle = ed->lines() / 2;
    ed->setCursorPosition(middle, 2);
    ed->ensureLineVisible(middle);
    ed->setFocus();
    ed->viewport()->repaint();
    QApplication::processEvents();

    const QString line = QStringLiteral("SPEED = RATE * 4 + 0FFh ' \"typed\" ");
    KeyTimes times;
    QElapsedTimer clock;
    auto timed = [&](int key, const QString &text) {
        // The CPU sample is taken before the wall clock starts, so cpu covers the same span as
        // total.
        const double cpu = threadCpuMs();
        clock.start();
        sendKey(ed.get(), key, text);
        // handle is recorded before the repaint, and total after it; both share the same start, so
        // total includes handle.
        times.handle.push_back(msSince(clock));
        ed->viewport()->repaint();
        QApplication::processEvents();
        times.total.push_back(msSince(clock));
        times.cpu.push_back(threadCpuMs() - cpu);
    };
    // One cycle is 34 characters, Return and 35 Backspaces, which also removes the inserted line
    // break. That is 70 keys, and the text is back as it was after each full cycle. For 400 keys
    // the loop runs 6 cycles (420 keys).
    while (int(times.total.size()) < keys) {
        for (QChar ch : line)
            timed(0, ch);
        timed(Qt::Key_Return, QStringLiteral("\r"));
        for (qsizetype i = 0; i <= line.size(); ++i)
            timed(Qt::Key_Backspace, {});
    }
    // Drops the keys typed past the requested count in the last cycle, so every vector holds
    // exactly keys entries.
    times.total.resize(size_t(keys));
    times.cpu.resize(size_t(keys));
    times.handle.resize(size_t(keys));
    return times;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages. Where the
    // file cannot be opened, "unknown" is printed instead.
    return QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is the default so the benchmark runs without a display; a platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens and types into a long device program in the program editor and in stock QScintilla."));
    parser.addHelpOption();
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("Program lines (100000)."),
                                      QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Opens per editor (5)."),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption keysOpt(QStringLiteral("keys"), QStringLiteral("Keystrokes per editor (400)."),
                                     QStringLiteral("n"), QStringLiteral("400"));
    const QCommandLineOption kwOpt(QStringLiteral("keywords"), QStringLiteral("Korvex keyword file."),
                                   QStringLiteral("path"), QStringLiteral(QMX_BENCH_KEYWORDS));
    parser.addOptions({linesOpt, runsOpt, keysOpt, kwOpt});
    parser.process(app);
    // A missing, non-numeric or negative value becomes 1, because toInt gives 0 and max raises it.
    const int lines = std::max(1, parser.value(linesOpt).toInt());
    const int runs = std::max(1, parser.value(runsOpt).toInt());
    const int keys = std::max(1, parser.value(keysOpt).toInt());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.kvx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(programText(lines)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    // The program's configuration of a Korvex editor (keywords, delimiters,
    // options 113, the default colours).
    SourceLex lex;
    // Anything other than Loaded stops the benchmark with exit code 1.
    if (lex.LoadKeywordFile(0, parser.value(kwOpt)) != SourceLex::LoadResult::Loaded) {
        std::fprintf(stderr, "cannot load the keyword file %s\n", qPrintable(parser.value(kwOpt)));
        return 1;
    }
    lex.SetCommentDelimiter(QStringLiteral("'"));
    lex.SetStringDelimiter(QStringLiteral("\""));
    lex.SetOptions(113);
    SourceViewParams params;
    SourceTokenInfo info;
    // Each pair is a token kind and the colour value passed to SetForeColor for it.
    const int colours[][2] = {{TokComment, 32768}, {TokString, 128}, {TokKeyword, 8388608}, {TokNumber, 32896},
                              {TokHexNumber, 32896}, {TokName, 255}, {TokOperator, 16711680}};
    for (const auto &c : colours)
        info.SetForeColor(c[0], c[1]);
    info.SetStyleFlags(TokOperator, SourceTokenInfo::Bold | SourceTokenInfo::Italic);
    // The stock lexer gets the same font as SourceView, so both editors lay out lines of
    // comparable height.
    const QFont font = params.Font();

    const Contender ours{
        "SourceView (our lexer)",
        [&] {
            auto v = std::make_unique<SourceView>();
            // All three objects belong to main and outlive every editor made here; the editors
            // only keep pointers to them.
            v->setParams(&params);
            v->setTokenInfo(&info);
            v->setLexParams(&lex);
            return std::unique_ptr<QsciScintilla>(std::move(v));
        },
        [](QsciScintilla &ed, const QString &p) { static_cast<SourceView &>(ed).LoadFile(p); },
    };
    const Contender stock{
        "QsciScintilla + QsciLexerCPP",
        [&] {
            auto ed = std::make_unique<QsciScintilla>();
            // The lexer is parented to the editor, so it is deleted with it. A style of -1 sets
            // the font for all of the lexer's styles.
            auto *cpp = new QsciLexerCPP(ed.get());
            cpp->setFont(font, -1);
            ed->setUtf8(true);
            ed->setLexer(cpp);
            return ed;
        },
        [](QsciScintilla &ed, const QString &p) {
            QFile f(p);
            // Reads the whole file as Latin-1. If it cannot be opened, the editor stays empty.
            if (f.open(QIODevice::ReadOnly))
                ed.setText(QString::fromLatin1(f.readAll()));
        },
    };
    const Contender *contenders[] = {&ours, &stock};

    // Opens alternate between the two so both see the same machine load.
    std::vector<OpenTimes> open[2];
    // Runs are the outer loop, so the opens go ours, stock, ours, stock and so on.
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < 2; ++i) {
            open[i].push_back(openOnce(*contenders[i], path));
            std::fprintf(stderr, "open %d/%d %s: %.1f ms\n", r + 1, runs, contenders[i]->name,
                         open[i].back().total());
        }
    KeyTimes typing[2];
    // Typing is measured once per editor, after all the opens, ours first.
    for (int i = 0; i < 2; ++i)
        typing[i] = typeInMiddle(*contenders[i], path, keys);

    // pick is a plain function pointer; the captureless lambdas below convert to it.
    auto med = [](const std::vector<OpenTimes> &v, double (*pick)(const OpenTimes &)) {
        std::vector<double> x;
        for (const OpenTimes &t : v)
            x.push_back(pick(t));
        return median(x);
    };
    // Kept past the loop for the ratio lines printed afterwards.
    double total[2], colour[2];
    std::printf("Program of %d lines (%.1f MB), %d opens and %d keystrokes per editor, %s platform\n\n", lines,
                double(QFile(path).size()) / 1e6, runs, keys, qPrintable(QApplication::platformName()));
    std::printf("| Editor | load | colour all | first paint | open total (median) "
                "| key + repaint: median | p95 | max | CPU per key: median | p95 | max | key alone: median |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int i = 0; i < 2; ++i) {
        total[i] = med(open[i], [](const OpenTimes &t) { return t.total(); });
        colour[i] = med(open[i], [](const OpenTimes &t) { return t.colour; });
        const KeyTimes &k = typing[i];
        std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f ms | %.2f ms | %.2f ms "
                    "| %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n",
                    contenders[i]->name, med(open[i], [](const OpenTimes &t) { return t.load; }), colour[i],
                    med(open[i], [](const OpenTimes &t) { return t.paint; }), total[i], median(k.total),
                    percentile(k.total, 0.95), percentile(k.total, 1), median(k.cpu), percentile(k.cpu, 0.95),
                    percentile(k.cpu, 1), median(k.handle));
    }
    // A ratio below 1 means our editor opened faster than stock QScintilla.
    std::printf("\nOpen until fully coloured, ours / stock: %.2f (goal <= 1.5); colouring alone: %.2f\n",
                total[0] / total[1], colour[0] / colour[1]);
    // The 16 ms goal is compared with our worst key (percentile 1) in CPU time.
    std::printf("Typing in the middle, ours: median %.2f ms, p95 %.2f ms, max %.2f ms per key with its repaint "
                "(CPU: max %.2f ms; goal < 16 ms); stock: median %.2f ms\n",
                median(typing[0].total), percentile(typing[0].total, 0.95), percentile(typing[0].total, 1),
                percentile(typing[0].cpu, 1), median(typing[1].total));
    std::printf("Load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
