/*
 * Paints the button pictures in code. Each public function hands a paint routine to make, which
 * runs it three times on fresh transparent pixmaps: once in colour, and twice flattened to a
 * single colour for the disabled look. A routine therefore sets its own pen and brush and must
 * draw the same on every run.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace velmora::app {

namespace {

// Draws one picture twice: in its colours, and as the flat grey shape with a
// white shadow that a disabled classic 16-colour glyph shows.
GlyphPair make(const std::function<void(QPainter&)>& paint)
{
    const auto render = [&](const QColor& flat) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        if (flat.isValid()) {
            // SourceIn keeps the painted alpha and replaces only the colour, so the ground stays
            // transparent.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pixmap.rect(), flat);
        }
        return pixmap;
    };
    GlyphPair pair{render(QColor()), QPixmap(16, 16)};
    pair.disabled.fill(Qt::transparent);
    QPainter p(&pair.disabled);
    // White goes first, one pixel right and down, so the grey leaves only its rim in view.
    p.drawPixmap(1, 1, render(Qt::white));
    p.drawPixmap(0, 0, render(QColor(128, 128, 128)));
    return pair;
}

}

GlyphPair convertGlyph()
{
    return make([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawRect(QRectF(7, 7, 8, 8));
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(QRectF(9, 8, 4, 3));
        QPainterPath arrow;
        arrow.moveTo(1, 1);
        arrow.lineTo(8, 5);
        arrow.lineTo(1, 9);
        arrow.closeSubpath();
        p.setBrush(QColor(0, 128, 0));
        p.drawPath(arrow);
    });
}

GlyphPair stopSaveGlyph()
{
    return make([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(192, 0, 0));
        p.drawRect(QRectF(3, 3, 10, 10));
    });
}

GlyphPair addFilesGlyph()
{
    return make([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawEllipse(QRectF(1, 10, 5, 4));
        p.drawRect(QRectF(5, 2, 1.5, 10));
        p.drawRect(QRectF(5, 2, 5, 2));
        p.setBrush(QColor(0, 128, 0));
        // Both bars are centred on (12, 11), which makes the plus.
        p.drawRect(QRectF(11, 7, 2, 8));
        p.drawRect(QRectF(8, 10, 8, 2));
    });
}

GlyphPair clearGlyph()
{
    return make([](QPainter& p) {
        // The round caps add 1.25 at each end, so the strokes span 2.25 to 13.75.
        QPen pen(QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

}
