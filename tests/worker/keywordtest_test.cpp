/*
 * Pins down how page text is judged: at which position a keyword counts, which text around it
 * identifies an instance, and which steps follow in what order. The building blocks are checked
 * first, FindKeyword through a table of cases, then Snippet and PositionNotBefore. The outcome
 * tests then go from Options through Params to PlanOutcome, with the page text passed in as a
 * plain string, and mostly compare the returned plan as a list of described steps. Such a
 * comparison also fails on a step that is extra, absent or out of order. The last test covers how
 * stored values become a time-out and a remembered position.
 */
#include "worker/keywordtest.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <limits>

using namespace worker;

namespace {

struct FindCase {
    const char* name;
    QString text;
    QString keyword;
    bool ignoreCase;
    bool separateWord;
    // Positions count from 1, so 0 is free to mean that no occurrence counts.
    int expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FindCase. Without it a failing case would be shown as raw bytes instead of by its name.
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindKeywordTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindKeywordTest, ReportsThePositionThatCounts) {
    const FindCase& c = GetParam();
    EXPECT_EQ(FindKeyword(c.text, c.keyword, c.ignoreCase, c.separateWord), c.expected);
}

// With separateWord the first occurrence has rules of its own. At position 1 only the character
// after it is tested, and at the very end nothing is: "wholesale" gives 6. Glued at position 1 or
// 2 it ends the search with 0, while glued further on it lets later ones be tried: in "xx
// wholesale sale now" 9 fails and 14 counts. A later occurrence needs a separator on both sides,
// so the end of the text does not do for it. Positions refer to the original text: a sharp s
// folded to two letters would turn 8 into 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindKeywordTest,
    ::testing::Values(
        FindCase{"plain", "the price is low", "price", false, false, 5},
        FindCase{"absent", "the price is low", "cost", false, false, 0},
        FindCase{"blanks are part of the keyword", "a  b a b", "a b", false, false, 6},
        FindCase{"case differs", "PRICE and price", "Price", false, false, 0},
        FindCase{"exact later after other capitals", "PRICE and Price", "Price", false, false, 11},
        FindCase{"ignore case finds the first", "PRICE and Price", "price", true, false, 1},
        FindCase{"ignore case keeps positions past a sharp s", "Straße PREIS", "preis", true, false,
                 8},
        FindCase{"empty keyword is at the start", "anything", "", false, false, 1},
        FindCase{"word at position 1: only the character after counts", "sale now", "sale", false,
                 true, 1},
        FindCase{"word at position 1 glued", "salesman sale", "sale", false, true, 0},
        FindCase{"word after a line break and before a blank", "Title\r\nsale now", "sale", false,
                 true, 8},
        FindCase{"word after a line feed of the browser text", "Title\nsale now", "sale", false,
                 true, 7},
        FindCase{"word between tag marks", "<b>sale<", "sale", false, true, 4},
        FindCase{"word in quotes", "say \"sale\" now", "sale", false, true, 6},
        FindCase{"word at the very end: no test", "wholesale", "sale", false, true, 6},
        FindCase{"glued first, free later", "xx wholesale sale now", "sale", false, true, 14},
        FindCase{"glued first at position 2: no later try", "xsale and sale now", "sale", false,
                 true, 0},
        FindCase{"no occurrence between separators", "wholesale resales x", "sale", false, true, 0},
        FindCase{"later occurrence at the very end fails", "xx wholesale sale", "sale", false, true,
                 0},
        FindCase{"glued to the next word, free later", "ab salex sale z", "sale", false, true, 10},
        FindCase{"separator before is not one after", "a >sale> b", "sale", false, true, 0},
        FindCase{"tab is no separator", "a\tsale b", "sale", false, true, 0},
        FindCase{"case-sensitive separate word", "x Sale sale y", "sale", false, true, 8},
        FindCase{"ignore case separate word", "x Sales SALE y", "sale", true, true, 9}));

TEST(Snippet, TakesTheTextAroundThePosition) {
    QString t;
    // The letters change at each index, so a window shifted by one character compares unequal.
    for (int i = 0; i < 400; ++i)
        t += QChar(u'a' + i % 26);
    // Up to position 50 the snippet is the text up to and including that position. From 51 on it
    // is 100 characters starting 50 before the position: 200 is index 199, and 199 - 50 = 149.
    // Near the end it is cut short: 400 - 339 = 61.
    EXPECT_EQ(Snippet(t, 30), t.left(30));
    EXPECT_EQ(Snippet(t, 50), t.left(50));
    EXPECT_EQ(Snippet(t, 51), t.mid(0, 100));
    EXPECT_EQ(Snippet(t, 200), t.mid(149, 100));
    EXPECT_EQ(Snippet(t, 390), t.mid(339)); // fewer at the end
    EXPECT_EQ(Snippet(t, 390).size(), 61);
}

