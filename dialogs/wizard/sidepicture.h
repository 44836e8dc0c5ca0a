#pragma once
#include <QPixmap>
#include <QWidget>

namespace dialogs::wizard {

// The wizard's side picture: fills the window's left edge at any height, keeping the picture's
// proportions (the top stays, the bottom is cut or the sides are). Below the picture's glass
// it draws the wizard's steps as a path of dots, the current page's dot lit.
class SidePicture : public QWidget {
public:
    static constexpr int kSteps = 7;

    explicit SidePicture(QWidget* parent);
    bool hasPicture() const { return !picture_.isNull(); }

    void setStep(int step);
    int step() const { return step_; }
    // The centre of a step's dot, in the widget.
    QPointF stepCentre(int step) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Where the picture's drawing units (kUnits) land in the widget.
    QRectF target() const;

    QPixmap picture_;
    int step_ = 0;
};

} // namespace dialogs::wizard
