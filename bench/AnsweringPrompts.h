#pragma once

// Answers the window's file dialogs and boxes in the user's place during a
// benchmark run: the next queued files and target, "no" to every question.

#include "winapi/vcl/Prompts.h"

#include <QStringList>

#include <deque>

namespace velmora::bench {

class AnsweringPrompts final : public vcl::Prompts {
public:
    AnsweringPrompts() = default;
    AnsweringPrompts(const AnsweringPrompts&) = delete;
    AnsweringPrompts& operator=(const AnsweringPrompts&) = delete;

    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    QStringList errors;  // what the window reported as failures

    void information(QWidget*, const QString&) override { }
    void error(QWidget*, const QString& text) override { errors << text; }
    bool confirm(QWidget*, const QString&) override { return false; }
    QStringList openFiles(QWidget*, const vcl::TOpenDialog&) override { return next(openAnswers); }
    QString saveFile(QWidget*, const vcl::TSaveDialog&) override { return next(saveAnswers); }

private:
    template <typename T>
    static T next(std::deque<T>& answers)
    {
        if (answers.empty())
            return {};
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}
