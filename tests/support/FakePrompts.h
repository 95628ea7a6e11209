#pragma once

// Answers the program's modal boxes and file dialogs in the user's place,
// and keeps what they showed.

#include "winapi/vcl/Dialogs.h"
#include "winapi/vcl/Prompts.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace velmora::test {

class FakePrompts : public vcl::Prompts {
public:
    // Queued answers; an empty answer is a cancel.
    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<bool> confirmAnswers;
    // Run while an information or error box is "open", as its own message
    // loop would.
    std::function<void()> whileInformationShown;
    std::function<void()> whileErrorShown;

    QStringList informations;
    QStringList errors;
    QStringList confirmations;
    QStringList openFilters;
    QStringList saveFilters;
    QStringList saveSuffixes;

    void information(QWidget*, const QString& text) override
    {
        informations << text;
        if (whileInformationShown)
            whileInformationShown();
    }
    void error(QWidget*, const QString& text) override
    {
        errors << text;
        if (whileErrorShown)
            whileErrorShown();
    }
    bool confirm(QWidget*, const QString& text) override
    {
        confirmations << text;
        if (confirmAnswers.empty())
            return false;
        const bool yes = confirmAnswers.front();
        confirmAnswers.pop_front();
        return yes;
    }
    QStringList openFiles(QWidget*, const vcl::TOpenDialog& dialog) override
    {
        openFilters << dialog.Filter;
        if (openAnswers.empty())
            return {};
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString saveFile(QWidget*, const vcl::TSaveDialog& dialog) override
    {
        saveFilters << dialog.Filter;
        saveSuffixes << dialog.DefaultExt;
        if (saveAnswers.empty())
            return {};
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
};

}
