// The connection string of the settings: parsed for its Data Source, or refused with an error.
#include "fuzzsupport.h"

#include "platform/db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)platform::db::DataSourceOf(text);
    } catch (const platform::db::Error&) {
        // A string that cannot be parsed is refused; that is the expected outcome.
    }
    return 0;
}
