#pragma once
#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace platform {

// "number description", the form of a command's failure message. Our failures carry no
// Windows error number, so the number is the generic one of a failed call.
inline QString ErrorText(const std::exception& e) {
    return QStringLiteral("5 ") + QString::fromUtf8(e.what());
}

// A message box with an OK button. Without a real display (offscreen platform) the text goes
// to standard error instead, so a program on a server never waits for a click nobody can give.
// Tests install their own sink.
using MessageBoxSink = std::function<void(const QString& text, const QString& caption)>;
void SetMessageBoxSink(MessageBoxSink sink);
void ResetMessageBoxSink();
void MsgBox(const QString& text, const QString& caption);
// The same with the error icon.
void MsgBoxCritical(const QString& text, const QString& caption);

// A question with the buttons Yes and No and no icon; true for Yes. Without a real display
// nobody can answer, so it is No. Tests install their own answer.
using QuestionSink = std::function<bool(const QString& text, const QString& caption)>;
void SetQuestionSink(QuestionSink sink);
bool MsgBoxYesNo(const QString& text, const QString& caption);

// The box that MsgBox, MsgBoxCritical and MsgBoxYesNo show on a real display.
std::unique_ptr<QMessageBox> NewMessageBox(QMessageBox::Icon icon, const QString& text,
                                           const QString& caption,
                                           QMessageBox::StandardButtons buttons);

} // namespace platform
