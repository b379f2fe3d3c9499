// Engine test programs keep their standard error: sanitizer reports and failures must
// reach the terminal, not a "stderr.txt" in some temporary folder.
#include "scene/LoadedLevel.h"

namespace {
const bool kKeepStandardError = (CLoadedLevel::EnableStandardErrorRedirect(false), true);
}
