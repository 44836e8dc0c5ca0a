#pragma once
#include <QString>
#include <array>

namespace worker {

// The charset table of a window that sends mail: display names and the charset codes that a
// mail carries. Each such window (the main window, every worker) owns one and fills it when it
// starts; tables are never shared between threads.
class CharsetTable {
public:
    static constexpr int kRows = 28;
    // The row every mail of the program takes its charset from: "iso-8859-1".
    static constexpr int kMailRow = 26;

    // Writes all rows, overwriting whatever was there.
    void InitCharset();

    // Empty text for a row that is outside the table or not filled yet.
    QString Name(int row) const;
    QString Code(int row) const;
    // The code of the mail row.
    QString MailCharset() const { return Code(kMailRow); }

private:
    struct Row {
        QString name;
        QString code;
    };
    std::array<Row, kRows> rows_;
};

} // namespace worker
