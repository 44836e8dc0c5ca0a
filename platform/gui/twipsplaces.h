#pragma once
#include <QRect>
#include <vector>

class QWidget;

namespace platform {

// The controls of a form laid out in twips, as it was drawn at 15 twips a pixel for a small
// system font. The desktop's font is usually larger: the whole form grows evenly, by one scale,
// until every text fits where it stands.
class TwipsPlaces {
public:
    struct Place {
        QWidget* widget;
        QRect twips; // within its parent
        bool fit;    // its caption is measured against its width
    };

    // Places a control at left, top, width x height twips within its parent.
    void Add(QWidget* w, int left, int top, int width, int height, bool fit = true);
    const std::vector<Place>& places() const { return places_; }
    // The place of a control; null when it has none.
    const Place* Find(const QWidget* w) const;

    // Back to the drawn size, before the needs are measured again.
    void ResetScale() { scale_ = 1.0; }
    // Grows the scale so that pixels fit in twips.
    void Need(double pixels, int twips);
    int Px(int twips) const;
    // Every control at its place, at the scale.
    void Apply() const;

private:
    std::vector<Place> places_;
    double scale_ = 1.0; // pixels per 15 twips
};

} // namespace platform
