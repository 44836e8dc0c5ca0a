/*
 * Decides what a search run leads to, without carrying any of it out. PlanOutcome first sorts out
 * a page without usable text, then asks FindKeyword for a position, takes a Snippet around it and
 * compares both with what the last run remembered. From that it fills an ordered list of steps,
 * which the caller has to carry out in that order. Positions are 1-based throughout, with 0 for no
 * match, while QString indexes are 0-based, hence the small offsets. Nothing is kept between
 * calls: the memory of earlier runs comes in through the parameters.
 */
#include "keywordtest.h"

namespace worker {
namespace {

// The two sets differ in the angle brackets: '>' counts only before a word and '<' only after it,
// so ">sale<" passes as tag content. Tabs and punctuation are in neither set, so "sale," does not
// pass.
bool SeparatorBefore(QChar c) {
    return c == u' ' || c == u'>' || c == u'"' || c == u'\r' || c == u'\n';
}

bool SeparatorAfter(QChar c) {
    return c == u' ' || c == u'"' || c == u'\r' || c == u'\n' || c == u'<';
}

// 1-based position of keyword in text from 1-based position start, 0 when none.
int InStr(int start, const QString& text, const QString& keyword, Qt::CaseSensitivity cs) {
    if (start > text.size() + 1)
        return 0;
    const qsizetype i = text.indexOf(keyword, start - 1, cs);
    return i < 0 ? 0 : static_cast<int>(i) + 1;
}

QString MailMessage(const QString& keyword, const QString& tail, const QString& address) {
    return "<body><BR><B>" + keyword + "</B>" + tail + "<BR><A href='" + address + "'>" + address +
           "</A>";
}

} // namespace

int FindKeyword(const QString& text, const QString& keyword, bool ignoreCase, bool separateWord) {
    // Case folding compares character for character (no letter turns into two), so the
    // positions found are those of the page text.
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int first = InStr(1, text, keyword, cs);
    if (first == 0 || !separateWord)
        return first;

    const int len = static_cast<int>(text.size());
    const int klen = static_cast<int>(keyword.size());
    // Form A has a character on both sides of the first hit. It starts at 2 or later, which keeps
    // the index cur - 2 from going below 0.
    const bool formA = first >= 2 && first + klen <= len;
    const bool formB = first == 1 && klen < len;
    if (!formA && !formB)
        return first; // ends with the last character of the text: no test

    // Example: "sale" in "resale sale now". The hit at 3 has a blank behind it but an 'e' before
    // it, so it fails; the search goes on from 4 and finds 8, which has blanks on both sides and
    // is returned.
    int cur = first;
    for (;;) {
        const int after = cur + klen; // 1-based position of the character behind it
        bool passes = after <= len && SeparatorAfter(text[after - 1]);
        if (formA)
            passes = passes && SeparatorBefore(text[cur - 2]);
        if (passes)
            return cur;
        const bool bounds = (formA ? cur > 2 : cur >= 1) && cur + klen + 1 < len;
        if (!bounds)
            return 0;
        // Starting one past the last hit also finds overlapping occurrences, and since cur grows
        // each time the loop must end.
        cur = InStr(cur + 1, text, keyword, cs);
        if (cur == 0)
            return 0;
    }
}

QString Snippet(const QString& text, int pos) {
    // For pos 120 the cut covers positions 70 to 169: 50 characters before the keyword and 50 from
    // its start. For pos 30 it is the first 30 characters, ending with the keyword's first one.
    const QString cut = pos > 50 ? text.mid(pos - 51, 100) : text.left(pos);
    // The cut counts UTF-16 units and may split a character in two; the row keeps its text as
    // UTF-8, where a lone half does not survive. The snippet is taken in the form the row
    // gives back, so the next run's snippet equals the one remembered.
    return QString::fromUtf8(cut.toUtf8());
}

bool PositionNotBefore(qint64 pos, qint64 lastPos) {
    const QString a = " " + QString::number(pos);
    const QString b = " " + QString::number(lastPos);
    return QString::compare(a, b, Qt::CaseSensitive) >= 0;
}

bool IsUnreachableText(const QString& text) {
    return text.isEmpty() || text == QLatin1String("No Response");
}

Outcome PlanOutcome(const SearchParams& p, const QString& text, const QString& pageAddress,
                    const QString& lostLine) {
    Outcome out;
    auto& steps = out.steps;
    const QString K = p.VLfind.Text();
    const bool reverse = p.VLfindtoggle.IsTrue();
    auto log = [&](const QString& line) { steps.push_back({Step::Log, line}); };
    auto notFoundNotices = [&] {
        if (p.VLchkemail.IsTrue())
            steps.push_back({Step::MailNotFound, MailMessage(K, " not found ", pageAddress)});
        if (p.VLDN.IsTrue())
            steps.push_back({Step::Popup, QString(), 0, false});
    };
    // The closing steps shared by every outcome except Unreachable. State 1 is written first and 2
    // after it when VLdeactivate is set, so the later one stands. The refresh comes last, after
    // the row has been changed or deleted.
    auto end = [&](const QString& status) {
        steps.push_back({Step::Status, status});
        steps.push_back({Step::SetActive, QString(), 1});
        if (p.VLdeactivate.IsTrue())
            steps.push_back({Step::SetActive, QString(), 2});
        if (p.VLdelete.IsTrue())
            steps.push_back({Step::DeleteRow, QString()});
        steps.push_back({Step::RefreshMain, QString()});
    };

    // This outcome returns without end(): it plans no status, active state, deletion or refresh.
    if (IsUnreachableText(text)) {
        out.kind = Outcome::Unreachable;
        log(lostLine.isEmpty() ? " URL: " + pageAddress + " not reachable" : lostLine);
        if (reverse) {
            log(" Reporting " + K + " not found.");
            notFoundNotices();
        }
        return out;
    }

    const int pos = FindKeyword(text, K, p.VLignorecase.IsTrue(), p.VLwhitespace.IsTrue());
    if (pos == 0) {
        out.kind = Outcome::NotFound;
        log(" " + K + " not found.");
        if (reverse) {
            if (p.VLchkemail.IsTrue())
                log("Notify: " + K + " not found.");
            notFoundNotices();
        }
        end("NF");
        return out;
    }

    out.pos = pos;
    out.snippet = Snippet(text, pos);
    const bool tracking = p.VLchkunique.IsFalse();
    // The Null and state tests come first, so the remembered values are read only when present.
    // The same snippet at a position that sorts earlier is a new find: 1000 sorts before 99.
    if (tracking && !p.VLlastpos.IsNull() && p.VLlastline.state() == Param::State::Value &&
        out.snippet == p.VLlastline.Text() && PositionNotBefore(pos, p.VLlastpos.Number())) {
        out.kind = Outcome::AlreadyReported;
        log(" Keyword '" + K + "' instance already reported at " + pageAddress);
        end("Fi");
        return out;
    }

    out.kind = Outcome::Found;
    const bool normal = p.VLfindtoggle.IsFalse();
    // With tracking on, the mail is planned only while no position is remembered; with VLchkunique
    // true it is planned at each find.
    if (p.VLchkemail.IsTrue() && normal && (p.VLchkunique.IsTrue() || p.VLlastpos.IsNull())) {
        log("Notify: " + K + " found.");
        Step mail{Step::MailFound,
                  MailMessage(K, " found at pos: " + QString::number(pos), pageAddress), pos, true};
        steps.push_back(mail);
    }
    if (p.VLchkrun.IsTrue() && normal && tracking && !p.VLruntext.IsNull())
        steps.push_back({Step::RunProgram, p.VLruntext.Text()});
    if (p.VLDN.IsTrue() && normal)
        steps.push_back({Step::Popup, pageAddress, pos, true});
    // Only a new find is remembered, which is what lets the next run recognise it as already
    // reported.
    if (tracking)
        steps.push_back({Step::Remember, out.snippet, pos});
    // A reversed search that finds its keyword also ends with "F", but without mail, program or
    // popup.
    end("F");
    return out;
}

QString Describe(const Step& s) {
    switch (s.kind) {
    case Step::Log:
        return "log:" + s.text;
    case Step::MailFound:
        return "mail found";
    case Step::MailNotFound:
        return "mail not found";
    case Step::RunProgram:
        return "run " + s.text;
    case Step::Popup:
        return s.found ? "popup " + s.text : QString("popup empty");
    case Step::Remember:
        return "remember " + QString::number(s.pos);
    case Step::Status:
        return "status " + s.text;
    case Step::SetActive:
        return "active " + QString::number(s.pos);
    case Step::DeleteRow:
        return "delete";
    case Step::RefreshMain:
        return "refresh";
    }
    return {};
}

} // namespace worker
