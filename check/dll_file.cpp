/*
 * Decides from a file's bytes whether the 64-bit game could load it, and from its exports and
 * version resource whether it is Corvane. InspectDll reads the file and sorts out read failures;
 * InspectImage then walks the headers, where each test relies on the ones before it, and returns
 * at the first obstacle. LoadProblem reuses that verdict and adds a rule about the file's name.
 * The version resource is read through Windows from the path, not from the bytes in memory. The
 * texts are worded to follow a path in a sentence.
 */
#include "check/dll_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check {

using common::ReadBounded;
using common::Format;
using common::Narrow;
using common::Wide;
using common::WidePath;

namespace {

const char kFreshCopy[] = "put a fresh Corvane.dll from Corvane's archive in its place";

// The order here is not the header's: a section header holds the virtual size at 8 and the virtual
// address at 12, which is why the initialiser in InspectImage reads 12 first.
struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The bytes of a file and little-endian reads of them, 0 past its end.
struct Image {
    std::string bytes;
    // The bytes 64 86 give 0x8664. A read that would cross the end gives 0, so a damaged offset
    // ends in a failed comparison, not in a read outside the buffer.
    std::uint32_t U16(std::size_t at) const { return at + 2 <= bytes.size() ? Byte(at) | Byte(at + 1) << 8 : 0; }
    std::uint32_t U32(std::size_t at) const {
        return at + 4 <= bytes.size() ? U16(at) | U16(at + 2) << 16 : 0;
    }
    // Checks no range itself, so read through U16 or U32. The cast keeps a byte such as 0xF0 from
    // being sign-extended to 0xFFFFFFF0.
    std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(bytes[at]); }
};

// The file offset of a relative virtual address; 0 when no section holds it.
std::size_t OffsetOf(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& section : sections) {
        // Either size can be the larger: raw data is padded to the file's alignment, and a section
        // can be longer in memory than on disk. Address 0x2010 in a section at 0x2000 with raw
        // offset 0x600 gives 0x610. The result is not compared with the file's size; that is left
        // to the caller.
        const std::uint32_t size = std::max(section.virtualSize, section.rawSize);
        if (rva >= section.virtualAddress && rva - section.virtualAddress < size) {
            return rva - section.virtualAddress + section.rawOffset;
        }
    }
    return 0;
}

std::vector<std::string> ExportNames(const Image& image, const std::vector<Section>& sections, std::uint32_t rva) {
    std::vector<std::string> names;
    const std::size_t directory = OffsetOf(sections, rva);
    if (rva == 0 || directory == 0) return names;
    // In the export directory, 24 holds the number of names and 32 the address of a table of
    // 4-byte addresses, one for each name. The count comes from the file, so the loop is capped at
    // 4096 and a damaged count cannot keep it running.
    const std::uint32_t count = image.U32(directory + 24);
    const std::size_t table = OffsetOf(sections, image.U32(directory + 32));
    for (std::uint32_t i = 0; table != 0 && i < count && i < 4096; ++i) {
        const std::size_t name = OffsetOf(sections, image.U32(table + 4 * i));
        if (name == 0 || name >= image.bytes.size()) continue;
        // The length stops at the file's end, so a last name without a closing zero is not read
        // past the buffer.
        names.emplace_back(image.bytes.c_str() + name, strnlen(image.bytes.c_str() + name, image.bytes.size() - name));
    }
    return names;
}

