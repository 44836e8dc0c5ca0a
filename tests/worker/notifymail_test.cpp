/*
 * Checks the text steps behind a notification mail: filling a template's placeholders, splitting a
 * recipients text, telling HTML templates from plain ones, and making root-relative links
 * absolute. The tests call these functions directly, with no worker, database or mail server.
 * Sample() supplies one complete set of values, and a test changes its own copy before handing it
 * to BodyPlaceholders or SubjectPlaceholders, whose result ExpandPlaceholders applies to a
 * template. Most cases stand in tables checked with EXPECT, so one failing row still lets the
 * later rows run.
 */
#include "worker/notifymail.h"

#include <gtest/gtest.h>
#include <functional>

using namespace worker;

namespace {

// found is true here, so "%found%" gives "True" and "%status%" gives "Found". Tests that need the
// other outcome change their copy.
MailValues Sample() {
    MailValues v;
    v.now = "5/4/2024 9:30:00 AM";
    v.email = "a@x.test, Ann";
    v.keyword = "sale";
    v.url = "http://shop.test/p";
    v.id = "12";
    v.pos = "32";
    v.targeturl = "http://shop.test/p";
    // A function, not a text, so that an expansion can leave the translation unmade when the
    // template does not ask for it.
    v.translatedText = [] { return QString("TRANSLATED"); };
    v.originalText = "ORIGINAL";
    v.computerName = "box";
    v.host = "mail.test:25";
    v.mailFrom = "me@test";
    v.mailFromName = "Me";
    v.found = true;
    return v;
}

} // namespace

TEST(NotifyMail, EveryPlaceholderOfTheBodyAndTheSubject) {
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"%now%", "5/4/2024 9:30:00 AM"},
        {"%email%", "a@x.test, Ann"},
        {"%keyword%", "sale"},
        {"%url%", "http://shop.test/p"},
        {"%id%", "12"},
        {"%pos%", "32"},
        {"%targeturl%", "http://shop.test/p"},
        {"%translatedurltext", "TRANSLATED"},
        {"%translatedurltext%", "TRANSLATED%"}, // with a closing "%" that one stays
        {"%originalurltext%", "ORIGINAL"},
        {"%computername%", "box"},
        {"%strhost%", "mail.test:25"},
        {"%mailfrom%", "me@test"},
        {"%mailfromname%", "Me"},
        {"%found%", "True"},
        {"%status%", "Found"},
        {"%KEYWORD%", "%KEYWORD%"}, // case-sensitive
        {"%keyword% and %keyword%", "sale and sale"},
    };
    const MailValues v = Sample();
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPlaceholders(c.text, BodyPlaceholders(v)), c.body) << c.text;

    // One flag feeds two placeholders, so clearing it must change both the "True" and the "Found".
    MailValues absent = v;
    absent.found = false;
    EXPECT_EQ(ExpandPlaceholders("%found% %status%", BodyPlaceholders(absent)), "False Not Found");
    // The subject knows four placeholders only.
    EXPECT_EQ(ExpandPlaceholders("%keyword% %url% %now% %status% %id% %pos%",
                                 SubjectPlaceholders(absent)),
              "sale http://shop.test/p 5/4/2024 9:30:00 AM Not Found %id% %pos%");
}

// A page, a keyword or a recipients text may hold placeholders of its own: what a placeholder
// inserted is never searched again, so it cannot pull in the sender, the mail server or the
// computer's name, nor multiply the page.
TEST(NotifyMail, TextThatAPlaceholderInsertedIsNeverExpandedAgain) {
    const struct {
        const char* name;
        std::function<void(MailValues&)> hostile;
        const char* text;
        const char* body;
    } cases[] = {
        {"page asking for the sender and server",
         [](MailValues& v) { v.originalText = "%mailfrom% %strhost% %computername%"; },
         "[%originalurltext%] %mailfrom%", "[%mailfrom% %strhost% %computername%] me@test"},
        {"page asking for itself",
         [](MailValues& v) { v.originalText = "%originalurltext%%originalurltext%"; },
         "%originalurltext%", "%originalurltext%%originalurltext%"},
        {"translated page asking for the original",
         [](MailValues& v) { v.translatedText = [] { return QString("%originalurltext%"); }; },
         "%translatedurltext", "%originalurltext%"},
        {"keyword asking for the status", [](MailValues& v) { v.keyword = "%status% %url%"; },
         "%keyword% %status%", "%status% %url% Found"},
        {"recipients asking for the keyword", [](MailValues& v) { v.email = "%keyword%"; },
         "%email%", "%keyword%"},
        {"address with half a placeholder", [](MailValues& v) { v.url = "http://x.test/%id"; },
         "%url%%", "http://x.test/%id%"},
        {"an empty value joins the template's own text",
         [](MailValues& v) { v.now = ""; }, "%ur%now%l%", "http://shop.test/p"},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because hostile changes the values in place and would
        // otherwise affect the next row.
        MailValues v = Sample();
        c.hostile(v);
        EXPECT_EQ(ExpandPlaceholders(c.text, BodyPlaceholders(v)), c.body) << c.name;
    }

    // The subject keeps the same rule: the "%status%" inside the keyword stays, while the
    // template's own becomes "Found".
    MailValues v = Sample();
    v.keyword = "%now% %status%";
    EXPECT_EQ(ExpandPlaceholders("%keyword%: %status%", SubjectPlaceholders(v)),
              "%now% %status%: Found");

    // 50 copies of the placeholder on a page of 1000 characters stay one page.
    v.originalText = QString("%originalurltext%").repeated(50) + QString(150, QChar('x'));
    // The placeholder has 17 characters, so the page has 50 * 17 + 150 = 1000. One more round of
    // expansion would make it 150 + 50 * 1000 = 50150.
    EXPECT_EQ(ExpandPlaceholders("%originalurltext%", BodyPlaceholders(v)).size(),
              v.originalText.size());
}

