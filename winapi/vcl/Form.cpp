/*
 * Runs a window's close and show handlers guarded, and finds the prompts for an object by climbing
 * its parents to the nearest form.
 */
#include "winapi/vcl/Form.h"

#include "winapi/vcl/Application.h"
#include "winapi/vcl/Prompts.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace velmora::vcl {

TForm::TForm(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts)
{ }

Prompts& PromptsOf(const QObject* object)
{
    for (; object; object = object->parent()) {
        if (const auto* form = dynamic_cast<const TForm*>(object))
            return form->FormPrompts();
    }
    static QtPrompts real;
    return real;
}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    if (OnCloseQuery) {
        bool answer = true;
        // Stays false until the handler has returned, so one that throws vetoes the close.
        canClose = false;
        Guarded(this, [&] {
            OnCloseQuery(answer);
            canClose = answer;
        });
    }
    TCloseAction action = TCloseAction::caHide;
    if (canClose && OnClose)
        Guarded(this, [&] { OnClose(action); });
    if (!canClose || action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and do not run OnShow.
    if (!event->spontaneous() && OnShow)
        Guarded(this, OnShow);
}

}
