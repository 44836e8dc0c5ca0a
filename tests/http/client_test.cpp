// DataConnection as its users see it without a network: defaults, write rules, helpers.
#include "http/dataconnection.h"
#include "http/mdldataconnection.h"

#include <gtest/gtest.h>

// Callers that set nothing depend on these values, so a changed default shows up here first.
TEST(DataConnectionProperties, NewInstanceHasTheDefaults) {
    DataConnection c;
    EXPECT_EQ(c.DownloadType(), 0);
    EXPECT_TRUE(c.Filename().isEmpty());
    EXPECT_TRUE(c.UseTempFile());
    EXPECT_EQ(c.ProxyType(), 0);
    EXPECT_EQ(c.ProxyHostname(), QStringLiteral("localhost"));
    EXPECT_EQ(c.ProxyPort(), 80);
    EXPECT_TRUE(c.hostname().isEmpty());
    EXPECT_EQ(c.Port(), 80);
    EXPECT_TRUE(c.URL().isEmpty());
    EXPECT_FALSE(c.UseHttpAuthorization());
    EXPECT_EQ(c.PacketSize(), 1024);
    EXPECT_EQ(c.ConnectionType(), 0);
    EXPECT_EQ(c.ID(), 0);
    EXPECT_FALSE(c.AllowCache());
    EXPECT_FALSE(c.ProxyUseRemoteDNS());
    EXPECT_EQ(c.ProxyAuthentication(), 0);
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(c.ReceivedBytes(), 0);
    EXPECT_EQ(c.RealReceivedBytes(), 0);
    EXPECT_EQ(c.MaxDownload(), -1);
    EXPECT_EQ(c.DownloadLength(), -1);
    EXPECT_EQ(c.HTTPReply(), 0);
    EXPECT_FALSE(c.UseResume());
    EXPECT_EQ(c.ResumeFrom(), 0);
    EXPECT_TRUE(c.AutoRedirect());
    // Either zero or a negative handle counts as having no socket.
    EXPECT_LE(c.SocketHandle(), 0);
    EXPECT_EQ(c.GetBufferSize(), 0);
    // The capacity of a new instance is 1 although its size is 0, so capacity does not tell
    // whether data has arrived.
    EXPECT_EQ(c.BufferCapacity(), 1);
}

TEST(DataConnectionProperties, WriteRules) {
    DataConnection c;
    // Sizes of 0 and -5 leave 1024 in place, while 1, the smallest positive size, is taken as
    // given.
    c.setPacketSize(0);
    EXPECT_EQ(c.PacketSize(), 1024);
    c.setPacketSize(-5);
    EXPECT_EQ(c.PacketSize(), 1024);
    c.setPacketSize(1);
    EXPECT_EQ(c.PacketSize(), 1);
    // The two setters treat negative numbers differently: a resume position of -5 reads back as 0,
    // while a download limit of -3 is kept unchanged.
    c.setResumeFrom(-5);
    EXPECT_EQ(c.ResumeFrom(), 0);
    c.setResumeFrom(7);
    EXPECT_EQ(c.ResumeFrom(), 7);
    c.setMaxDownload(-3);
    EXPECT_EQ(c.MaxDownload(), -3);
}

// With nothing received the call returns 0 and does not clear the array, so a caller has to go by
// the returned count and not by what the array holds.
TEST(DataConnectionProperties, EmptyBufferLeavesTheCallersArray) {
    DataConnection c;
    QByteArray mine("keep");
    EXPECT_EQ(c.GetBuffer(mine), 0);
    EXPECT_EQ(mine, QByteArray("keep"));
    EXPECT_TRUE(c.GetBufferAsString().isEmpty());
}

TEST(DataConnectionHelpers, FailureTexts) {
    // Codes 0 to 10 have texts of their own; 11 and the values tried outside the range, 12 and -1,
    // share one. The comparison is exact, down to the full stop that code 3 lacks.
    const std::pair<int, const char*> cases[] = {
        {0, "The connection with the proxy or host has been closed, before downloading the "
            "entire file."},
        {1, "The download has been aborted by the user."},
        {2, "Unable to create a necessary window."},
        {3, "Unable to send data to the host or proxy"},
        {4, "The server didn't reply with a 200 or 206 reply code."},
        {5, "Unable to connect to the host."},
        {6, "Unable to create the file, specified in the Filename property."},
        {7, "Unable to connect to the proxy or unable to send data to it."},
        {8, "The connection request has failed or the proxy server has rejected it."},
        {9, "The selected authentication method was not accepted by the proxy."},
        {10, "The user/password combination was not accepted by the proxy."},
        {11, "Unknown Error!"},
        {12, "Unknown Error!"},
        {-1, "Unknown Error!"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(DataConnection::FailureToString(code), QString::fromLatin1(text)) << code;
}

// Results stay within one byte: 200 shifted left by 1 is 400, and 400 - 256 leaves 144. Likewise 1
// shifted left by 8 is 256, which leaves 0. A negative count gives 0, where the plain C++ operator
// would be undefined.
TEST(DataConnectionHelpers, Shifts) {
    EXPECT_EQ(DataConnection::ShiftLeft(200, 1), 144);
    EXPECT_EQ(DataConnection::ShiftRight(200, 2), 50);
    EXPECT_EQ(DataConnection::ShiftLeft(200, -1), 0);
    EXPECT_EQ(DataConnection::ShiftRight(200, -1), 0);
    EXPECT_EQ(DataConnection::ShiftLeft(1, 7), 128);
    EXPECT_EQ(DataConnection::ShiftLeft(1, 8), 0);
    EXPECT_EQ(DataConnection::ShiftRight(255, 0), 255);
    EXPECT_EQ(DataConnection::ShiftRight(255, 9), 0);
}

// The inputs cover each padding case: one byte over a multiple of three gives two equals signs,
// two bytes over give one, and none over gives none.
TEST(DataConnectionHelpers, Base64AsRfc4648) {
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"user:", "dXNlcjo="},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(DataConnection::ToBase64(text), encoded) << text.toStdString();
    // The length is passed because the data contains a zero byte, at which the array would
    // otherwise end.
    const QByteArray bytes("\xff\xfe\x00xyz", 6);
    // The bytes FF FE 00 split into the six-bit values 63, 63, 56 and 0, which are "/", "/", "4"
    // and "A".
    EXPECT_EQ(DataConnection::TripletToQuartet(bytes, 0), QStringLiteral("//4A"));
    // The second argument counts bytes, not triplets, so 3 starts at "xyz".
    EXPECT_EQ(DataConnection::TripletToQuartet(bytes, 3), QStringLiteral("eHl6"));
}
