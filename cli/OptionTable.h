#pragma once

// The converter's options, each written once: how it is spelled, what
// --help and the manual say of it, what the shell offers for its value, and
// the handler that reads and checks the value. The parser and --help are
// made from this table when the program runs, the manual's OPTIONS and the
// bash completion when it is built (velmora-convert-pages). A new option is
// a new row, and nothing else.

#include "cli/ConvertOptions.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

struct Option;

// What a handler is given: its option's value, and the rest of the command
// line to ask about.
class OptionInput {
public:
    OptionInput(const Option& option, const QCommandLineParser& parser);

    QString value() const;
    // Every value of an option given more than once, in order.
    QStringList values() const;
    // The value in double quotes, as messages show it.
    std::string quotedValue() const;
    // Whether the command line also gives the option named `name` (a name of
    // the table: anything else is a fault of the program).
    bool given(std::string_view name) const;
    // "--NAME".
    std::string spelling() const;
    // "--NAME: " and `message`.
    std::string refusal(const std::string& message) const;

private:
    const Option& option_;
    const QCommandLineParser& parser_;
};

// Reads the option's value into `options`; the message that refuses it, or
// nothing. Called only for an option the command line gives.
using OptionHandler = std::string (*)(const OptionInput& input, ConvertOptions& options);

// What the shell offers as the option's value.
struct Completion {
    enum class Kind {
        Anything,         // nothing to offer: a number, a length
        Files,            // files with one of `words` as extension (any, when none)
        FilesOrStandard,  // a file, or - for standard input or output
        Words,            // one of `words`
    };
    Kind kind = Kind::Anything;
    std::vector<std::string> words{};
};

// A value that is a word with a meaning of its own, with its own entry in
// --help and the manual ("--loudness off").
struct NamedValue {
    std::string value{};
    std::string help{};
    std::string manual{};
};

// The headings of --help.
enum class OptionGroup { General, Music };

// Every member has an initialiser, so that a row names only what it has.
struct Option {
    std::string name{};      // without the dashes: "format"
    char shortName = 0;      // 'f'; 0 for none
    std::string argument{};  // the value's name in --help and the manual ("N"); empty for a switch
    OptionGroup group = OptionGroup::General;
    // --help's text, broken into lines as --help shows them; --help indents
    // each line after the first under the first.
    std::string help{};
    // The manual's paragraph, in roff.
    std::string manual{};
    Completion completion{};
    OptionHandler handler = nullptr;
    std::vector<NamedValue> namedValues{};
    // --help and --version: answered whatever else the command line holds,
    // which is then not checked.
    bool answersAlone = false;
};

// In the order --help and the manual list them, which is also the order
// the values are checked in.
const std::vector<Option>& optionTable();

// The row of the option with the long name `name`, or nullptr.
const Option* findOption(std::string_view name);

}
