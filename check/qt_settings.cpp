#include "check/qt_settings.h"

#include <algorithm>
#include <vector>

#include "check/profile.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::Narrow;
using common::SameName;
using common::SplitLines;
using common::Wide;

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

// One piece of a value: a plain byte of the file, or the code unit of an escape.
struct Piece {
    unsigned unit;
    bool escaped;
};

// The value's pieces: escapes resolved, quotes dropped.
std::vector<Piece> Pieces(const std::string& raw) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '"') continue;
        if (c != '\\' || i + 1 == raw.size()) {
            pieces.push_back({c, false});
        } else if (raw[i + 1] == 'x' && i + 2 < raw.size() && HexDigit(raw[i + 2]) >= 0) {
            unsigned unit = 0;
            for (i += 2; i < raw.size() && HexDigit(raw[i]) >= 0; ++i) unit = ((unit << 4) | HexDigit(raw[i])) & 0xFFFF;
            --i;
            pieces.push_back({unit, true});
        } else {
            pieces.push_back({static_cast<unsigned char>(Control(raw[++i])), true});
        }
    }
    return pieces;
}

std::string Unescaped(std::string raw) {
    raw = Trimmed(raw);
    const bool byteArray = raw.compare(0, 11, "@ByteArray(") == 0 && raw.back() == ')';
    if (byteArray) raw = raw.substr(11, raw.size() - 12);
    const std::vector<Piece> pieces = Pieces(raw);
    const bool wideEscape = std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.unit > 0xFF; });
    // A byte array's pieces are its bytes, UTF-8 as Mod Organizer writes
    // them. In a string, plain bytes are UTF-8 (Qt 6 writes letters so) and
    // each escape is a UTF-16 code unit (Qt 5's). Escapes above a byte in a
    // byte array Qt reads as '?', and Mod Organizer never writes them: they
    // are taken as the UTF-16 that whoever wrote them meant.
    std::wstring text;
    std::string bytes;
    for (const Piece& piece : pieces) {
        if ((byteArray && !wideEscape) || !piece.escaped) {
            bytes += static_cast<char>(piece.unit);
            continue;
        }
        text += Wide(bytes) + static_cast<wchar_t>(piece.unit);
        bytes.clear();
    }
    return Narrow(text + Wide(bytes));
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
