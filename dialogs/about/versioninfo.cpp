/*
 * Fills the program's version record from texts fixed here, the platform's application title and
 * three version macros, so its values are settled when the program is built.
 */
#include "versioninfo.h"

#include "platform/programfolder.h"

namespace about {

VersionInfo ProgramVersionInfo() {
    VersionInfo info;
    info.CompanyName = QStringLiteral("Tolvenar");
    info.Title = QString::fromLatin1(platform::kApplicationTitle);
    info.LegalCopyright = QStringLiteral("Copyright \u00a9 2026 Tolvenar");
    info.FileDescription = QStringLiteral(
        "watches web pages for the words you name and tells you when they appear or go away.");
    info.Major = VANTOREL_VERSION_MAJOR;
    info.Minor = VANTOREL_VERSION_MINOR;
    info.Revision = VANTOREL_VERSION_PATCH;
    return info;
}

} // namespace about
