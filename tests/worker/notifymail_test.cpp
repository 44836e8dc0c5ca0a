#include "qstringprint.h"
#include "worker/notifymail.h"

#include <gtest/gtest.h>

using namespace worker;

namespace {

MailValues Sample() {
    MailValues v;
    v.now = "5/4/2024 9:30:00 AM";
    v.email = "a@x.test, Ann";
    v.keyword = "sale";
    v.url = "http://shop.test/p";
    v.id = "12";
    v.pos = "32";
    v.targeturl = "http://shop.test/p";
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

    MailValues absent = v;
    absent.found = false;
    EXPECT_EQ(ExpandPlaceholders("%found% %status%", BodyPlaceholders(absent)), "False Not Found");
    // The subject knows four placeholders only.
    EXPECT_EQ(ExpandPlaceholders("%keyword% %url% %now% %status% %id% %pos%",
                                 SubjectPlaceholders(absent)),
              "sale http://shop.test/p 5/4/2024 9:30:00 AM Not Found %id% %pos%");
}

TEST(NotifyMail, APlaceholderInsideAnInsertedValueIsReplacedByALaterStepOnly) {
    MailValues v = Sample();
    v.originalText = "page says %status% and %keyword%";
    // %originalurltext% comes after %keyword% and before %status%.
    EXPECT_EQ(ExpandPlaceholders("%originalurltext%", BodyPlaceholders(v)),
              "page says Found and %keyword%");
}

TEST(NotifyMail, ANullColumnLeavesItsPlaceholderAndIsReported) {
    MailValues v = Sample();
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
