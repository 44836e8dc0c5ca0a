#include "sound.h"

#include "platform/injectable.h"
#include "platform/runprogram.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace platform {
namespace {
Injectable<SoundPlayer> g_player;

bool StartSystemPlayer(const QString& path) {
    const QString program = SystemSoundPlayer();
    if (program.isEmpty())
        return false;
    // The path is one argument of the player: no shell ever sees it. The player's complaints
    // (no sound server, no device) are not the user's business: its streams are /dev/null.
    return SpawnProgram(program, {path}).started;
}
} // namespace

QString SystemSoundPlayer() {
    // PulseAudio's player serves PipeWire desktops too; ALSA's is the last resort.
    for (const char* name : {"paplay", "pw-play", "aplay"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool PlaySoundFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    if (const SoundPlayer player = g_player.Get()) {
        player(path);
        return true;
    }
    return StartSystemPlayer(path);
}

void SetSoundPlayer(SoundPlayer player) { g_player.Set(std::move(player)); }

void ResetSoundPlayer() {
    SetSoundPlayer({});
}

} // namespace platform
