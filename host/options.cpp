/*
 * Turns the command line into Options and converts game versions between text and one packed
 * number. ParseOptions takes the arguments in turn, checking each value as it comes, and tests
 * which options go together once all are read. ParseRuntime and RuntimeName are opposite
 * directions of the same packing: major in the top 8 bits, minor in the next 8, then 12 bits of
 * patch and 4 of build. Both number helpers report failure by their return value, and the callers
 * word the error.
 */
#include "options.h"

#include <cstdlib>

#include "report.h"

namespace host {

const char kUsage[] =
    "usage: corvane-host [--runtime V] [--editor] [--init] [--ini FILE | --set KEY=VALUE ...]\n"
    "                    [--dll PATH] [--json] [--trace] [--dismiss-box]\n"
    "       corvane-host --game DIR [--mod DIR] [--runtime V] [--dll PATH] [--json] [--trace]\n"
    "  --runtime V    game version (1.10.26) or the host's hex number (0x010A01A0); default 1.10.26\n"
    "  --editor       run as if inside the game's editor\n"
    "  --init         call Init instead of the query and the load\n"
    "  --ini FILE     settings file to use; --set KEY=VALUE writes one (repeatable)\n"
    "  --dll PATH     the plugin; default Corvane.dll beside this program\n"
    "  --json         the report as one JSON object\n"
    "  --trace        also report every setting read and protection change\n"
    "  --dismiss-box  dismiss the plugin's message box and report its text\n"
    "  --time         time LoadLibrary, the query and the load, with no hooks in between\n"
    "  --game DIR     a real game folder (the one with Fallout4.exe): its version, its F4SE, its\n"
    "                 Data\\F4SE\\Plugins\\Corvane.dll and Corvane.ini; findings before the report\n"
    "  --mod DIR      with --game: a mod manager's folder for Corvane (with F4SE\\Plugins), whose\n"
    "                 Corvane.dll and Corvane.ini take the place of those under Data\n"
    "exit status: 0 the run went through; 2 a bad argument or a missing file; 3 (with --game)\n"
    "  the run went through, but Corvane will change nothing in that game\n"
    "test options:\n"
    "  --steps LIST   calls in order: query, load, init, probe, unload, kill, ini:FILE, noini\n"
    "  --documents DIR          the documents folder that the plugin is given\n"
    "  --documents-fail HR:ERR  the documents folder lookup fails with HR, last error ERR\n"
    "  --fail-protect OFFSET    the protection change at that offset fails\n";

namespace {

// Accepts text only if strtoull consumes it to the end. The sign test is needed because strtoull
// takes "-1" and wraps it to a huge value. A number too large for the type comes back as the
// type's maximum, which is above each limit used here. *value may be written even when the answer
// is false.
bool ParseNumber(const std::string& text, int base, unsigned long long limit,
                 unsigned long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, base);
    return *end == '\0' && *value <= limit && text[0] != '-' && text[0] != '+';
}

// The prefix is required and at least one character must follow it, so "0x" alone is refused.
// *value changes only on success, which lets ParseRuntime go on to try the dotted form.
bool ParseHex(const std::string& text, std::uint32_t* value) {
    unsigned long long number = 0;
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    if (!ParseNumber(text.substr(2), 16, 0xFFFFFFFFull, &number)) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

// 1.10.26 becomes 1 << 24 | 10 << 16 | 26 << 4, that is 0x010A01A0, the same number that the hex
// form can give directly. Only the hex form can set the low four bits, the build.
bool ParseRuntime(const std::string& text, std::uint32_t* runtime) {
    if (ParseHex(text, runtime)) return true;
    unsigned long long part[3] = {};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string::npos)) return false;
        const std::string piece = text.substr(start, last ? std::string::npos : dot - start);
        // The limits are the widths of the packed fields, 12 bits for the last part and 8 for the
        // others, so no part can spill into its neighbour.
        if (!ParseNumber(piece, 10, i == 2 ? 0xFFF : 0xFF, &part[i])) return false;
        start = dot + 1;
    }
    *runtime = static_cast<std::uint32_t>((part[0] << 24) | (part[1] << 16) | (part[2] << 4));
    return true;
}

// 0x010A01A0 gives "1.10.26" and 0x010A01A1 gives "1.10.26 build 1".
std::string RuntimeName(std::uint32_t runtime) {
    std::string name = Format("%u.%u.%u", runtime >> 24, (runtime >> 16) & 0xFF, (runtime >> 4) & 0xFFF);
    if ((runtime & 0xF) != 0) name += Format(" build %u", runtime & 0xF);
    return name;
}

