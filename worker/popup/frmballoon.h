#pragma once
#include <QLabel>
#include <QString>
#include <QWidget>

class QTimer;

namespace worker::popup {

// A borderless text box of several lines; long words (addresses) break anywhere.
class TextBox : public QWidget {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent);
    QString text() const { return text_; }
    void setText(const QString& text);
    bool underlined() const { return underline_; }
    void setUnderlined(bool on);

signals:
    void entered();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QString text_;
    bool underline_ = false;
};

// The close box: a picture that looks pressed while a button is held on it.
class CloseBox : public QLabel {
    Q_OBJECT
public:
    explicit CloseBox(QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    bool pressed_ = false;
};

// The desktop notification popup: a white window without title bar above the notification
// area, with the found message, the address, a picture and a close box. It shows without
// taking the focus, stays on top, is not in the task bar and closes itself after its display
// time. A click anywhere but on the close box opens the address. GUI thread only.
class frmBalloon : public QWidget {
    Q_OBJECT
public:
    // The load: the title, the display time (as set; intervalMs 0 never closes), the time of
    // the load (as text) and the place from the tray's reference point.
    frmBalloon(const QString& displayTime, int intervalMs, const QString& loadedAt);
    ~frmBalloon() override;

    void setTexts(const QString& lbl1, const QString& lbl2);
    // Shows the popup without activating it (the sound is the caller's).
    void DisplayNotification();
    // Opens the address of the address line.
    void GotoURL();

    // Read by tests and by the worker.
    QString titleText() const { return LBLTITLE->text(); }
    QString lbl1Text() const { return lbl1->text(); }
    QString lbl2Text() const { return lbl2->text(); }
    QString label1Text() const { return Label1->text(); }
    QString displayTimeText() const { return txtdisplaytime_; }
    int timer1Interval() const;
    bool timer1Active() const;
    bool lbl2Underlined() const { return lbl2->underlined(); }
    QWidget* picture1() const { return Picture1; }
    QWidget* picture2() const { return Picture2; }
    QWidget* lbl1Box() const { return lbl1; }
    QWidget* lbl2Box() const { return lbl2; }

    // The popup's size in twips.
    static constexpr int kWidthTwips = 4230;
    static constexpr int kHeightTwips = 2040;

protected:
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();

    QWidget* Shape1 = nullptr;
    QLabel* LBLTITLE = nullptr;
    CloseBox* Picture2 = nullptr;
    QLabel* Picture1 = nullptr;
    TextBox* lbl1 = nullptr;
    TextBox* lbl2 = nullptr;
    QLabel* Label1 = nullptr;
    QString txtdisplaytime_;
    QTimer* Timer1 = nullptr;
};

} // namespace worker::popup
