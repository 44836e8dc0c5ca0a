#pragma once
#include <QString>

namespace about {

// The program's version information, as the About box shows it.
struct VersionInfo {
    QString CompanyName;
    QString Title;
    QString LegalCopyright;
    QString FileDescription;
    int Major = 0;
    int Minor = 0;
    int Revision = 0;
};

// This build's: the version is the project's, set in the build files.
VersionInfo ProgramVersionInfo();

} // namespace about
