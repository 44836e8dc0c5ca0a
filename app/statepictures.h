#pragma once
#include <QIcon>

// The grid's state pictures: play (1), pause (0 and any other value), stop (2), running (3).
QIcon StatePicture(const QVariant& state);
