/*
 * Builds a bash completion script as text from the table of options. bashCompletion() walks the
 * table once: the spellings of each option go into the list offered after a dash, and an option
 * that takes a value also gets a case branch keyed on the previous word. The text of a branch's
 * body doubles as the key by which options that complete alike are merged. The fixed head opens
 * the function and its case, and the fixed tail completes plain arguments and registers the
 * function.
 */
#include "cli/OptionPages.h"

#include "cli/OptionTable.h"

#include <utility>
#include <vector>

namespace velmora::cli {

namespace {

constexpr std::size_t kWidth = 79;

const char* const kHead = R"bash(# bash completion for velmora-convert                      -*- shell-script -*-
# Written by velmora-convert-pages from the converter's table of options
# (cli/OptionTable.cpp) when it is built.

_velmora_convert()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
)bash";

// Reached only when no branch returned and the current word does not start with a dash, so plain
// arguments complete to MIDI files.
const char* const kTail = R"bash(
    _filedir '@(mid|midi|kar|rmi)'
} &&
    complete -F _velmora_convert velmora-convert
)bash";

// `words` joined by blanks: the first line after `first`, then lines
// indented by `indent`, none wider than kWidth.
std::string wrapped(const std::string& first, const std::vector<std::string>& words, const std::string& indent)
{
    std::string text = first;
    std::size_t lineStart = 0;
    bool atStart = true;
    for (const auto& word : words) {
        // The 1 is the blank before the word: a line of 70 characters still takes a word of 8 (79
        // in all), but 9 starts a new line. The indent counts, since lineStart is set before it is
        // added. The first word of a line skips this test, so a long word is put down whole.
        if (!atStart && text.size() - lineStart + 1 + word.size() > kWidth) {
            text += "\n";
            lineStart = text.size();
            text += indent;
            atStart = true;
        }
        if (!atStart)
            text += " ";
        text += word;
        atStart = false;
    }
    return text;
}

std::string joined(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// What the script does after the option: the lines of a case branch.
std::string valueLines(const Completion& completion)
{
    const std::string in = "            ";
    switch (completion.kind) {
    case Completion::Kind::Anything:
        return in + "return\n";
    case Completion::Kind::Files:
        // Without words this is a bare _filedir, which offers all files; the words mid and kar
        // give _filedir '@(mid|kar)'.
        return in + "_filedir" + (completion.words.empty() ? "" : " '@(" + joined(completion.words, "|") + ")'") + "\n"
            + in + "return\n";
    case Completion::Kind::FilesOrStandard:
        // The dash is appended after _filedir has filled COMPREPLY, so it joins the files found.
        return in + "# A file, or - for standard input or output.\n" + in + "_filedir\n" + in
            + "[[ -z $cur || $cur == - ]] && COMPREPLY+=(-)\n" + in + "return\n";
    case Completion::Kind::Words:
        return in + "COMPREPLY=($(compgen -W \"" + joined(completion.words, " ") + "\" -- \"$cur\"))\n" + in
            + "return\n";
    }
    return {};
}

std::vector<std::string> spellings(const Option& option)
{
    std::vector<std::string> names;
    if (option.shortName)
        names.push_back(std::string("-") + option.shortName);
    names.push_back("--" + option.name);
    return names;
}

}

std::string bashCompletion()
{
    // One branch per way of completing a value, naming every option that
    // completes that way.
    std::vector<std::pair<std::string, std::vector<std::string>>> branches;
    std::vector<std::string> everyName;
    for (const auto& option : optionTable()) {
        const auto names = spellings(option);
        everyName.insert(everyName.end(), names.begin(), names.end());
        // A plain flag gets no branch, so the word after it completes as if the flag were not
        // there.
        if (option.argument.empty())
            continue;
        const std::string lines = valueLines(option.completion);
        auto branch = branches.begin();
        // A linear search keeps the branches in the order the table first needs them, which keeps
        // the script stable from one build to the next.
        while (branch != branches.end() && branch->first != lines)
            ++branch;
        if (branch == branches.end())
            branches.emplace_back(lines, names);
        else
            branch->second.insert(branch->second.end(), names.begin(), names.end());
    }

    std::string script = kHead;
    for (const auto& [lines, names] : branches)
        script += "        " + joined(names, " | ") + ")\n" + lines + "            ;;\n";
    script += "    esac\n\n    if [[ $cur == -* ]]; then\n";
    script += wrapped("        COMPREPLY=($(compgen -W \"", everyName, "            ") + "\" -- \"$cur\"))\n";
    script += "        return\n    fi\n";
    return script + kTail;
}

}
