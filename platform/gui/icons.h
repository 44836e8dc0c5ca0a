#pragma once
#include <QIcon>
#include <QString>

class QWidget;

namespace platform {

// Icon resources by name ("AAA" the application icon, "AAB" to "AAI" the eye frames).
// A name that is not a resource gives a null icon.
QIcon LoadIconResource(const QString& name);

// Sets a window's icon from a resource; with setAsAppIcon also the application's and the
// top owner window's. A resource that cannot be loaded leaves the icons as they were.
void SetFRMIcon(QWidget* window, const QString& name, bool setAsAppIcon);

// Forms are measured in twips: 15 twips a pixel.
constexpr int TwipsToPixels(int twips) { return twips / 15; }

} // namespace platform
