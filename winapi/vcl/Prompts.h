#pragma once

// Everything that asks the user something or tells them something in a modal
// box goes through one object that its window is given (see TForm), so tests
// can answer in the user's place.

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora::vcl {

class TOpenDialog;
class TSaveDialog;

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // True for Yes.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // Empty on cancel.
    virtual QStringList openFiles(QWidget* parent, const TOpenDialog& dialog) = 0;
    virtual QString saveFile(QWidget* parent, const TSaveDialog& dialog) = 0;
};

// The real boxes and dialogs.
class QtPrompts : public Prompts {
public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    QStringList openFiles(QWidget* parent, const TOpenDialog& dialog) override;
    QString saveFile(QWidget* parent, const TSaveDialog& dialog) override;
};

}
