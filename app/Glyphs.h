#pragma once

#include <QPixmap>

namespace velmora::app {

// The 16x16 pictures of the window's four picture buttons, each as a pair:
// the normal picture and its greyed, disabled look.
struct GlyphPair {
    QPixmap normal;
    QPixmap disabled;
};

GlyphPair convertGlyph();   // a play arrow into a disk
GlyphPair stopSaveGlyph();  // a stop square
GlyphPair addFilesGlyph();  // a note with a plus
GlyphPair clearGlyph();     // a cross

}