// The order is that of text, not of numbers: "99" sorts after "100" because 9 is greater than 1,
// and "12" sorts before "2". Equal positions count as not before.
TEST(PositionNotBefore, ComparesDecimalTexts) {
    EXPECT_TRUE(PositionNotBefore(99, 100));
    EXPECT_FALSE(PositionNotBefore(100, 99));
    EXPECT_TRUE(PositionNotBefore(5, 5));
    EXPECT_TRUE(PositionNotBefore(7, 0));
    EXPECT_FALSE(PositionNotBefore(12, 2));
}

// Outcomes: the steps a run takes for its parameters and page text.

struct Options {
    // unique set means that every instance is reported and none remembered; clearing it turns on
    // tracking through lastpos and lastline.
    bool mail = false, run = false, popup = false, unique = true, reverse = false;
    bool deactivate = false, del = false, whole = false, nocase = false;
    QVariant lastpos; // invalid: NULL
    QVariant lastline;
    QString runtext = "prog --flag";
    QString keyword = "sale";
};

// Some column names don't show which option they carry: VLchkunique is report-every-instance,
// VLfindtoggle the reverse search, VLDN the popup and VLwhitespace the separate word.
SearchParams Params(const Options& o) {
    SearchParams p;
    p.VLchkemail = Param::Of(o.mail ? 1 : 0);
    p.VLchkrun = Param::Of(o.run ? 1 : 0);
    p.VLdeactivate = Param::Of(o.deactivate ? 1 : 0);
    p.VLdelete = Param::Of(o.del ? 1 : 0);
    p.VLruntext = Param::Of(o.runtext);
    p.VLchkunique = Param::Of(o.unique ? 1 : 0);
    p.VLlastpos = Param::Of(o.lastpos);
    p.VLlastline = Param::Of(o.lastline);
    p.VLfindtoggle = Param::Of(o.reverse ? 1 : 0);
    p.VLDN = Param::Of(o.popup ? 1 : 0);
    p.VLwhitespace = Param::Of(o.whole ? 1 : 0);
    p.VLURL = Param::Of(QString("http://127.0.0.1/p"));
    p.VLfind = Param::Of(o.keyword);
    p.VLignorecase = Param::Of(o.nocase ? 1 : 0);
    // Has to follow the assignment of VLlastpos, which it works on. A NULL stays NULL here and
    // means that nothing is remembered yet.
    p.NormaliseLastPos();
    return p;
}

// The address given to PlanOutcome is the same as VLURL in Params, so these lists don't tell which
// of the two a step took.
QStringList Steps(const Options& o, const QString& text) {
    QStringList out;
    for (const Step& s : PlanOutcome(Params(o), text, "http://127.0.0.1/p").steps)
        out << Describe(s);
    return out;
}

// Tests that remember an instance repeat this position and snippet by hand, so a change to the
// text has to be carried over to them.
const QString kPage = "big sale today"; // "sale" at 5, snippet "big s"

TEST(PlanOutcome, ReportEveryInstance) {
    Options o;
    o.mail = o.run = o.popup = true;
    // The run option is on, yet no run step appears: with every instance reported, a found keyword
    // brings mail and popup only. The program is started under tracking, as the next test shows.
    EXPECT_EQ(Steps(o, kPage),
              QStringList({"log:Notify: sale found.", "mail found", "popup http://127.0.0.1/p",
                           "status F", "active 1", "refresh"}));
    EXPECT_EQ(Steps(o, "nothing here"),
              QStringList({"log: sale not found.", "status NF", "active 1", "refresh"}));
    // An empty text and the text "No Response" both count as an unreachable page. The plan then
    // ends after the log line, with no status, active or refresh step.
    EXPECT_EQ(Steps(o, ""), QStringList({"log: URL: http://127.0.0.1/p not reachable"}));
    EXPECT_EQ(Steps(o, "No Response"), QStringList({"log: URL: http://127.0.0.1/p not reachable"}));
}

TEST(PlanOutcome, TrackingWithNothingRemembered) {
    Options o;
    o.mail = o.run = o.popup = true;
    o.unique = false;
    // With a NULL position the instance is new, so each notice goes out, and the position is
    // remembered before the status is set.
    EXPECT_EQ(Steps(o, kPage), QStringList({"log:Notify: sale found.", "mail found",
                                            "run prog --flag", "popup http://127.0.0.1/p",
                                            "remember 5", "status F", "active 1", "refresh"}));
}

