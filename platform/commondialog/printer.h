#pragma once
#include <QString>
#include <functional>
#include <memory>

class QPrinter;

namespace platform {

// The default printer of the desktop (CUPS through Qt Print Support), printed to line by line
// as a text printer is: each Print puts one line under the last, a full page goes on to the
// next, EndDoc sends the document. Nothing is sent when nothing was printed.
class LinePrinter {
public:
    LinePrinter();
    ~LinePrinter();
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    void Print(const QString& line);
    // Ends the document; returns false when there is no printer or it could not be used.
    bool EndDoc();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Tests print into a PDF file: the factory makes the printer each document goes to (none: no
// printer is available). An empty factory brings the default printer back.
using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
void SetPrinterFactory(PrinterFactory factory);

} // namespace platform
