// The lines of a display manager's INI-style configuration, read and changed without
// touching any byte the change does not need: sections, keys, comments and line ends kept.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vododa::privhelper {

// One line of a configuration file: its text without the line end, and whether it had one.
struct Line {
    std::string text;
    bool newline = true;
};

std::vector<Line> splitLines(const std::string &bytes);
std::string joinLines(const std::vector<Line> &lines);

// `s` without blanks, tabs and carriage returns at either end.
std::string trimmed(const std::string &s);

// The section a "[name]" line opens, or none.
std::optional<std::string> sectionOf(const std::string &text);

// The key of a "key=value" line (comments are none), and its value.
std::optional<std::pair<std::string, std::string>> keyOf(const std::string &text);

// A replacement for a key's line, with the line's carriage return kept.
std::string keyLine(const Line &old, const std::string &key, const std::string &value);

// The value of `key` in `section` (its last occurrence), empty when absent.
std::string iniValue(const std::string &bytes, const std::string &section, const std::string &key);

} // namespace vododa::privhelper
