#pragma once

// Just enough JSON to write a report: one object on one line, fields in the
// order they are added. Strings are escaped as RFC 8259 asks; bytes that are
// not valid UTF-8 (a file name may hold any) become U+FFFD, so every line
// stays valid JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

std::string jsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& add(std::string_view name, std::string_view value);
    JsonObject& add(std::string_view name, const char* value) { return add(name, std::string_view(value)); }
    JsonObject& add(std::string_view name, std::int64_t value);
    JsonObject& add(std::string_view name, int value) { return add(name, static_cast<std::int64_t>(value)); }
    JsonObject& add(std::string_view name, std::size_t value) { return add(name, static_cast<std::int64_t>(value)); }
    // A number with `decimals` places; NaN and infinities become null.
    JsonObject& add(std::string_view name, double value, int decimals);
    JsonObject& add(std::string_view name, std::optional<double> value, int decimals);
    JsonObject& add(std::string_view name, bool value);
    JsonObject& addNull(std::string_view name);
    JsonObject& add(std::string_view name, const JsonObject& value);
    JsonObject& add(std::string_view name, const std::vector<std::string>& strings);
    JsonObject& add(std::string_view name, const std::vector<JsonObject>& objects);
    // `json` must be a JSON value already.
    JsonObject& addRaw(std::string_view name, std::string_view json);

    std::string text() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

}
