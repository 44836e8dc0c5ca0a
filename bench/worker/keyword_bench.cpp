// The keyword test over a 10 MB page text, case-sensitive and not, beside GNU grep -F (and
// grep -F -i) on the same text in the same run.
#include "worker/keywordtest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Odd, so the median is one measured time: of 7 sorted times, index 7 / 2 = 3 is the middle one.
constexpr int kRounds = 7;

// Words of a shop page, in a fixed pseudo-random order, lines of about 80 characters.
QString MakeText(qsizetype size) {
    static const char* const words[] = {
        "fresh", "bread",  "price",  "offer",  "today",    "Sale",    "wholesale", "open",
        "hours", "Monday", "cheese", "apples", "discount", "members", "delivery",  "the",
        "and",   "of",     "to",     "with",   "for",      "<b>",     "</b>"};
    // The fixed seed gives the same text on each run, so timings from different runs can be
    // compared.
    QRandomGenerator rng(20261217);
    QString t;
    // The loop can overshoot size by at most 9 characters, since the longest word has 9 and one
    // separator follows it; the 100 spare ones avoid a reallocation.
    t.reserve(size + 100);
    int line = 0;
    while (t.size() < size) {
        const QString w = QString::fromLatin1(words[rng.bounded(int(std::size(words)))]);
        t += w;
        // The count includes the separator. At 78, "bread" makes it 84, which is over 80, so a
        // line break follows in place of the space.
        line += w.size() + 1;
        if (line > 80) {
            t += u'\n';
            line = 0;
        } else {
            t += u' ';
        }
    }
    return t;
}

// Runs f kRounds times and takes the middle time, so a single slow round, such as the first with
// cold caches, does not shift the result.
template <class F> double MedianMs(F&& f) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The time includes starting grep and reading the file, which FindKeyword's figures do not. Each
// round overwrites out, so the caller sees the last one's output.
double GrepMs(const QStringList& args, const QString& file, QByteArray* out) {
    return MedianMs([&] {
        QProcess p;
        p.start("grep", args + QStringList{file});
        p.waitForFinished(60000);
        *out = p.readAllStandardOutput().trimmed();
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("page.txt");
    QString text = MakeText(10 * 1000 * 1000);
    // The keyword occurs once, near the end, so every search reads (almost) the whole text.
    const QString keyword = "closing down sale";
    // The inserted words are capitalised and the keyword is lower case, so only a search that
    // ignores case finds the keyword.
    text.insert(text.size() - 1000, " Closing Down Sale ");
    {
        // The block closes the file, and so flushes it, before grep reads it.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    std::printf("page text: %.1f MB (%lld characters), keyword \"%s\" once near the end, "
                "median of %d rounds\n",
                text.size() / 1e6, static_cast<long long>(text.size()),
                keyword.toUtf8().constData(), kRounds);

    int pos = 0;
    const double exact =
        MedianMs([&] { pos = worker::FindKeyword(text, "Closing Down Sale", false, false); });
    std::printf("  FindKeyword case-sensitive        %8.2f ms  (pos %d)\n", exact, pos);
    const double nocase = MedianMs([&] { pos = worker::FindKeyword(text, keyword, true, false); });
    std::printf("  FindKeyword ignore case           %8.2f ms  (pos %d)\n", nocase, pos);
    // Every "sale" is glued into "wholesale": each occurrence is tried and fails.
    int tried = 0;
    for (qsizetype k = text.indexOf("sale"); k >= 0; k = text.indexOf("sale", k + 1))
        ++tried;
    // The text also has "Sale" as a word of its own, but this search is case-sensitive, so it does
    // not end the scan early.
    const double word = MedianMs([&] { pos = worker::FindKeyword(text, "sale", false, true); });
    std::printf("  FindKeyword separate word, %d glued occurrences %8.2f ms  (pos %d)\n", tried,
                word, pos);
    const double absent =
        MedianMs([&] { pos = worker::FindKeyword(text, "not on the page", true, false); });
    std::printf("  FindKeyword ignore case, absent   %8.2f ms  (pos %d)\n", absent, pos);

    QByteArray out;
    // With -c grep prints the number of matching lines, not of matches.
    const double g = GrepMs({"-F", "-c", "Closing Down Sale"}, file, &out);
    std::printf("  grep -F                           %8.2f ms  (%s line)\n", g, out.constData());
    const double gi = GrepMs({"-F", "-i", "-c", keyword}, file, &out);
    std::printf("  grep -F -i                        %8.2f ms  (%s line)\n", gi, out.constData());
    // grep exits with 1 when nothing matches but still prints 0 for -c; GrepMs does not look at
    // the exit code.
    const double ga = GrepMs({"-F", "-i", "-c", "not on the page"}, file, &out);
    std::printf("  grep -F -i, absent                %8.2f ms  (%s lines)\n", ga, out.constData());
    return 0;
}
