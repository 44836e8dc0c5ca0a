#pragma once
#include "platform/gui/twipsplaces.h"

#include <QDialog>
#include <QLabel>

#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace plugin {

// A label that acts as a link: it raises clicked() on a left click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The add-search dialog of the browser add-on: a keyword for the page the browser shows, the
// interval and the notifications, inserted as a new search into the main program's table.
// It opens collapsed (the keyword row and "more..." only); "more..." shows the options.
class frmAdd : public QDialog {
    Q_OBJECT
public:
    // The form's outer size in twips, title bar and borders included, as the window is drawn;
    // the client area is what is left inside the tool window's frame.
    static constexpr int kWidthTwips = 5145;
    static constexpr int kCollapsedHeightTwips = 1125;
    static constexpr int kExpandedHeightTwips = 3705;
    static constexpr int kFrameWidthTwips = 90;
    static constexpr int kFrameHeightTwips = 360;

    frmAdd();

    // The load handler: collapsed, and the unit list filled from EnableSeconds.
    void Load();
    // The window's outer height in the form's twips (its pixels grow with the desktop's font).
    int HeightTwips() const;
    // True once Add hid the dialog: it keeps its entries for the next use. A close with the
    // window's button leaves it false, and the next use starts from a new dialog.
    bool added() const { return added_; }
    void clearAdded() { added_ = false; }

    void lbldetailsClick();
    void cmdAddClick();
    void cmdfullClick();

    QLabel* lblkeyword;
    QLineEdit* txtkeyword;
    QPushButton* cmdAdd;
    LinkLabel* lbldetails;
    QGroupBox* frmOptions;
    QLabel* Label1;
    QLineEdit* txtinterval;
    QComboBox* cmbmultiplier;
    QCheckBox* chkreverse;
    QGroupBox* Frame1;
    QCheckBox* chksystray;
    QCheckBox* chkemail;
    QLineEdit* txtemail;
    QLabel* lblurl;
    QPushButton* cmdfull;

private:
    // The form's left margin, kept on the right as well.
    static constexpr int kMarginTwips = 120;
    // Places a control at left, top, width x height twips within its parent.
    void place(QWidget* w, int left, int top, int width, int height);
    // Sizes the controls and the window for the fonts they show.
    void applyPlaces();
    int px(int twips) const { return places_.Px(twips); }
    void SetHeightTwips(int twips);

    platform::TwipsPlaces places_;
    int clientWidthTwips_ = kWidthTwips - kFrameWidthTwips;
    int heightTwips_ = kCollapsedHeightTwips;
    bool added_ = false;
};

} // namespace plugin
