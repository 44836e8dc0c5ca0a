#pragma once
#include "platform/window.h"

#include <QWidget>

class DataConnection;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThread;

// The address test: fetches the address of its label with a download client of its own and
// shows nothing of the result. Opened by the search editor, one per editor.
class frmTestURL : public QWidget, public platform::Window {
    Q_OBJECT
public:
    // owner: the thread the window belongs to (the editor's), a running thread with an event
    // loop; none is the calling thread.
    explicit frmTestURL(QThread* owner = nullptr, QWidget* parent = nullptr);
    ~frmTestURL() override;

    // "&Test": fetches the address of lblurl; an empty label does nothing.
    void testURL();

    // The address as the test fetches it: "http://" in front when it does not begin with
    // "http" (letter case counts), then "/" behind when it holds fewer than three "/".
    static QString NormalisedAddress(const QString& address);

    // Controls.
    QLabel* Label1 = nullptr;
    QLabel* lblurl = nullptr;
    QPlainTextEdit* txtresponse = nullptr;
    QLabel* lbltimeout = nullptr;
    QPushButton* cmdtest = nullptr;
    QPushButton* cmdclose = nullptr;
    // The window's download client; it lives on the window's thread.
    DataConnection* client() const { return client_; }

    // The longest the test waits for the clock's second to change, in milliseconds, so a
    // stopped clock cannot hold it.
    static constexpr int kMaxWaitMs = 1500;

private:
    void Load();

    DataConnection* client_ = nullptr;
};

// The editor's own address test window: made at the first use, and again after its close box
// unloaded it. It belongs to the editor's thread, owner (none: the calling thread).
frmTestURL* AddressTestOf(QWidget* editor, QThread* owner = nullptr);

// The editor's Test button: clears the time-out label, puts the address into the address
// label and shows the window modeless.
void ShowAddressTest(QWidget* editor, const QString& address, QThread* owner = nullptr);
