/*
 * Builds fonts sized in pixels, so their height does not follow the screen's DPI.
 */
#include "winapi/vcl/Fonts.h"

namespace velmora::vcl {

QFont designFont(int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(
        QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

}