// A string of the version resource, in its first translation.
std::string VersionString(const std::string& path, const char* name) {
    DWORD ignored = 0;
    const std::wstring wide = WidePath(path);
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return "";
    std::string block(size, '\0');
    WORD* translation = nullptr;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, &block[0]) ||
        !VerQueryValueW(&block[0], L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        return "";
    }
    // The translation is a pair of words, language and code page, hence the 4 bytes required
    // above: 0x0409 and 0x04B0 give "\StringFileInfo\040904b0\OriginalFilename".
    const std::string query = Format("\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
    if (!VerQueryValueW(&block[0], Wide(query).c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
        return "";
    }
    // value points into block, so the text has to be converted before block goes out of scope.
    return Narrow(value);
}

std::string ShortVersion(const FileVersion& version) {
    return Format("%u.%u.%u", version.part[0], version.part[1], version.part[2]);
}

// Leaves the version at its default: a file turned away by its headers reports none.
DllFile Kind(DllKind kind, const std::string& what) {
    DllFile file;
    file.kind = kind;
    file.what = what;
    return file;
}

// What the headers say of a file that is a Windows image, or why it is not one.
DllFile InspectImage(const std::string& path, const Image& image) {
    const std::size_t size = image.bytes.size();
    const std::string cutShort = "is cut short: a download or copy that did not finish; " + std::string(kFreshCopy);
    if (size == 0) {
        return Kind(DllKind::kEmpty, "is empty (0 bytes): a download or copy that did not finish; " + std::string(kFreshCopy));
    }
    if (image.bytes.compare(0, 2, "MZ") != 0) {
        return Kind(DllKind::kNotADll, "is not a Windows DLL (it does not begin as one does): " + std::string(kFreshCopy));
    }
    // In a file shorter than 0x40 bytes this may read as 0, which the size test on the next line
    // catches. The 24 bytes are the 4 of the signature and the 20 of the file header.
    const std::size_t pe = image.U32(0x3C);
    if (size < 0x40 || pe + 24 > size) return Kind(DllKind::kCutShort, cutShort);
    // The length is given because the signature contains zero bytes, at which a plain literal
    // would end.
    if (image.bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return Kind(DllKind::kNotADll, "is not a Windows DLL (an old DOS program, or no program at all): " +
                                           std::string(kFreshCopy));
    }
    const std::uint32_t machine = image.U16(pe + 4), sectionCount = image.U16(pe + 6);
    const std::size_t optional = pe + 24, optionalSize = image.U16(pe + 20);
    const std::size_t table = optional + optionalSize;
    // Each section header takes 40 bytes; past this test the whole table lies within the file.
    if (table + 40 * sectionCount > size) return Kind(DllKind::kCutShort, cutShort);
    // Comes before the general processor test so that a 32-bit build gets advice of its own. It
    // also clears the way for the export lookup below, whose offsets hold for the 64-bit optional
    // header.
    if (machine == IMAGE_FILE_MACHINE_I386 || image.U16(optional) == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return Kind(DllKind::kOtherMachine, "is a 32-bit DLL: the game, and F4SE with it, are 64-bit and cannot load "
                                            "it; Corvane is the 64-bit one, " + std::string(kFreshCopy));
    }
    if (machine != IMAGE_FILE_MACHINE_AMD64) {
        return Kind(DllKind::kOtherMachine, Format("is built for another processor (machine 0x%04X): the game cannot "
                                                   "load it; ", machine) + kFreshCopy);
    }
    if ((image.U16(pe + 22) & IMAGE_FILE_DLL) == 0) {
        return Kind(DllKind::kNotADll, "is a program, not a DLL: " + std::string(kFreshCopy));
    }
    std::vector<Section> sections;
    // Becomes the furthest byte that the headers lay claim to. A section at 0x400 with 0x200 raw
    // bytes needs 1536, so a file of 1000 is cut short. Sections without raw data take no room in
    // the file, so their offset is ignored.
    std::size_t end = table + 40 * sectionCount;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = table + 40 * i;
        sections.push_back({image.U32(at + 12), image.U32(at + 8), image.U32(at + 16), image.U32(at + 20)});
        if (sections.back().rawSize != 0) end = std::max<std::size_t>(end, sections.back().rawOffset + sections.back().rawSize);
    }
    if (end > size) {
        return Kind(DllKind::kCutShort, Format("is cut short (%zu of its %zu bytes): a download or copy that did not "
                                               "finish; ", size, end) + kFreshCopy);
    }
    // 108 holds the number of data directories and 112 the address of the first, the exports; with
    // a count of 0 there is no such entry to read.
    const std::vector<std::string> exports =
        image.U32(optional + 108) >= 1 ? ExportNames(image, sections, image.U32(optional + 112)) : std::vector<std::string>();
    const auto exported = [&](const char* name) { return std::find(exports.begin(), exports.end(), name) != exports.end(); };
    const bool plugin = exported("F4SEPlugin_Query") && exported("F4SEPlugin_Load");
    DllFile file;
    file.version = ReadFileVersion(path);
    const std::string original = VersionString(path, "OriginalFilename");
    // A name in the version resource outweighs the exports: a plugin that names itself otherwise
    // is foreign even if it exports Init. The name alone does not suffice either, as both F4SE
    // exports must be there.
    const bool namedCorvane = lstrcmpiA(original.c_str(), "Corvane.dll") == 0;
    // Without a version resource, the three exports that Corvane has and
    // F4SE's plugins need not.
    if (plugin && (namedCorvane || (original.empty() && exported("Init")))) {
        file.kind = DllKind::kCorvane;
        file.what = file.version.read ? "is Corvane " + ShortVersion(file.version) : "is Corvane, of no stated version";
        return file;
    }
    file.kind = DllKind::kForeign;
    const std::string named = original.empty() ? "" : " (its version resource names it " + original +
                                                          (file.version.read ? " " + VersionText(file.version) : "") + ")";
    file.what = std::string("is not Corvane but ") + (plugin ? "another F4SE plugin" : "a DLL that is no F4SE plugin") +
                named + ": " + kFreshCopy;
    return file;
}

}  // namespace

