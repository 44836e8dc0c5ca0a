#pragma once
#include "worker/searchparams.h"

#include <QString>
#include <vector>

namespace worker {

// The keyword test of one run, free of windows, database and clock, so every case can be
// stated as inputs and the steps they lead to.

// 1-based position in text of the occurrence of keyword that counts, 0 when none does.
// ignoreCase compares letters without regard to case (character for character, so positions
// stay those of text); separateWord accepts only an occurrence between separators.
int FindKeyword(const QString& text, const QString& keyword, bool ignoreCase, bool separateWord);

// The text that identifies an instance: up to 100 characters around position pos, as it
// reads back from the database (half of a split character does not survive there).
QString Snippet(const QString& text, int pos);

// Positions compare as their decimal texts with a leading blank, character by character: true
// when pos sorts at or after lastPos (so 99 sorts after 100).
bool PositionNotBefore(qint64 pos, qint64 lastPos);

// A page text that stands for a page that could not be fetched.
bool IsUnreachableText(const QString& text);

// The steps of a run's outcome, in the order they are carried out.
struct Step {
    enum Kind {
        Log,          // text: the log line
        MailFound,    // text: the mail's message; pos: position
        MailNotFound, // text: the mail's message
        RunProgram,   // text: the program line
        Popup,        // text: the target address; found: the flag handed over
        Remember,     // pos, text: remembered position and snippet
        Status,       // text: "F", "Fi" or "NF"
        SetActive,    // pos: the state written to VLactive
        DeleteRow,
        RefreshMain, // the main window refreshes its grid
    };
    Kind kind;
    QString text;
    int pos = 0;
    bool found = false;
};

struct Outcome {
    enum Kind { Unreachable, Found, AlreadyReported, NotFound };
    Kind kind = Unreachable;
    int pos = 0;
    QString snippet;
    std::vector<Step> steps;
};

// Decides the outcome of a run from its parameters, its page text and the address it fetched.
// A page that has no text is logged as not reachable, or with lostLine when the run knows that
// the page was lost rather than not reached.
Outcome PlanOutcome(const SearchParams& p, const QString& text, const QString& pageAddress,
                    const QString& lostLine = QString());

// A step in words, for logs of tests: "status F", "mail found", ...
QString Describe(const Step& step);

} // namespace worker
