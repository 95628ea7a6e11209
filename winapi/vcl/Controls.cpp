/*
 * Adapts Qt widgets in two ways. Buttons, the check box, the track bar and the timer connect one
 * Qt signal in their constructor to a public std::function and run it through Guarded, so an
 * exception in it is reported and does not travel on into Qt. The label, the progress bar and the
 * status bar keep a value of their own beside Qt's (fitted size, clamped position, full text) and
 * work out from it what has to be shown again.
 */
#include "winapi/vcl/Controls.h"

#include "winapi/vcl/Application.h"

#include <algorithm>

namespace velmora::vcl {

void SetBounds(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{ }

void TLabel::SetCaption(const QString& caption)
{
    // The status refresh sets the same captions several times a second; a
    // label still at the size it was fitted to for this text is left alone.
    if (caption == text() && size() == fittedSize)
        return;
    setText(caption);
    const QPoint topLeft = pos();
    adjustSize();
    move(topLeft);
    // Recorded after the fit, so a later resize from outside makes the sizes differ and the next
    // SetCaption fits the label again.
    fittedSize = size();
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // An invalid size equals no real one. Without this reset, SetCaption would see its own
        // text at the old size and return before fitting the new font.
        fittedSize = QSize();
        SetCaption(text());
    }
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

QStringList TListBox::Items() const
{
    QStringList lines;
    for (int i = 0; i < count(); ++i)
        lines << item(i)->text();
    return lines;
}

void TListBox::AddItem(const QString& line)
{
    addItem(line);
}

void TListBox::AddItem(const QString& line, const QVariant& data)
{
    auto* added = new QListWidgetItem(line);
    added->setData(Qt::UserRole, data);
    // The list takes ownership of the item here.
    addItem(added);
}

QVariant TListBox::ItemData(int index) const
{
    // An index outside the list, such as -1 for no selection, finds no item and yields an invalid
    // QVariant.
    const QListWidgetItem* line = item(index);
    return line ? line->data(Qt::UserRole) : QVariant();
}

void TListBox::SetItemIndex(int index)
{
    setCurrentRow(index);
    if (index < 0)
        clearSelection();
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{ }

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent)
{
    setIconSize(QSize(16, 16));
    // OnClick is tested at each click, so it may be assigned, replaced or emptied at any time
    // after construction.
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            Guarded(this, OnClick);
    });
}

void TBitBtn::SetGlyph(const QPixmap& normal, const QPixmap& disabled)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
}

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick)
            Guarded(this, OnClick);
    });
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    // The clicked signal, unlike toggled, stays silent when the program calls setChecked.
    connect(this, &QCheckBox::clicked, this, [this] {
        if (OnClick)
            Guarded(this, OnClick);
    });
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    showState();
}

void TProgressBar::SetMax(int value)
{
    // The limit is settled before the position, because std::clamp needs min <= max. With position
    // 80, SetMax(50) moves the position to 50; SetMax(-5) gives max 0 and an empty bar.
    max = std::max(value, min);
    position = std::clamp(position, min, max);
    showState();
}

void TProgressBar::SetPosition(int value)
{
    position = std::clamp(value, min, max);
    showState();
}

void TProgressBar::showState()
{
    if (max > min) {
        setRange(min, max);
        setValue(position);
    } else {
        // Qt animates a zero-width range as "busy"; an empty range is just empty.
        setRange(0, 1);
        setValue(0);
    }
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(parent)
{
    // Qt emits valueChanged only for a different value, so setting the present position again does
    // not run OnChange.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange)
            Guarded(this, [this] { OnChange(this); });
    });
}

TTrackBarOrientation TTrackBar::Orientation() const
{
    return orientation() == Qt::Vertical ? TTrackBarOrientation::trVertical : TTrackBarOrientation::trHorizontal;
}

void TTrackBar::SetOrientation(TTrackBarOrientation orientation)
{
    const bool vertical = orientation == TTrackBarOrientation::trVertical;
    setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    // Qt puts a vertical slider's minimum at the bottom; ours is at the top.
    setInvertedAppearance(vertical);
    // Keys and wheel are flipped along with the picture, so Page Up still moves the handle up,
    // here towards the minimum.
    setInvertedControls(vertical);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), panel(new QLabel(this))
{
    setSizeGripEnabled(true);
    // The panel takes the width left beside other status widgets, whatever
    // its text: a long text is shortened to fit, not pushed under them.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(panel, 1);
    // The parent is used at once and must not be null. Its resizes are watched because no layout
    // places the bar.
    parent->installEventFilter(this);
    panel->installEventFilter(this);
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        const QSize size = parentWidget()->size();
        // In a 600 by 400 parent, a bar 20 high goes to (0, 380) with width 600.
        setGeometry(0, size.height() - height(), size.width(), height());
    }
    // A new panel width changes how much text fits, so it is shortened again from the full text.
    if (watched == panel && event->type() == QEvent::Resize)
        showSimpleText();
    return QStatusBar::eventFilter(watched, event);
}

void TStatusBar::SetSimpleText(const QString& text)
{
    // The full text is kept apart from the panel's, which may be cut, so a wider window can bring
    // the rest back.
    simpleText = text;
    showSimpleText();
}

QString TStatusBar::SimpleText() const
{
    return simpleText;
}

// As much of the text as fits, ending in an ellipsis; the whole text is then
// the panel's tool tip.
void TStatusBar::showSimpleText()
{
    const QString shown = panel->fontMetrics().elidedText(simpleText, Qt::ElideRight, panel->contentsRect().width());
    if (panel->text() != shown)
        panel->setText(shown);
    panel->setToolTip(shown == simpleText ? QString() : simpleText);
}

TTimer::TTimer(QObject* owner) : QTimer(owner)
{
    connect(this, &QTimer::timeout, this, [this] {
        // An exception ends this run of OnTimer only; the timer itself is not stopped.
        if (OnTimer)
            Guarded(this, OnTimer);
    });
}

}