// Stops at the first bad argument with false and a message in *error; options then keeps whatever
// was set before it.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option with a value must be named here as well as in the chain below. Otherwise its
        // value stays empty and the next argument is read as an option.
        const bool takesValue = option == "--runtime" || option == "--game" || option == "--mod" ||
                                option == "--ini" || option == "--set" || option == "--dll" || option == "--steps" || option == "--documents" ||
                                option == "--documents-fail" || option == "--fail-protect";
        if (takesValue && i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        // Moves i past the value. Whatever comes next is taken, even if it looks like an option:
        // --ini --json names a file called --json.
        const std::string value = takesValue ? argv[++i] : "";
        if (option == "--runtime") {
            if (!ParseRuntime(value, &options->runtime)) {
                *error = "--runtime " + value + ": neither a game version (1.10.26) nor a hex number (0x010A01A0)";
                return false;
            }
            options->runtimeGiven = true;
        } else if (option == "--game") {
            options->game = value;
        } else if (option == "--mod") {
            options->mod = value;
        } else if (option == "--editor") {
            options->editor = true;
        } else if (option == "--init") {
            options->init = true;
        } else if (option == "--ini") {
            options->ini = value;
        } else if (option == "--set") {
            // Splits at the first equals sign only to check that a key is there: "=5" is refused,
            // while "KEY=" and "KEY=a=b" pass. The text is stored whole.
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                *error = "--set " + value + ": expected KEY=VALUE";
                return false;
            }
            options->sets.push_back(value);
        } else if (option == "--dll") {
            options->dll = value;
        } else if (option == "--json") {
            options->json = true;
        } else if (option == "--trace") {
            options->trace = true;
        } else if (option == "--dismiss-box") {
            options->dismissBox = true;
        } else if (option == "--time") {
            options->time = true;
        } else if (option == "--steps") {
            std::size_t start = 0;
            // The bound includes value.size() so that an empty list or a trailing comma yields an
            // empty step, which is refused as unknown. For "query,load" start goes from 0 to 6.
            while (start <= value.size()) {
                const std::size_t comma = value.find(',', start);
                const std::string step = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                // ini: is matched as a prefix, and the rest is the file name. The list is split at
                // commas first, so that name cannot contain one.
                const bool known = step == "query" || step == "load" || step == "init" || step == "probe" ||
                                   step == "unload" || step == "kill" || step == "noini" ||
                                   step.rfind("ini:", 0) == 0;
                if (!known) {
                    *error = "--steps: unknown step '" + step + "'";
                    return false;
                }
                options->steps.push_back(step);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (option == "--documents") {
            options->documents = value;
        } else if (option == "--documents-fail") {
            const std::size_t colon = value.find(':');
            unsigned long long result = 0, lastError = 0;
            // Base 0 lets each number be decimal, hex with 0x, or octal with a leading zero:
            // 0x80004005:5 is accepted.
            if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0, 0xFFFFFFFFull, &result) ||
                !ParseNumber(value.substr(colon + 1), 0, 0xFFFFFFFFull, &lastError)) {
                *error = "--documents-fail " + value + ": expected RESULT:LASTERROR";
                return false;
            }
            options->documentsFail = true;
            // Going through 32 bits keeps the sign bit, since long has 32 bits on Windows:
            // 0x80004005 turns negative, as a failing HRESULT must be.
            options->documentsResult = static_cast<long>(static_cast<std::uint32_t>(result));
            options->documentsLastError = static_cast<std::uint32_t>(lastError);
        } else if (option == "--fail-protect") {
            std::uint32_t offset = 0;
            if (!ParseHex(value, &offset)) {
                *error = "--fail-protect " + value + ": expected a hex offset such as 0xB94ADB";
                return false;
            }
            options->failProtect.push_back(offset);
        } else if (option == "--help" || option == "-h") {
            *error = "help";
            return false;
        } else {
            *error = "unknown option " + option;
            return false;
        }
    }
    // These checks wait until every argument is read, so the order of the options makes no
    // difference.
    if (options->time && (options->init || !options->steps.empty())) {
        *error = "--time times the query and the load; it takes no --init or --steps";
        return false;
    }
    if (!options->mod.empty() && options->game.empty()) {
        *error = "--mod goes with --game";
        return false;
    }
    if (!options->game.empty() &&
        (!options->ini.empty() || !options->sets.empty() || !options->steps.empty() || options->time)) {
        *error = "--game reads the game's own settings file; it takes no --ini, --set, --steps or --time";
        return false;
    }
    // Run looks at --ini first and would pass over the --set lines without a word.
    if (!options->ini.empty() && !options->sets.empty()) {
        *error = "--ini and --set exclude each other";
        return false;
    }
    return true;
}

}  // namespace host
