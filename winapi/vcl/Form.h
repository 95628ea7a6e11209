#pragma once

// A top-level window whose client area and controls keep their designed
// geometry, with the close query, close and show events.

#include <QWidget>

#include <functional>

namespace velmora::vcl {

// What becomes of a window that OnClose was told about.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class Prompts;

class TForm : public QWidget {
public:
    // The window's boxes and dialogs, and the error boxes of its handlers, go
    // through `prompts`, which must outlive the window.
    explicit TForm(Prompts& prompts, QWidget* parent = nullptr);
    Prompts& FormPrompts() const { return prompts_; }

    // Handlers run guarded: an exception is reported and ends the handler.
    // OnCloseQuery may veto closing (an exception vetoes it too); OnClose
    // may still keep the window open by setting the action to caNone.
    std::function<void(bool& canClose)> OnCloseQuery;
    std::function<void(TCloseAction& action)> OnClose;
    std::function<void()> OnShow;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Prompts& prompts_;
};

// The prompts of the window that `object` belongs to (through its owners);
// the real boxes and dialogs for an object outside any window.
Prompts& PromptsOf(const QObject* object);

}
