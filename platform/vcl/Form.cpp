#include "platform/vcl/Form.h"

#include "platform/vcl/Application.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace velmora::vcl {

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = false;
    Guarded([&] {
        canClose = true;
        if (OnCloseQuery)
            OnCloseQuery(canClose);
    });
    if (!canClose) {
        event->ignore();
        return;
    }
    if (OnClose)
        Guarded(OnClose);
    event->accept();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && OnShow)
        Guarded(OnShow);
}

}
