// Every option of the table, where the user meets it: in --help, in the
// manual page and in the bash completion the build writes from the table;
// and none there that the table lacks.

#include "cli/OptionTable.h"
#include "tests/cli/CommandKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace velmora::cli::test {
namespace {

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text` as a regular expression that matches just it.
std::string literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([|.*+?()\[\]{}\\^$])"), R"(\$&)");
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::set<std::string> found(const std::string& text, const std::string& pattern, int group = 0)
{
    std::set<std::string> all;
    const std::regex expression(pattern);
    for (auto at = std::sregex_iterator(text.begin(), text.end(), expression); at != std::sregex_iterator(); ++at)
        all.insert((*at)[group].str());
    return all;
}

std::vector<std::string> words(const std::string& text, char separator = ' ')
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, separator);)
        if (!word.empty())
            all.push_back(word);
    return all;
}

// "\-\-skip\-existing" as "--skip-existing".
std::string withoutRoff(std::string text)
{
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// The section of the manual page from ".SH NAME" to the next heading.
std::string manualSection(const std::string& page, const std::string& name)
{
    const auto start = page.find(".SH " + name + "\n");
    if (start == std::string::npos)
        return {};
    return page.substr(start, page.find("\n.SH ", start + 1) + 1 - start);
}

// The bash completion's case branches: each name of a label, with what
// the branch does.
std::map<std::string, std::string> completionBranches(const std::string& script)
{
    std::map<std::string, std::string> branches;
    const std::regex branch(R"(\n {8}([^\n()]+)\)\n([\s\S]*?);;)");
    for (auto at = std::sregex_iterator(script.begin(), script.end(), branch); at != std::sregex_iterator(); ++at)
        for (const auto& name : words((*at)[1].str()))
            if (name != "|")
                branches[name] = (*at)[2].str();
    return branches;
}

TEST(OptionTable, EveryOptionIsInTheHelpTheManualAndTheCompletionAndNoOtherOptionIs)
{
    const auto run = runConvert({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    const std::string& help = run.out;
    const std::string page = readFile(VELMORA_MANUAL_PAGE);
    const std::string manual = manualSection(page, "OPTIONS");
    const std::string script = readFile(VELMORA_COMPLETION);
    ASSERT_FALSE(manual.empty()) << page;
    const auto branches = completionBranches(script);
    std::smatch offered;
    const std::regex optionWords(R"re(\$cur == -\* \]\]; then\s+COMPREPLY=\(\$\(compgen -W "([^"]*)")re");
    ASSERT_TRUE(std::regex_search(script, offered, optionWords)) << script;
    const auto offeredNames = words(std::regex_replace(offered[1].str(), std::regex(R"(\s+)"), " "));

    std::set<std::string> names;
    std::size_t entries = 0;
    for (const auto& option : optionTable()) {
        const std::string name = "--" + option.name;
        const std::string shortName = option.shortName ? std::string("-") + option.shortName : "";
        SCOPED_TRACE(name);
        names.insert(name);
        if (!shortName.empty())
            names.insert(shortName);
        ASSERT_TRUE(option.handler);

        // --help: a line that begins with the option, its short name and its
        // value, then the first line of its text.
        std::string spelled = (shortName.empty() ? "      " : "  " + shortName + ", ") + name;
        if (!option.argument.empty())
            spelled += " " + option.argument;
        const std::regex helpLine("\n" + literal(spelled) + " +(.*)\n");
        std::smatch line;
        EXPECT_TRUE(std::regex_search(help, line, helpLine)) << help;
        if (!line.empty()) {
            EXPECT_EQ(line[1].str(), firstLine(option.help));
        }
        for (const auto& named : option.namedValues)
            EXPECT_NE(help.find("      " + name + " " + named.value + " "), std::string::npos) << named.value;

        // The manual: a paragraph whose tag names the option, its short name
        // and its value, with its text.
        const auto text = manual.find("\n" + option.manual + "\n");
        ASSERT_NE(text, std::string::npos) << manual;
        const auto tagStart = manual.rfind('\n', text - 1) + 1;
        const std::string tag = withoutRoff(manual.substr(tagStart, text - tagStart));
        EXPECT_EQ(manual.substr(manual.rfind(".TP\n", tagStart), 4), ".TP\n");
        EXPECT_NE(tag.find(name), std::string::npos) << tag;
        EXPECT_NE(tag.find(shortName), std::string::npos) << tag;
        EXPECT_NE(tag.find(option.argument), std::string::npos) << tag;
        for (const auto& named : option.namedValues) {
            const std::string paragraph = ".TP\n.B " + name + " " + named.value + "\n" + withoutRoff(named.manual);
            EXPECT_NE(withoutRoff(manual).find(paragraph), std::string::npos) << named.value;
        }
        entries += 1 + option.namedValues.size();

        // The completion: offered as an option, and its value as the table
        // says; a switch is followed by any other word.
        EXPECT_EQ(std::count(offeredNames.begin(), offeredNames.end(), name), 1);
        if (!shortName.empty()) {
            EXPECT_EQ(std::count(offeredNames.begin(), offeredNames.end(), shortName), 1);
        }
        const auto branch = branches.find(name);
        if (option.argument.empty()) {
            EXPECT_EQ(branch, branches.end());
            continue;
        }
        ASSERT_NE(branch, branches.end()) << script;
        if (!shortName.empty()) {
            EXPECT_EQ(branches.at(shortName), branch->second);
        }
        for (const auto& word : option.completion.words)
            EXPECT_TRUE(std::regex_search(branch->second, std::regex("[\" (|]" + literal(word) + "[\" )|]")))
                << word << " in " << branch->second;
    }

    std::size_t paragraphs = 0;
    for (std::size_t at = 0; (at = manual.find("\n.TP\n", at)) != std::string::npos; ++at)
        ++paragraphs;
    EXPECT_EQ(paragraphs, entries) << manual;
    EXPECT_EQ(offeredNames.size(), names.size());

    // What is spelled as an option anywhere in --help, the manual page or
    // the completion is an option of the table.
    std::set<std::string> spelled = found(help, R"(--[a-z][a-z-]*)");
    for (const auto& name : found(help, R"((^|\s)(-[a-z])[,\s])", 2))
        spelled.insert(name);
    for (const auto& name : found(page, R"(\\-\\-[a-z](\\-|[a-z])*)"))
        spelled.insert(withoutRoff(name));
    // (Short ones only where the page speaks of the converter: its examples
    // run other programs too.)
    for (const auto& name : found(manualSection(page, "SYNOPSIS") + manual, R"(\s(\\-[a-z])(\s|$|"))", 1))
        spelled.insert(withoutRoff(name));
    for (const auto& [name, lines] : branches)
        spelled.insert(name);
    for (const auto& name : spelled)
        EXPECT_TRUE(names.count(name)) << name << " is no option of the table";
}

}
}
