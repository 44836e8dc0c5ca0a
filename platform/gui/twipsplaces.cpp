/*
 * Stores control rectangles in twips and converts them by one shared scale, which Apply takes as
 * it stands, so needs come first.
 */
#include "platform/gui/twipsplaces.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

void TwipsPlaces::Add(QWidget* w, int left, int top, int width, int height, bool fit) {
    places_.push_back({w, QRect(left, top, width, height), fit});
}

const TwipsPlaces::Place* TwipsPlaces::Find(const QWidget* w) const {
    const auto it = std::find_if(places_.begin(), places_.end(),
                                 [w](const Place& p) { return p.widget == w; });
    // A later Add may move the vector's storage, which ends this pointer's validity.
    return it == places_.end() ? nullptr : &*it;
}

void TwipsPlaces::Need(double pixels, int twips) {
    // The largest need wins, in whatever order they come: 120 pixels in 1500 twips ask for 1.2,
    // and Px(1500) then gives 120.
    scale_ = std::max(scale_, pixels * 15.0 / twips);
}

int TwipsPlaces::Px(int twips) const {
    return int(std::lround(twips * scale_ / 15.0));
}

void TwipsPlaces::Apply() const {
    for (const Place& p : places_)
        p.widget->setGeometry(Px(p.twips.left()), Px(p.twips.top()), Px(p.twips.width()),
                              Px(p.twips.height()));
}

} // namespace platform