TEST(PlanOutcome, TrackingWithAnInstanceRemembered) {
    Options o;
    o.mail = o.run = o.popup = true;
    o.unique = false;
    // Position and snippet both have to match for an instance to count as already reported. The
    // second half keeps position 5 and changes the snippet alone, which is enough to make it new.
    o.lastpos = 5;
    o.lastline = "big s";
    EXPECT_EQ(Steps(o, kPage),
              QStringList({"log: Keyword 'sale' instance already reported at http://127.0.0.1/p",
                           "status Fi", "active 1", "refresh"}));
    // Another text around it: a new instance, without a second mail.
    o.lastline = "old s";
    EXPECT_EQ(Steps(o, kPage), QStringList({"run prog --flag", "popup http://127.0.0.1/p",
                                            "remember 5", "status F", "active 1", "refresh"}));
}

TEST(PlanOutcome, RememberedPositionsCompareAsText) {
    const QString pad(98, u'x');
    Options o;
    o.unique = false;
    o.popup = true;
    // One blank, 98 fillers and another blank take up positions 1 to 100.
    const QString page101 = " " + pad + " sale "; // "sale" at 101
    const QString snippet = Snippet(page101, 101);
    o.lastline = snippet;
    o.lastpos = 99; // " 101" sorts before " 99": reported again
    // Popup and remember come first, so the status is at index 2; for a reported instance only a
    // log line precedes it. value() gives an empty string past the end, so a shorter plan fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(Steps(o, page101).value(2), "status F");
    o.lastpos = 101;
    EXPECT_EQ(Steps(o, page101).value(1), "status Fi");
    o.lastpos = 1000; // " 101" sorts after " 1000": already reported
    EXPECT_EQ(Steps(o, page101).value(1), "status Fi");
}

TEST(PlanOutcome, SnippetWithApostropheIsRecognised) {
    Options o;
    o.unique = false;
    o.keyword = "sale";
    const QString page = "Bob's big sale";
    const Outcome first = PlanOutcome(Params(o), page, "u");
    ASSERT_EQ(first.kind, Outcome::Found);
    // Position and snippet go back in just as the first plan gave them, here 11 and "Bob's big s".
    // The snippet has to keep its apostrophe unchanged, or the same instance would be reported
    // again.
    o.lastpos = first.pos;
    o.lastline = first.snippet;
    EXPECT_EQ(PlanOutcome(Params(o), page, "u").kind, Outcome::AlreadyReported);
}

TEST(PlanOutcome, ReverseSearch) {
    Options o;
    o.mail = o.run = o.popup = true;
    o.reverse = true;
    // The notices swap sides: a found keyword is only recorded, a missing one sends mail and
    // popup. The program is not started in either case, even with tracking on.
    EXPECT_EQ(Steps(o, kPage), QStringList({"status F", "active 1", "refresh"}));
    EXPECT_EQ(Steps(o, "nothing here"),
              QStringList({"log: sale not found.", "log:Notify: sale not found.", "mail not found",
                           "popup empty", "status NF", "active 1", "refresh"}));
    // An unreachable page is notified like a missing keyword, but the plan still has no status,
    // active or refresh step.
    EXPECT_EQ(Steps(o, ""),
              QStringList({"log: URL: http://127.0.0.1/p not reachable",
                           "log: Reporting sale not found.", "mail not found", "popup empty"}));
    o.unique = false; // tracking still remembers
    EXPECT_EQ(Steps(o, kPage), QStringList({"remember 5", "status F", "active 1", "refresh"}));
}

TEST(PlanOutcome, StopAndDeleteAfterTheRun) {
    Options o;
    o.deactivate = o.del = true;
    // Active 2 has to come after active 1, or the search would be left active. Delete follows
    // both, and the refresh closes the plan.
    EXPECT_EQ(Steps(o, kPage),
              QStringList({"status F", "active 1", "active 2", "delete", "refresh"}));
    EXPECT_EQ(Steps(o, "x"), QStringList({"log: sale not found.", "status NF", "active 1",
                                          "active 2", "delete", "refresh"}));
}

TEST(PlanOutcome, SeparateWordNotFoundNotifiesAReverseSearch) {
    Options o;
    o.whole = true;
    o.reverse = true;
    o.popup = true;
    // The letters of the keyword are in the text twice, but glued both times, so the plan is that
    // of a missing keyword. Mail is off, and the Notify log line is absent with it.
    EXPECT_EQ(Steps(o, "wholesale resales x"), QStringList({"log: sale not found.", "popup empty",
                                                            "status NF", "active 1", "refresh"}));
}

