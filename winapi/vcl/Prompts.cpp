/*
 * Answers the prompts with modal Qt boxes, so each call returns only once the user has closed the
 * box. The file dialogs are built afresh per call from the settings in the dialog object, which is
 * only read; the choice goes back as the return value, empty on cancel.
 */
#include "winapi/vcl/Prompts.h"

#include "winapi/vcl/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace velmora::vcl {

namespace {
QString title()
{
    return QApplication::applicationDisplayName();
}
}

void QtPrompts::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, title(), text, QMessageBox::Ok);
}

void QtPrompts::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, title(), text, QMessageBox::Ok);
}

bool QtPrompts::confirm(QWidget* parent, const QString& text)
{
    // No is the default button, so Enter pressed at once declines, and closing the box without
    // choosing Yes gives false as well.
    return QMessageBox::question(parent, title(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QStringList QtPrompts::openFiles(QWidget* parent, const TOpenDialog& dialog)
{
    QFileDialog box(parent, dialog.Title, dialog.InitialDir, dialog.qtFilter());
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(dialog.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    box.setOption(QFileDialog::ReadOnly, false);
    box.setSizeGripEnabled(true);
    if (box.exec() != QDialog::Accepted)
        return {};
    return box.selectedFiles();
}

QString QtPrompts::saveFile(QWidget* parent, const TSaveDialog& dialog)
{
    QFileDialog box(parent, dialog.Title, dialog.InitialDir, dialog.qtFilter());
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setDefaultSuffix(dialog.DefaultExt);
    // A name typed without an extension gets the chosen type's.
    QObject::connect(&box, &QFileDialog::filterSelected, &box, [&box](const QString& filter) {
        // For "MIDI (*.mid *.midi)" the match is at 6, the rest from 8 is "mid *.midi)", and
        // cutting at the first blank or bracket leaves "mid". A filter without "*." keeps the
        // suffix set before.
        const auto star = filter.indexOf(QStringLiteral("*."));
        if (star >= 0)
            box.setDefaultSuffix(filter.mid(star + 2).section(QRegularExpression(QStringLiteral("[ )]")), 0, 0));
    });
    // The platform's overwrite confirmation stays on.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return box.selectedFiles().first();
}

}