TEST(NotifyMail, ANullColumnLeavesItsPlaceholderAndIsReported) {
    MailValues v = Sample();
    // Null is not the same as empty: an empty value removes its placeholder, a null one leaves it
    // in the text and calls the callback.
    v.email.reset();
    int nulls = 0;
    EXPECT_EQ(
        ExpandPlaceholders("to %email% about %keyword%", BodyPlaceholders(v), [&] { ++nulls; }),
        "to %email% about sale");
    EXPECT_EQ(nulls, 1);
    // The translated text is made only when a template asks for it.
    bool made = false;
    v.translatedText = [&] {
        made = true;
        return QString();
    };
    // The result is dropped on purpose; what counts is whether translatedText was called.
    ExpandPlaceholders("%url%", BodyPlaceholders(v));
    EXPECT_FALSE(made);
}

TEST(NotifyMail, Recipients) {
    using R = RecipientEntry;
    const struct {
        const char* text;
        QList<R> entries;
    } cases[] = {
        {"", {}},
        {"a@x.test", {{"", "a@x.test"}}},
        // A name after the first comma; both trimmed. Without a comma the entry stays as is.
        {"a@x.test , Ann Example; b@y.test", {{"Ann Example", "a@x.test"}, {"", " b@y.test"}}},
        {"a@x.test,Smith, Ann", {{"Smith, Ann", "a@x.test"}}},
        {"a@x.test;", {{"", "a@x.test"}}}, // a trailing ";" adds no empty recipient
        {"a@x.test; ;b@y.test", {{"", "a@x.test"}, {"", "b@y.test"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRecipients(c.text), c.entries) << c.text;
}

TEST(NotifyMail, HtmlOrPlainTextByTheTemplateName) {
    // The end of the name decides, in lower case and without need of a dot: "xhtm" counts as HTML,
    // "Alert.HTM" and "Alert.htm.txt" do not.
    const struct {
        const char* name;
        bool html;
    } cases[] = {{"Default.htm", true}, {"report.html", true},   {"Plain.txt", false},
                 {"Alert.HTM", false},  {"Alert.Html", false},   {"notes", false},
                 {"xhtm", true},        {"Alert.htm.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsHtmlTemplate(c.name), c.html) << c.name;
}

TEST(NotifyMail, TranslateUrlsMakesRootRelativeLinksAbsolute) {
    const struct {
        const char* address;
        const char* text;
        const char* translated;
    } cases[] = {
        {"http://shop.test/a/b.html", "<a href=\"/x\">", "<a href=\"http://shop.test/x\">"},
        {"http://shop.test/a/b.html", "<a href='/x'>", "<a href='http://shop.test/x'>"},
        {"http://shop.test/a/b.html", "<a href=/x>", "<a href=http://shop.test/x>"},
        {"http://shop.test/a/b.html", "<A HREF=\"/x\">", "<A HREF=\"http://shop.test/x\">"},
        {"http://shop.test/", "<a Href=\"/x\">", "<a Href=\"/x\">"},   // mixed case stays
        {"http://shop.test/", "<a href=\"x/y\">", "<a href=\"x/y\">"}, // relative stays
        {"shop.test/p", "href=\"/x\"", "href=\"http://shop.test/x\""}, // scheme added
        // A secure address gets "http://" in front too, so its root is not usable.
        {"https://shop.test/p", "href=\"/x\"", "href=\"http://https:/x\""},
        {"http://shop.test", "href=\"/x\"", "href=\"x\""}, // no root: the "/" goes
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateUrls(c.text, c.address), c.translated) << c.address << " " << c.text;
}
