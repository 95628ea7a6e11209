/*
 * Paints the player's button pictures with vector shapes at run time, so no image files are
 * needed. A button value picks both a shape and a colour, and the same shape is painted a second
 * time in grey for the disabled state. Coordinates are pixels in a 16x16 square with y growing
 * downwards.
 */
#include "winapi/media/ButtonGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora::media {

namespace {

// The base is a vertical edge from y 3 to 13 and the tip lies midway at y 8. triangle(5, 12, true)
// has its base at x 5 and its tip at x 12; with false the two swap.
QPainterPath triangle(qreal left, qreal right, bool pointsRight)
{
    QPainterPath path;
    const qreal tip = pointsRight ? right : left;
    const qreal base = pointsRight ? left : right;
    path.moveTo(base, 3);
    path.lineTo(tip, 8);
    path.lineTo(base, 13);
    path.closeSubpath();
    return path;
}

QPixmap draw(TMPBtnType button, const QColor& colour)
{
    // A new pixmap's contents are undefined, so it is cleared before the antialiased edges blend
    // into it.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (button) {
    case btPlay:
        p.drawPath(triangle(5, 12, true));
        break;
    case btPause:
        p.drawRect(QRectF(4, 3, 3, 10));
        p.drawRect(QRectF(9, 3, 3, 10));
        break;
    case btStop:
        p.drawRect(QRectF(4, 4, 8, 8));
        break;
    case btNext:
        // The second base at x 7 overlaps the first tip at x 8, and the second tip touches the bar
        // at x 13, so the three parts read as one sign.
        p.drawPath(triangle(2, 8, true));
        p.drawPath(triangle(7, 13, true));
        p.drawRect(QRectF(13, 3, 2, 10));
        break;
    case btPrev:
        p.drawRect(QRectF(1, 3, 2, 10));
        p.drawPath(triangle(3, 9, false));
        p.drawPath(triangle(8, 14, false));
        break;
    case btStep:
        p.drawPath(triangle(4, 10, true));
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case btBack:
        p.drawRect(QRectF(3, 3, 2, 10));
        p.drawPath(triangle(6, 12, false));
        break;
    case btRecord:
        p.drawEllipse(QRectF(4, 4, 8, 8));
        break;
    case btEject:
        p.drawPath([] {
            QPainterPath path;
            path.moveTo(3, 10);
            path.lineTo(8, 4);
            path.lineTo(13, 10);
            path.closeSubpath();
            return path;
        }());
        p.drawRect(QRectF(3, 11, 10, 2));
        break;
    }
    return pixmap;
}

QColor colourOf(TMPBtnType button)
{
    switch (button) {
    case btPlay:
        return QColor(0, 128, 0);
    case btPause:
        return QColor(200, 160, 0);
    case btStop:
    case btRecord:
        return QColor(192, 0, 0);
    default:
        return QColor(0, 0, 128);
    }
}

}

QIcon buttonGlyph(TMPBtnType button)
{
    QIcon icon;
    icon.addPixmap(draw(button, colourOf(button)), QIcon::Normal);
    icon.addPixmap(draw(button, QColor(160, 160, 160)), QIcon::Disabled);
    return icon;
}

}
