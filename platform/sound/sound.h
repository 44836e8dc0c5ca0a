#pragma once
#include <QString>
#include <functional>

namespace platform {

// Plays a wave file without waiting for it, from any thread. True when playing was started;
// false for a file that does not exist or when the machine has no player. A machine without a
// sound server stays silent: the player gives up on its own, and nothing is reported.
bool PlaySoundFile(const QString& path);

// The system's player program found on PATH (paplay, pw-play or aplay), empty when none.
QString SystemSoundPlayer();

// Tests install their own player so that nothing real is started.
using SoundPlayer = std::function<void(const QString& path)>;
void SetSoundPlayer(SoundPlayer player);
void ResetSoundPlayer();

} // namespace platform
