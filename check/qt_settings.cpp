#include "check/qt_settings.h"

#include <windows.h>

#include "check/profile.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::Narrow;
using common::SameName;
using common::SplitLines;

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char Control(char letter) {
    switch (letter) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        case '0': return '\0';
        default: return letter;  // \\ \" \' \? and any other stand for themselves
    }
}

// The value's code units: escapes resolved, quotes dropped. Plain bytes
// stay bytes (UTF-8 in Qt 6's text), each escape gives one unit.
std::u16string Units(const std::string& raw, bool* escapedAboveByte) {
    std::u16string units;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c != '\\' || i + 1 == raw.size()) {
            units += static_cast<char16_t>(static_cast<unsigned char>(c));
        } else if (raw[i + 1] == 'x' && i + 2 < raw.size() && HexDigit(raw[i + 2]) >= 0) {
            unsigned unit = 0;
            for (i += 2; i < raw.size() && HexDigit(raw[i]) >= 0; ++i) unit = (unit << 4) | HexDigit(raw[i]);
            --i;
            *escapedAboveByte = *escapedAboveByte || (unit & 0xFFFF) > 0xFF;
            units += static_cast<char16_t>(unit);
        } else {
            units += static_cast<char16_t>(static_cast<unsigned char>(Control(raw[++i])));
        }
    }
    return units;
}

std::string Unescaped(std::string raw) {
    raw = Trimmed(raw);
    const bool byteArray = raw.compare(0, 11, "@ByteArray(") == 0 && raw.back() == ')';
    if (byteArray) raw = raw.substr(11, raw.size() - 12);
    bool escapedAboveByte = false;
    const std::u16string units = Units(raw, &escapedAboveByte);
    // Units of a byte each are bytes: raw UTF-8, a byte array's escaped
    // UTF-8, or ASCII. Larger escapes are Qt 5's UTF-16 of a QString (in a
    // byte array Qt would read them as '?', but take what the writer meant).
    if (!escapedAboveByte) {
        std::string bytes;
        for (const char16_t unit : units) bytes += static_cast<char>(unit);
        return bytes;
    }
    std::wstring wide;
    for (const char16_t unit : units) {
        // Raw bytes of UTF-8 beside Qt 5's escapes do not occur; take them as Latin-1.
        wide += static_cast<wchar_t>(unit);
    }
    return Narrow(wide);
}

}  // namespace

std::string QtSettingsValue(const std::string& text, const std::string& section, const std::string& key) {
    std::string current;
    for (const std::string& rawLine : SplitLines(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text)) {
        const std::string line = Trimmed(rawLine);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[' && line.find(']') != std::string::npos) {
            current = Trimmed(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !SameName(current, section)) continue;
        if (SameName(Trimmed(line.substr(0, equals)), key)) return Unescaped(line.substr(equals + 1));
    }
    return "";
}

}  // namespace corvane::check
