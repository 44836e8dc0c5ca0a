/*
 * Turns the files of the templates folder into the display names a window lists, and writes each
 * entry's file name into a parallel array at the same position. ListTemplates walks the folder and
 * calls ReadTitle for .htm files; the Load functions wrap that walk in hooks that decide what is
 * logged and how a failure is worded. The functions after them translate between list positions
 * and file names, so they need the array that was filled together with the list in use.
 */
#include "store/templatelist.h"

#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>

namespace dialogs {
namespace {

// The error numbers and texts the program has always shown for these failures.
const TemplateError kPathNotFound{76, QStringLiteral("Path not found")};
const TemplateError kFileNotFound{53, QStringLiteral("File not found")};
const TemplateError kFileAccess{75, QStringLiteral("Path/File access error")};
const TemplateError kInvalidCall{5, QStringLiteral("Invalid procedure call or argument")};

// The title of an .htm template: nothing for no title line (or an empty title), an error for
// a file that cannot be read or whose title line does not close.
std::optional<QString> ReadTitle(const QString& path, const TemplateListingHooks& hooks,
                                 std::optional<TemplateError>& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.exists() ? kFileAccess : kFileNotFound;
        return std::nullopt;
    }
    // Reads only as far as the first line that starts with the title tag; whatever follows it is
    // not looked at.
    while (!file.atEnd()) {
        QByteArray chunk = file.readLine();
        if (file.error() != QFileDevice::NoError) {
            error = kFileAccess;
            return std::nullopt;
        }
        // readLine keeps the line feed, so it goes before the split. A line ending in CR LF then
        // yields its text and one empty piece, which fails the tag test below but still calls
        // beforeTitleLine.
        if (chunk.endsWith('\n'))
            chunk.chop(1);
        // CR LF and lone CR line ends too.
        for (const QByteArray& bytes : chunk.split('\r')) {
            if (hooks.beforeTitleLine)
                hooks.beforeTitleLine();
            const QString line = platform::DecodeText(bytes);
            // The tag must be the first seven characters of the line, in any letter case; a title
            // after leading blanks is passed over.
            if (line.left(7).toLower() != QStringLiteral("<title>"))
                continue;
            const qsizetype end = line.indexOf(QStringLiteral("</title>"), 0, Qt::CaseInsensitive);
            // The line starts with the opening tag, so a closing tag cannot begin before position
            // 7 and only -1 (not found) gets in here. For "<title>News</title>" end is 11, and
            // mid(7, 4) gives "News".
            if (end < 7) {
                error = kInvalidCall;
                return std::nullopt;
            }
            const QString title = line.mid(7, end - 7);
            // Returning without setting error tells the caller to leave the file out silently.
            if (title.isEmpty())
                return std::nullopt;
            return title;
        }
    }
    return std::nullopt;
}

} // namespace

QString TemplateFolder() {
    return platform::ProgramFolder() + QStringLiteral("/templates");
}

QString InvalidTemplateMessage() {
    return QStringLiteral("An email template found in ") + TemplateFolder() +
           QStringLiteral(" does not appear to be valid.\r\n\r\n");
}

QStringList ListTemplates(TemplateFileArray& files, const TemplateListingHooks& hooks) {
    QStringList entries;
    const QString folder = TemplateFolder();
    const QDir dir(folder);
    // Without a readable folder the failure is reported once and files stays untouched.
    if (!dir.exists() || !dir.isReadable()) {
        if (hooks.failed)
            hooks.failed(kPathNotFound);
        return entries;
    }
    // The file system's own order: the list is never sorted.
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        if (hooks.log)
            hooks.log(name);
        // Compared case-sensitively, so a file ending in "TXT" or "HTM" is not a template.
        const QString ending = name.right(3);
        QString shown;
        if (ending == QStringLiteral("txt")) {
            // A file named just "txt" is too short for the cut below, which drops four characters:
            // "Welcome.txt" has 11, so left(7) gives "Welcome".
            if (name.size() < 4) {
                if (hooks.failed)
                    hooks.failed(kInvalidCall);
                continue;
            }
            shown = name.left(name.size() - 4);
        } else if (ending == QStringLiteral("htm")) {
            std::optional<TemplateError> error;
            const std::optional<QString> title = ReadTitle(dir.filePath(name), hooks, error);
            // Must be tested before title: a failure and a missing title both return nothing, and
            // only error tells them apart.
            if (error) {
                if (hooks.failed)
                    hooks.failed(*error);
                continue;
            }
            if (!title)
                continue;
            shown = *title;
        } else {
            continue;
        }
        if (entries.size() >= kTemplateSlots)
            continue; // no slot left for its file name: such an entry could not be stored
        // The size before the append is the new entry's position, so the slot has to be written
        // first.
        files[static_cast<size_t>(entries.size())] = name;
        entries << shown;
    }
    return entries;
}

QStringList LoadEditorTemplates(TemplateFileArray& files,
                                const std::function<void(const QString&)>& log,
                                const std::function<void(const QString&)>& showMessage,
                                const std::function<void()>& processEvents) {
    if (log)
        log(QStringLiteral(" Loading Email Templates from ") + TemplateFolder() + u'/');
    TemplateListingHooks hooks;
    hooks.log = log;
    hooks.beforeTitleLine = processEvents;
    // The error itself is dropped; two failing files show the same message twice.
    hooks.failed = [&](const TemplateError&) {
        if (showMessage)
            showMessage(InvalidTemplateMessage());
    };
    const QStringList entries = ListTemplates(files, hooks);
    if (log)
        log(QStringLiteral("Template Load Complete"));
    return entries;
}

QStringList LoadWizardTemplates(TemplateFileArray& files,
                                const std::function<void(const QString&)>& showMessage) {
    TemplateListingHooks hooks;
    hooks.failed = [&](const TemplateError& e) {
        if (showMessage)
            showMessage(QString::number(e.number) + u' ' + e.description);
    };
    return ListTemplates(files, hooks);
}

QStringList
LoadWizardTemplatesWithInvalidMessage(TemplateFileArray& files,
                                      const std::function<void(const QString&)>& showMessage) {
    TemplateListingHooks hooks;
    hooks.failed = [&](const TemplateError&) {
        if (showMessage)
            showMessage(InvalidTemplateMessage());
    };
    return ListTemplates(files, hooks);
}

int DefaultTemplateIndex(const QStringList& entries) {
    int selected = -1;
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i) == QLatin1String(kDefaultTemplateTitle))
            selected = i;
    return selected;
}

std::optional<QString> GetFname(const TemplateFileArray& files, int i) {
    if (i < 0 || i >= kTemplateSlots)
        return std::nullopt;
    return files[static_cast<size_t>(i)];
}

std::optional<QString> GetTemplateFname(const TemplateFileArray& files, int index,
                                        bool emailTicked) {
    // Answered before the index is looked at, so an unticked box gives "0" even for index -1.
    if (!emailTicked)
        return QStringLiteral("0");
    return GetFname(files, index);
}

int TemplatePositionOf(const TemplateFileArray& files, const QString& storedFileName) {
    int position = -1;
    for (int i = 0; i < kTemplateSlots; ++i) {
        const QString& slot = files[static_cast<size_t>(i)];
        // Unused slots are empty strings; without the first test an empty stored name would match
        // the last of them.
        if (!slot.isEmpty() && slot == storedFileName)
            position = i;
    }
    return position;
}

} // namespace dialogs
