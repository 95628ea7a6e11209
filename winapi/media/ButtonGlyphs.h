#pragma once

#include "winapi/media/MciTypes.h"

#include <QIcon>

namespace velmora::media {

// The 16x16 picture of a media player button, in colour when enabled and
// grey when disabled.
QIcon buttonGlyph(TMPBtnType button);

}