TEST(PlanOutcome, MailMessagesAndArguments) {
    Options o;
    o.mail = true;
    const Outcome found = PlanOutcome(Params(o), kPage, "http://h/p");
    ASSERT_EQ(found.steps.at(1).kind, Step::MailFound);
    EXPECT_EQ(found.steps.at(1).text,
              "<body><BR><B>sale</B> found at pos: 5<BR><A href='http://h/p'>http://h/p</A>");
    EXPECT_EQ(found.steps.at(1).pos, 5);
    o.reverse = true;
    const Outcome absent = PlanOutcome(Params(o), "x", "http://h/p");
    // Two log lines come before the mail in a reverse search, against one for a found keyword,
    // hence index 2 here and 1 above.
    ASSERT_EQ(absent.steps.at(2).kind, Step::MailNotFound);
    EXPECT_EQ(absent.steps.at(2).text,
              "<body><BR><B>sale</B> not found <BR><A href='http://h/p'>http://h/p</A>");
}

TEST(PlanOutcome, ProgramNeedsItsLine) {
    Options o;
    o.run = true;
    o.unique = false;
    SearchParams p = Params(o);
    p.VLruntext = Param::Null();
    QStringList steps;
    for (const Step& s : PlanOutcome(p, kPage, "u").steps)
        steps << Describe(s);
    // Run and tracking are both on, which would otherwise give a run step, so the NULL line alone
    // prevents it. This is a substring check: a keyword or address containing "run" could make it
    // fail.
    EXPECT_FALSE(steps.join(',').contains("run"));
}

TEST(PlanOutcome, NullFlagsAreNeitherTrueNorFalse) {
    // A NULL reverse flag neither notifies a found keyword nor a missing one; a NULL
    // report-every-instance flag does not track.
    SearchParams p = Params(Options{});
    // Mail and popup are switched on so that their absence from the plan can only come from the
    // NULL flags.
    p.VLchkemail = Param::Of(1);
    p.VLDN = Param::Of(1);
    p.VLfindtoggle = Param::Null();
    p.VLchkunique = Param::Null();
    QStringList steps;
    for (const Step& s : PlanOutcome(p, kPage, "u").steps)
        steps << Describe(s);
    EXPECT_EQ(steps, QStringList({"status F", "active 1", "refresh"}));
}

TEST(SearchParamsTest, TimeoutAndRememberedPosition) {
    SearchParams p;
    EXPECT_EQ(p.TimeoutSeconds(), 30);
    p.VLsearchtimeout = Param::Null();
    EXPECT_EQ(p.TimeoutSeconds(), 30);
    p.VLsearchtimeout = Param::Of(QString(""));
    EXPECT_EQ(p.TimeoutSeconds(), 30);
    p.VLsearchtimeout = Param::Of(0);
    EXPECT_EQ(p.TimeoutSeconds(), 30);
    p.VLsearchtimeout = Param::Of(7);
    EXPECT_EQ(p.TimeoutSeconds(), 7);
    // Whatever a row holds, the time-out comes out in range: a year at most, and a negative one
    // (which times out at once) as -1, a decimal rounded. An older wizard stored decimals and
    // infinite values.
    const double infinity = std::numeric_limits<double>::infinity();
    // Values have to be limited before they become an int: 1 shifted by 40 cut to 32 bits would be
    // 0 and read as the default of 30. NaN has no place in the range and text may not be a number,
    // so both give the default too. A half rounds up: 2.5 gives 3.
    const std::pair<QVariant, int> stored[] = {
        {2.5, 3},
        {QString(" 2.4 "), 2},
        {QString("5000"), 5000},
        {1e300, kMaxTimeoutSeconds},
        {infinity, kMaxTimeoutSeconds},
        {QString("1e999"), kMaxTimeoutSeconds},
        {qint64(1) << 40, kMaxTimeoutSeconds},
        {-2, -1},
        {-infinity, -1},
        {std::numeric_limits<double>::quiet_NaN(), 30},
        {QString("abc"), 30},
    };
    for (const auto& [value, seconds] : stored) {
        p.VLsearchtimeout = Param::Of(value);
        EXPECT_EQ(p.TimeoutSeconds(), seconds) << value.toString().toStdString();
    }

    // Nothing above has touched VLlastpos, so it is still in the Empty state it was constructed
    // with.
    p.NormaliseLastPos(); // Empty (no row read) counts as 0
    EXPECT_EQ(p.VLlastpos.state(), Param::State::Value);
    EXPECT_EQ(p.VLlastpos.Number(), 0);
    p.VLlastpos = Param::Null();
    p.NormaliseLastPos();
    EXPECT_TRUE(p.VLlastpos.IsNull());
}

} // namespace
