/*
 * Writes JSON straight into strings, with no tree behind it. A JsonObject holds its members
 * already joined by commas but without braces, which text() puts around a copy, so an object can
 * still grow after it has been read. The add functions all end in addRaw(), which alone escapes
 * the name and places the comma. Names are not checked for duplicates.
 */
#include "cli/Json.h"

#include "base/Utf8.h"

#include <cmath>
#include <cstdio>

namespace velmora::cli {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Plain char may be signed, and a byte from 0x80 up would then compare as negative and
        // miss the test below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = base::utf8CharacterLength(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json)
{
    if (!body_.empty())
        body_ += ',';
    body_ += jsonString(name);
    body_ += ':';
    body_ += json;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::string_view value)
{
    return addRaw(name, jsonString(value));
}

JsonObject& JsonObject::add(std::string_view name, std::int64_t value)
{
    return addRaw(name, std::to_string(value));
}

JsonObject& JsonObject::add(std::string_view name, double value, int decimals)
{
    // printf would write nan or inf here, and JSON has no such numbers.
    if (!std::isfinite(value))
        return addNull(name);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return addRaw(name, text);
}

JsonObject& JsonObject::add(std::string_view name, std::optional<double> value, int decimals)
{
    return value ? add(name, *value, decimals) : addNull(name);
}

JsonObject& JsonObject::add(std::string_view name, bool value)
{
    return addRaw(name, value ? "true" : "false");
}

JsonObject& JsonObject::addNull(std::string_view name)
{
    return addRaw(name, "null");
}

JsonObject& JsonObject::add(std::string_view name, const JsonObject& value)
{
    // The text is copied now, so later additions to `value` do not show up here.
    return addRaw(name, value.text());
}

JsonObject& JsonObject::add(std::string_view name, const std::vector<std::string>& strings)
{
    std::string list = "[";
    for (std::size_t i = 0; i < strings.size(); ++i)
        list += (i ? "," : "") + jsonString(strings[i]);
    return addRaw(name, list + "]");
}

JsonObject& JsonObject::add(std::string_view name, const std::vector<JsonObject>& objects)
{
    std::string list = "[";
    for (std::size_t i = 0; i < objects.size(); ++i)
        list += (i ? "," : "") + objects[i].text();
    return addRaw(name, list + "]");
}

}
