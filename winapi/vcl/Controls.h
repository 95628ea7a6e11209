#pragma once

// The window's controls. Each is the Qt widget of its kind with the few
// behaviours the handlers rely on that Qt does not have by itself.

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVariant>

#include <functional>

namespace velmora::vcl {

// Where a control sits in its window's client area.
void SetBounds(QWidget* control, int left, int top, int width, int height);

// A label sizes itself to its caption (in its own font), keeping its
// top-left corner.
class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

protected:
    void changeEvent(QEvent* event) override;

private:
    QSize fittedSize;  // the size adjusted to the caption last set; none before
};

class TListBox : public QListWidget {
public:
    explicit TListBox(QWidget* parent);
    QStringList Items() const;
    void AddItem(const QString& line);
    // A line with a value of the caller's that stays with it, whatever the
    // line's text says.
    void AddItem(const QString& line, const QVariant& data);
    QVariant ItemData(int index) const;
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
};

// A drop-down list without free text.
class TComboBox : public QComboBox {
public:
    explicit TComboBox(QWidget* parent);
    int ItemIndex() const { return currentIndex(); }
};

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent);
    QString Text() const { return text(); }
};

// A push button with a 16x16 glyph pair: normal and disabled.
class TBitBtn : public QPushButton {
public:
    explicit TBitBtn(QWidget* parent);
    void SetGlyph(const QPixmap& normal, const QPixmap& disabled);
    std::function<void()> OnClick;  // runs guarded
};

// A flat button that never takes the focus.
class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* parent);
    std::function<void()> OnClick;  // runs guarded
};

// A check box; OnClick follows each change the user makes.
class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(QWidget* parent);
    bool Checked() const { return isChecked(); }
    std::function<void()> OnClick;  // runs guarded
};

// Position is kept within Min..Max, as the handlers expect; a range of
// zero width shows an empty bar rather than Qt's busy animation.
class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);
    int Min() const { return min; }
    int Max() const { return max; }
    int Position() const { return position; }
    void SetMax(int value);
    void SetPosition(int value);

private:
    void showState();
    int min = 0;
    int max = 100;
    int position = 0;
};

enum class TTrackBarOrientation { trHorizontal, trVertical };

// A vertical track bar has its minimum at the top. OnChange runs on every
// change of position, by the user or by the program; assigning it replaces
// the previous handler.
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* parent);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int value) { setMinimum(value); }
    void SetMax(int value) { setMaximum(value); }
    int Position() const { return value(); }
    void SetPosition(int value) { setValue(value); }
    TTrackBarOrientation Orientation() const;
    void SetOrientation(TTrackBarOrientation orientation);
    std::function<void(QObject* sender)> OnChange;
};

// One simple panel with a line of text, kept along the bottom edge of its
// window at the window's full width.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget* parent);
    void SetSimpleText(const QString& text);
    QString SimpleText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSimpleText();

    QLabel* panel;
    QString simpleText;
};

class TTimer : public QTimer {
public:
    explicit TTimer(QObject* owner);
    std::function<void()> OnTimer;  // runs guarded
};

}
