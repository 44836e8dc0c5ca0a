/*
 * Prints lines through a painter that is opened at the first line, so a document without lines
 * never asks for a printer. Print calls Begin each time, which sets up once per document; EndDoc
 * closes the painter, and a later Print starts a new document.
 */
#include "printer.h"

#include "platform/injectable.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform {

namespace {
Injectable<PrinterFactory> g_factory;

std::unique_ptr<QPrinter> MakePrinter() {
    if (PrinterFactory factory = g_factory.Get())
        return factory();
    if (QPrinterInfo::availablePrinters().isEmpty())
        return nullptr;
    // A QPrinter starts on the desktop's default printer.
    return std::make_unique<QPrinter>(QPrinter::HighResolution);
}
} // namespace

struct LinePrinter::Impl {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    bool failed = false;
    int y = 0;
    int lineHeight = 0;
    int ascent = 0;

    bool Begin() {
        // A failure is final for this object: later lines are dropped without another attempt.
        if (painter || failed)
            return !failed;
        printer = MakePrinter();
        painter = std::make_unique<QPainter>();
        if (!printer || !painter->begin(printer.get())) {
            failed = true;
            painter.reset();
            return false;
        }
        // A fixed-pitch font, as a text printer has.
        painter->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const QFontMetrics metrics = painter->fontMetrics();
        lineHeight = metrics.lineSpacing();
        ascent = metrics.ascent();
        return true;
    }
};

LinePrinter::LinePrinter() : impl_(std::make_unique<Impl>()) {}

LinePrinter::~LinePrinter() {
    EndDoc();
}

void LinePrinter::Print(const QString& line) {
    if (!impl_->Begin())
        return;
    const QRect page = impl_->painter->viewport();
    // On a page 100 high with lines of 30, the fourth line (90 + 30) opens a new page. The test
    // for y > 0 keeps a line taller than the page from leaving a blank one first.
    if (impl_->y > 0 && impl_->y + impl_->lineHeight > page.height()) {
        impl_->printer->newPage();
        impl_->y = 0;
    }
    // drawText places the baseline, so the ascent is added to the line's top.
    impl_->painter->drawText(0, impl_->y + impl_->ascent, line);
    impl_->y += impl_->lineHeight;
}

bool LinePrinter::EndDoc() {
    if (impl_->painter) {
        // The painter must end before the printer it draws on is destroyed.
        impl_->painter->end();
        impl_->painter.reset();
        impl_->printer.reset();
        impl_->y = 0;
        return true;
    }
    return !impl_->failed;
}

void SetPrinterFactory(PrinterFactory factory) {
    g_factory.Set(std::move(factory));
}

} // namespace platform
