#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// The e-mail template list shared by the search editor and the new-search wizard: which files of
// the template folder are templates, how each is shown, and the lookups between list positions
// and file names. Each window keeps its own list and TemplateFiles and fills them on its thread.
namespace dialogs {

inline constexpr int kTemplateSlots = 101;
// Slot i holds the file name (without folder) of list entry i. Never cleared; a new listing
// overwrites it from slot 0.
using TemplateFileArray = std::array<QString, kTemplateSlots>;

inline constexpr const char* kDefaultTemplateTitle = "Default HTML Email template";

// The program folder's "templates" folder.
QString TemplateFolder();

// "An email template found in <folder> does not appear to be valid." and two line breaks.
QString InvalidTemplateMessage();

// A failure met while listing: an error number and its description.
struct TemplateError {
    int number = 0;
    QString description;
};

// What a loader does around the listing rule; any of them may be empty.
struct TemplateListingHooks {
    std::function<void(const QString&)> log;          // the editor's log writer
    std::function<void()> beforeTitleLine;            // the editor lets window events run
    std::function<void(const TemplateError&)> failed; // once per failing file, or for the folder
};

// The listing rule: the display names of the folder's templates in the order the file system
// gives them, their file names written into files from slot 0. At most kTemplateSlots entries:
// later templates are not listed, so no entry lacks its file name.
QStringList ListTemplates(TemplateFileArray& files, const TemplateListingHooks& hooks);

// The editor's loader (GetTemplates of the search editor): logs the start, every file name and
// the end, lets window events run while reading titles, and shows InvalidTemplateMessage() for
// a failure through showMessage.
QStringList LoadEditorTemplates(TemplateFileArray& files,
                                const std::function<void(const QString&)>& log,
                                const std::function<void(const QString&)>& showMessage,
                                const std::function<void()>& processEvents);

// The wizard's loader (inside its set-up): no log, no event processing; a failure shows the
// error's number, a blank and its description.
QStringList LoadWizardTemplates(TemplateFileArray& files,
                                const std::function<void(const QString&)>& showMessage);

// The wizard's public GetTemplates: the wizard's listing with InvalidTemplateMessage().
QStringList
LoadWizardTemplatesWithInvalidMessage(TemplateFileArray& files,
                                      const std::function<void(const QString&)>& showMessage);

// SetDefaultTemplate: the position to select, the last entry equal to kDefaultTemplateTitle;
// -1 when there is none and the selection stays.
int DefaultTemplateIndex(const QStringList& entries);

// GetFname(i) of the wizard: slot i; nothing (an index error) outside 0 to 100.
std::optional<QString> GetFname(const TemplateFileArray& files, int i);

// GetTemplateFname(index) of the editor: slot index while the Email box is ticked, else "0";
// nothing (an index error) for an index outside 0 to 100 while ticked.
std::optional<QString> GetTemplateFname(const TemplateFileArray& files, int index,
                                        bool emailTicked);

// The editor's inverse lookup: the list position of the last non-empty slot equal (case-
// sensitively) to the stored file name, or -1.
int TemplatePositionOf(const TemplateFileArray& files, const QString& storedFileName);

} // namespace dialogs
