/*
 * Turns the table of options into roff. Each option, in the table's order, becomes a tagged
 * paragraph, followed at once by one for each of its named values. The names are escaped here; the
 * manual texts go in unchanged and must already be roff.
 */
#include "cli/OptionPages.h"

#include "cli/OptionTable.h"

namespace velmora::cli {

namespace {

// Every hyphen as roff's minus, as man pages write options.
std::string withMinus(const std::string& text)
{
    std::string roff;
    for (const char c : text) {
        if (c == '-')
            roff += '\\';
        roff += c;
    }
    return roff;
}

// The paragraph's tag: the option in bold, its value in italics.
std::string tag(const Option& option)
{
    const std::string name = "\\-\\-" + withMinus(option.name);
    if (option.shortName) {
        // .BR alternates bold and roman, so the comma between the names is roman: .BR \-o ", "
        // \-\-output " \fITARGET\fR".
        const std::string both = std::string(".BR \\-") + option.shortName + " \", \" " + name;
        return option.argument.empty() ? both : both + " \" \\fI" + option.argument + "\\fR\"";
    }
    return option.argument.empty() ? ".B " + name : ".BI " + name + " \" " + option.argument + "\"";
}

std::string paragraph(const std::string& tag, const std::string& text)
{
    return ".TP\n" + tag + "\n" + text + "\n";
}

}

std::string manualOptions()
{
    std::string roff;
    for (const auto& option : optionTable()) {
        roff += paragraph(tag(option), option.manual);
        for (const auto& named : option.namedValues)
            roff += paragraph(".B \\-\\-" + withMinus(option.name) + " " + withMinus(named.value), named.manual);
    }
    return roff;
}

}
