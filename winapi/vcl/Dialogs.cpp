/*
 * Translates filters to Qt's syntax and runs file dialogs through the owning window's prompts; a
 * cancelled dialog leaves the earlier results untouched.
 */
#include "winapi/vcl/Dialogs.h"

#include "winapi/vcl/Form.h"
#include "winapi/vcl/Prompts.h"

namespace velmora::vcl {

QString TFileDialog::qtFilter() const
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    // Parts go in pairs: "A|*.a;*.b|C|*.c" becomes "A (*.a *.b);;C (*.c)", and a last part without
    // a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

bool TOpenDialog::Execute(QWidget* parent)
{
    const QStringList chosen = PromptsOf(this).openFiles(parent, *this);
    if (chosen.isEmpty())
        return false;
    Files = chosen;
    FileName = chosen.first();
    return true;
}

bool TSaveDialog::Execute(QWidget* parent)
{
    const QString chosen = PromptsOf(this).saveFile(parent, *this);
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}

}
