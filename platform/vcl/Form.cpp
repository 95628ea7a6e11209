/*
 * Turns Qt's close and show events into optional callbacks; a close asks OnCloseQuery first, then
 * OnClose, and either can keep the form open.
 */
#include "platform/vcl/Form.h"

#include "platform/vcl/Application.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace velmora::vcl {

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    if (OnCloseQuery) {
        bool answer = true;
        // If OnCloseQuery throws, the assignment below is skipped and this false stands.
        canClose = false;
        Guarded([&] {
            OnCloseQuery(answer);
            canClose = answer;
        });
    }
    TCloseAction action = TCloseAction::caHide;
    if (canClose && OnClose)
        Guarded([&] { OnClose(action); });
    if (!canClose || action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising.
    if (!event->spontaneous() && OnShow)
        Guarded(OnShow);
}

}