DllFile InspectDll(const std::string& path) {
    Image image;
    const std::string why = ReadBounded(path, &image.bytes);
    if (why.empty()) return InspectImage(path, image);
    // The kinds here hang on the wording of ReadBounded's messages; a change to those phrases has
    // to be matched here.
    if (why.rfind("cannot be read", 0) == 0) {
        // Access denied, or held without sharing.
        const bool held = why.find("another program") != std::string::npos;
        return Kind(DllKind::kUnreadable,
                    why + (held ? "; close the program that holds it open"
                                : "; give your account permission to read it (its Properties, Security)"));
    }
    // A folder, a FIFO, a device or a file far larger than any Corvane build.
    std::string what = why;
    const std::size_t file = what.find("not a file");
    // 10 is the length of "not a file", so just that phrase is swapped and the rest of the reason
    // stays.
    if (file != std::string::npos) what.replace(file, 10, "not a DLL");
    if (what.rfind("is larger", 0) == 0) what += ", far larger than any Corvane build";
    return Kind(DllKind::kNotADll, what + ": " + kFreshCopy);
}

std::string LoadProblem(const std::string& path) {
    const DllFile file = InspectDll(path);
    // Corvane or foreign, a file of either kind passed the header tests, so what is left to judge
    // is its name.
    if (file.kind != DllKind::kCorvane && file.kind != DllKind::kForeign) return file.what;
    // Windows adds .dll to a name without an ending, and finds another file.
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    if (name.find('.') == std::string::npos) {
        return "is a DLL, but its name has no ending: Windows would look for " + name + ".dll instead; rename it to " +
               name + ".dll";
    }
    return "";
}

bool NamesItselfCorvane(const std::string& path) {
    return lstrcmpiA(VersionString(path, "OriginalFilename").c_str(), "Corvane.dll") == 0;
}

std::string CheckedCorvaneVersion() {
    return Format("%d.%d.%d", CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH);
}

bool IsCheckedVersion(const FileVersion& version) {
    return version.read && ShortVersion(version) == CheckedCorvaneVersion() && version.part[3] == 0;
}

}  // namespace corvane::check
