/*
 * Plays one film from start to end in a window of its own; the file is opened first, so a missing
 * or refused film returns its code before a window appears.
 */
#include "audio/IntroVideo.h"

#include <string>

#include "audio/AviReader.h"
#include "audio/VideoPlayback.h"
#include "platform/video/VideoWindow.h"

int PlayIntroVideo(const char* fileName, void* /*moduleInstance*/)
{
    // std::string must not be built from a null pointer.
    const std::string name = fileName ? fileName : "";
    CAviReader film;
    switch (film.Open(name)) {
    case AviOpenResult::Ok:
        break;
    case AviOpenResult::Missing:
        return kIntroVideoNoFile;
    default:
        return kIntroVideoBadFile;
    }

    platform::video::VideoWindow window;
    if (!window.Open("Cutscene Player Sample: " + name))
        return kIntroVideoNoWindow;
    SystemPlaybackClock clock;
    const int result = PlayVideo(film, window, clock);
    window.Close();
    return result;
}
