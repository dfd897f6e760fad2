/*
 * Splits configuration text into lines, each remembering whether it ended with "\n", so
 * joinLines(splitLines(x)) gives x back byte for byte: "a\nb" becomes {"a", true} and {"b",
 * false}, and joins back to "a\nb". The other functions read sections and keys from that text
 * without changing it.
 */
#include "privhelper/inilines.h"

namespace vododa::privhelper {

std::vector<Line> splitLines(const std::string &bytes)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    // A text ending in "\n" gets no empty last line, and an empty text gets no lines at all.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back({bytes.substr(start), false});
            break;
        }
        lines.push_back({bytes.substr(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<Line> &lines)
{
    std::string out;
    for (const Line &l : lines)
        out += l.text + (l.newline ? "\n" : "");
    return out;
}

std::string trimmed(const std::string &s)
{
    const char *blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // Example: "  a b \r" becomes "a b"; a line of only blanks becomes empty.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> sectionOf(const std::string &text)
{
    const std::string t = trimmed(text);
    // "[]" opens the section with an empty name; "[x] # note" opens none, since its last character
    // is not ']'.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return t.substr(1, t.size() - 2);
}

std::optional<std::pair<std::string, std::string>> keyOf(const std::string &text)
{
    const std::string t = trimmed(text);
    if (t.empty() || t.front() == '#' || t.front() == ';')
        return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    // Only the first '=' splits: "a = b = c" gives the key "a" and the value "b = c"; "=v" gives
    // an empty key.
    return std::make_pair(trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1)));
}

std::string keyLine(const Line &old, const std::string &key, const std::string &value)
{
    std::string text = key + "=" + value;
    // Only a carriage return at the very end of the old line is kept.
    if (!old.text.empty() && old.text.back() == '\r')
        text += '\r';
    return text;
}

std::string iniValue(const std::string &bytes, const std::string &section, const std::string &key)
{
    std::string current, value;
    // Keys before any section header count as section "", and a later occurrence overwrites an
    // earlier one.
    for (const Line &l : splitLines(bytes)) {
        if (const auto s = sectionOf(l.text)) {
            current = *s;
        } else if (const auto kv = keyOf(l.text); kv && current == section && kv->first == key) {
            value = kv->second;
        }
    }
    return value;
}

} // namespace vododa::privhelper
