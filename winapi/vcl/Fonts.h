#pragma once

#include <QFont>
#include <QStringList>

namespace velmora::vcl {

// The window's sans font at a pixel height. The designed Windows faces are
// not on Linux; Liberation Sans (metric-compatible with the common Windows
// sans faces, with Cyrillic) is installed with the program, DejaVu Sans is
// the fallback.
QFont designFont(int pixelHeight, bool bold = false);

}
