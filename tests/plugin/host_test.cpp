/*
 * Runs the built host as a separate process, feeds it length-prefixed JSON on standard input and
 * checks the answers on standard output, the exit code and the files left in its folder. Each test
 * gets a fresh program folder, so a database or a start record found there comes from that test's
 * own runs. Run carries the exchanges: it writes the whole input, closes it, waits for the host to
 * end and cuts the output back into frames.
 */
#include "plugin/nativehost.h"

#include "platform/db.h"
#include "store/searchtable.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The four bytes stand in the machine's own order, as native messaging defines the prefix; on a
// little-endian machine 5 becomes 05 00 00 00.
QByteArray Length(quint32 n) {
    return QByteArray(reinterpret_cast<const char*>(&n), sizeof n);
}
QByteArray Frame(const QByteArray& json) {
    return Length(quint32(json.size())) + json;
}
// This message is 28 bytes long and has no usable address, so the host answers it with "nourl".
// Sent after a bad frame, it shows that the host found the start of the next one.
const QByteArray kBlankProbe = Frame(R"({"id":9,"url":"about:blank"})");

// The host as the browser starts it, from a program folder of its own with a stand-in main
// program that writes down its arguments. The tests' build of the host, where a scripted user
// presses Add, lies beside it.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        host = folder.file("TLBHO");
        scriptedHost = folder.file("TLBHO_scripted");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TLBHO_PATH), host));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TLBHO_SCRIPTED_PATH), scriptedHost));
        QFile program(folder.file("vantorel"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script appends, so a second start would show as a second line, and it finds its
        // folder from its own path, whatever the working directory is.
        program.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/started.txt\"\n");
        program.close();
        program.setPermissions(program.permissions() | QFile::ExeOwner);
    }

    struct Session {
        QList<QJsonObject> answers;
        QByteArray rest; // bytes of standard output that are not a whole frame
        // Stays -1 when the host crashed, so a crash can't be mistaken for either exit code the
        // tests expect.
        int exitCode = -1;
    };

    Session Run(const QByteArray& input, bool userPressesAdd = false) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(userPressesAdd ? scriptedHost : host, {"chrome-extension://mcbahollkppemmhdcbkdchanaignnfae/"});
        EXPECT_TRUE(p.waitForStarted(10000));
        p.write(input);
        // The end of input tells the host that no further message comes.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        Session s;
        s.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        QByteArray out = p.readAllStandardOutput();
        // Takes one frame per pass: the length, then that many bytes. An unfinished frame stops
        // the loop and lands in rest, where a test can notice it.
        while (out.size() >= 4) {
            quint32 n = 0;
            memcpy(&n, out.constData(), 4);
            if (out.size() < qsizetype(4 + n))
                break;
            s.answers << QJsonDocument::fromJson(out.mid(4, n)).object();
            out = out.mid(4 + n);
        }
        s.rest = out;
        return s;
    }

    testing_support::TempFolder folder;
    QString host;
    QString scriptedHost;
};

// Nothing in the shipped host adds a search without the user: no switch of the tests' is in it.
TEST_F(Host, TheShippedHostHoldsNoTestSwitch) {
    QFile shipped(host);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_FALSE(shipped.readAll().contains("TLBHO_ACCEPT_AT_ONCE"));
}

TEST_F(Host, BadFramesGetAClearErrorAndChangeNothing) {
    // One byte over the limit, with the whole body really sent: the host has to pass over 4194305
    // bytes before it can read the probe behind them.
    const QByteArray oversized =
        Length(plugin::kMaxMessageBytes + 1) + QByteArray(plugin::kMaxMessageBytes + 1, '{');
    const struct {
        const char* name;
        QByteArray input;
        QString error; // the first answer's error starts so
        bool goesOn;   // the probe after it is answered
        int exitCode;
    } cases[] = {
        {"invalid JSON", Frame("{\"url\":") + kBlankProbe, "The message is not valid JSON", true,
         0},
        {"not an object", Frame("[\"http://127.0.0.1/\"]") + kBlankProbe,
         "The message is not a JSON object.", true, 0},
        {"no address", Frame(R"({"id":7,"selection":"x"})") + kBlankProbe,
         "The message has no address.", true, 0},
        {"empty message", Length(0) + kBlankProbe, "The message is not valid JSON", true, 0},
        {"oversized", oversized + kBlankProbe, "A message of 4194305 bytes is longer", true, 0},
        {"length cut short", QByteArray("\x05\x00", 2),
         "The connection ended inside a message's length.", false, 1},
        {"message cut short", Length(100) + "{\"url\"",
         "The connection ended inside a message of 100 bytes.", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Session s = Run(c.input);
        ASSERT_EQ(s.answers.size(), c.goesOn ? 2 : 1);
        EXPECT_TRUE(s.answers[0].value("error").toString().startsWith(c.error))
            << s.answers[0].value("error").toString().toStdString();
        if (c.goesOn) {
            EXPECT_EQ(s.answers[1], (QJsonObject{{"id", 9}, {"result", "nourl"}}));
        }
        EXPECT_TRUE(s.rest.isEmpty());
        EXPECT_EQ(s.exitCode, c.exitCode);
    }
    // An error answer still carries the id of the message it belongs to. With no answer at all,
    // value(0) gives an empty object and the id reads 0.
    EXPECT_EQ(Run(Frame(R"({"id":7})")).answers.value(0).value("id").toInt(), 7);
    // The runs above shared this folder, so these two checks cover all the bad messages at once.
    EXPECT_FALSE(QFile::exists(folder.file("db.mdb")));
    EXPECT_FALSE(QFile::exists(folder.file("started.txt")));
}

TEST_F(Host, AMessageAddsTheSearchAndStartsTheProgramInTheBackground) {
    // Both quote characters would break a statement put together from raw text, and the markup
    // shows whether the selection is stored unchanged.
    const QByteArray message = QJsonDocument(QJsonObject{{"id", 1},
                                                         {"url", "http://127.0.0.1:9/a'b\"c"},
                                                         {"selection", "<i>word</i>"}})
                                   .toJson(QJsonDocument::Compact);
    const Session s = Run(Frame(message), true);
    ASSERT_EQ(s.answers.size(), 1);
    EXPECT_EQ(s.answers[0], (QJsonObject{{"id", 1}, {"result", "added"}}));
    EXPECT_EQ(s.exitCode, 0);

    auto rs = store::Connect("Data Source=" + folder.file("db.mdb"))
                  ->Query("SELECT VLURL, VLfind FROM search");
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Field(0).toString(), "http://127.0.0.1:9/a'b\"c");
    EXPECT_EQ(rs.Field(1).toString(), "<i>word</i>");
    // The stand-in program writes its line a moment after the host started it.
    EXPECT_TRUE(testing_support::WaitFor(
        [&] { return QFileInfo(folder.file("started.txt")).size() > 0; }, 10000));
    QFile started(folder.file("started.txt"));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), "/background\n");
}

} // namespace
