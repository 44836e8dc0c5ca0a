#pragma once
#include <QPixmap>
#include <QWidget>

namespace dialogs::wizard {

// The wizard's side picture: fills the window's left edge at any height, keeping the picture's
// proportions (the top stays, the bottom is cut or the sides are).
class SidePicture : public QWidget {
public:
    explicit SidePicture(QWidget* parent);
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap picture_;
};

} // namespace dialogs::wizard
