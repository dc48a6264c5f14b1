// Processor time of the terminal screen alone: 10 MiB streams (CR LF text,
// random bytes, every byte as "<hh>" without line ends) written in 4 KiB
// chunks into a shown TermScreen of 32 x 60 with 2000 lines of scroll-back,
// events processed after each chunk so that paints happen as in a session;
// then into a TerminalModel without a view. Thread processor time, not wall
// time, so that other work on the machine disturbs it little; the best of
// --repeat turns.
#include "termscreen.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace qmx;

namespace {

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Stream {
    const char *name;
    QByteArray bytes;
};

std::vector<Stream> streams(qsizetype size)
{
    QByteArray text;
    for (int n = 0; text.size() < size; ++n)
        text += "Line " + QByteArray::number(n) + ": the quick brown fox jumps over the lazy dog 0123456789\r\n";
    QByteArray random;
    std::mt19937 rng(1);
    while (random.size() < size)
        random += char(rng() & 0xFF);
    QByteArray hex;
    for (int i = 0; hex.size() < size; ++i)
        hex += '<' + QByteArray::number(i * 37 % 256, 16).toUpper().rightJustified(2, '0') + '>';
    return {{"text", text}, {"random", random}, {"hex", hex}};
}

// Best processor time of turns writes of the stream, each on a cleared screen.
template <class Clear, class Write>
double best(const QByteArray &bytes, int turns, Clear &&clear, Write &&write)
{
    constexpr qsizetype kChunk = 4096;
    double fastest = 1e9;
    for (int turn = 0; turn < turns; ++turn) {
        clear();
        const double start = threadSeconds();
        for (qsizetype at = 0; at < bytes.size(); at += kChunk)
            write(bytes.mid(at, kChunk));
        fastest = std::min(fastest, threadSeconds() - start);
    }
    return fastest * 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"mb", "MiB per stream (default 10).", "N", "10"});
    parser.addOption({"repeat", "Turns per stream; the fastest counts (default 7).", "N", "7"});
    parser.addOption({"stream", "Only this stream (text, random or hex), e.g. to profile it.", "NAME"});
    parser.addOption({"model-only", "Leave out the screen (view and model), e.g. to profile the model."});
    parser.process(app);
    const QString only = parser.value("stream");
    const bool modelOnly = parser.isSet("model-only");
    const int mb = std::max(1, parser.value("mb").toInt());
    const int turns = std::max(1, parser.value("repeat").toInt());

    TermScreen screen;
    screen.SetRows(32);
    screen.SetColumns(60);
    screen.SetScrollRows(2000);
    screen.resize(screen.sizeHint());
    screen.show();
    QApplication::processEvents();
    TerminalModel model;
    model.setSize(32, 60);
    model.setScrollRows(2000);

    std::printf("| Stream | screen (view and model) | model alone |\n|---|---|---|\n");
    for (const Stream &s : streams(qsizetype(mb) * 1024 * 1024)) {
        if (!only.isEmpty() && only != QLatin1String(s.name))
            continue;
        const double viewMs = modelOnly ? 0 : best(
            s.bytes, turns,
            [&] {
                screen.SetScreenText(QString());
                QApplication::processEvents();
            },
            [&](const QByteArray &chunk) {
                screen.WriteText(chunk);
                QApplication::processEvents();
            });
        const double modelMs = best(
            s.bytes, turns, [&] { model.setScreenText(QString()); },
            [&](const QByteArray &chunk) { model.write(chunk); });
        std::printf("| %s | %.0f ms | %.0f ms |\n", s.name, viewMs, modelMs);
    }
    std::printf("\n%d MiB per stream in 4 KiB chunks, processor time, fastest of %d turns.\n", mb, turns);
    return 0;
}
