#pragma once

// File-open and file-save dialogs: design-time settings plus Execute(),
// which runs the dialog through the prompts of the window that owns it.

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace velmora::vcl {

class TFileDialog : public QObject {
public:
    explicit TFileDialog(QObject* owner) : QObject(owner) { }

    // "Description|pattern;pattern|Description|pattern..."
    QString Filter;
    QString Title;
    QString InitialDir;
    QString DefaultExt;  // without the dot

    // Filter in the form QFileDialog takes: "MIDI (*.mid *.midi)".
    QString qtFilter() const;
};

class TOpenDialog : public TFileDialog {
public:
    using TFileDialog::TFileDialog;

    bool AllowMultiSelect = false;
    QStringList Files;  // full paths, in the order the dialog lists them
    QString FileName;

    // False when the user cancelled.
    bool Execute(QWidget* parent = nullptr);
};

class TSaveDialog : public TFileDialog {
public:
    using TFileDialog::TFileDialog;

    QString FileName;

    bool Execute(QWidget* parent = nullptr);
};

}
