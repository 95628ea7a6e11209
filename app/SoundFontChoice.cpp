/*
 * Shows the sound card's SoundFont in a status bar label and lets the user replace it. The file
 * dialog and outside callers meet in choose, which asks the card for the change and gets the
 * result through a callback. That callback and the card's listener both post queued calls to this
 * object, and loading_ keeps the loading text in place until the result has arrived.
 */
#include "app/SoundFontChoice.h"

#include "render/Card.h"
#include "winapi/vcl/Dialogs.h"
#include "winapi/vcl/Form.h"
#include "winapi/vcl/Prompts.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>

namespace velmora::app {

SoundFontChoice::SoundFontChoice(QWidget* window, QStatusBar* statusBar, engine::SoundCard& card,
                                 std::function<bool()> recording)
    : QObject(window)
    , window_(window)
    , card_(card)
    , recording_(std::move(recording))
    , label_(new QLabel(statusBar))
    , chooseAction_(new QAction(QStringLiteral("Choose SoundFont..."), this))
{
    statusBar->addPermanentWidget(label_);
    statusBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(statusBar, &QWidget::customContextMenuRequested, this, [this, statusBar](const QPoint& at) {
        QMenu menu(statusBar);
        menu.addAction(chooseAction_);
        menu.exec(statusBar->mapToGlobal(at));
    });
    connect(chooseAction_, &QAction::triggered, this, [this] { askForFile(); });
    label_->setToolTip(QStringLiteral("The SoundFont the synthesizer plays with. Right-click to choose another, "
                                      "or drop a .sf2 or .sf3 file on the window."));
    // The loading thread only posts; the label changes on the UI thread.
    card_.setSoundFontListener([self = QPointer<SoundFontChoice>(this)] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->showInUse();
            },
            Qt::QueuedConnection);
    });
    // Fills the label at once, without waiting for a listener call.
    showInUse();
}

SoundFontChoice::~SoundFontChoice()
{
    // The card outlives this object and would otherwise keep a listener for a label that is gone.
    card_.setSoundFontListener(nullptr);
}

bool SoundFontChoice::isSoundFontFile(const QString& path)
{
    // Only the last suffix counts, in either case: "Piano.SF2" passes, "piano.sf2.zip" does not.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QStringLiteral("sf2") || suffix == QStringLiteral("sf3");
}

void SoundFontChoice::askForFile()
{
    vcl::TOpenDialog dialog(this);
    dialog.Filter = QStringLiteral("SoundFont|*.sf2;*.sf3");
    dialog.Title = QStringLiteral("Choose SoundFont");
    if (!card_.soundFont().empty())
        dialog.InitialDir = QFileInfo(QString::fromStdString(card_.soundFont().string())).absolutePath();
    if (dialog.Execute(window_))
        choose(dialog.FileName);
}

void SoundFontChoice::choose(const QString& path)
{
    // Asked here and not before the dialog, so a dropped file meets the same test as a chosen one.
    if (recording_()) {
        vcl::PromptsOf(window_).error(window_,
                                      QStringLiteral("The SoundFont cannot change during a recording; "
                                                     "choose %1 again when it has ended.")
                                          .arg(path));
        return;
    }
    // Set before the card is asked, so a listener call that comes before the result leaves the
    // loading text alone.
    loading_ = true;
    label_->setText(QStringLiteral("SoundFont: loading %1...").arg(QFileInfo(path).fileName()));
    card_.changeSoundFont(path.toStdString(), [self = QPointer<SoundFontChoice>(this)](const std::string& error) {
        const QString message = QString::fromStdString(error);
        QMetaObject::invokeMethod(
            self,
            [self, message] {
                if (!self)
                    return;
                // Cleared first, as showInUse returns early while it is set. After a failure too,
                // the label then goes back to the file the card reports; an empty message means
                // success.
                self->loading_ = false;
                self->showInUse();
                if (!message.isEmpty())
                    vcl::PromptsOf(self->window_)
                        .error(self->window_, message + QStringLiteral("\n\nThe SoundFont in use stays."));
            },
            Qt::QueuedConnection);
    });
}

void SoundFontChoice::showInUse()
{
    if (loading_)
        return;
    const QString path = QString::fromStdString(card_.soundFont().string());
    label_->setText(QStringLiteral("SoundFont: ")
                    + (path.isEmpty() ? QStringLiteral("none") : QFileInfo(path).fileName()));
    // The label has only the file name, so the full path goes into the status tip.
    label_->setStatusTip(path);
}

}
