#include "IDebugLog.h"

#include <cstdarg>
#include <cstdint>

#include "platform/platform.h"

namespace IDebugLog {

namespace {

const char kRelativePath[] = "\\My Games\\Fallout4\\F4SE\\Corvane.log";
constexpr int kFallbackNames = 5;
constexpr int kDocumentsFolder = 5;  // CSIDL_PERSONAL, without the create flag

constexpr const char* BareName(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    return name;
}

platform::Stream* g_stream = nullptr;
char g_message[8192];
char g_path[platform::kFolderPathSize];
char g_fallbackPath[1024];
char g_folderWalk[1024];

// Makes every folder along path, parent first; at each separator the text
// before it names one folder. Folders that exist, and the drive, just fail.
void CreateFoldersAlong(const char* path) {
    std::size_t length = 0;
    for (const char* c = path; *c != '\0' && length + 1 < sizeof g_folderWalk; ++c) {
        if (*c == '\\' || *c == '/') {
            g_folderWalk[length] = '\0';
            platform::MakeDirectory(g_folderWalk);
        }
        g_folderWalk[length++] = *c;
    }
}

void OpenFirstFreeName() {
    g_stream = platform::OpenSharedForWriting(g_path);
    for (int digit = 0; g_stream == nullptr && digit < kFallbackNames; ++digit) {
        platform::FormatText(g_fallbackPath, sizeof g_fallbackPath, "%s%d", g_path, digit);
        g_stream = platform::OpenSharedForWriting(g_fallbackPath);
    }
}

void Close() {
    if (g_stream != nullptr) platform::Close(g_stream);
    g_stream = nullptr;
}

}  // namespace

void Open() {
    const long result = platform::DocumentsFolderPath(g_path);
    if (result < 0) {
        Message("SHGetFolderPath %08X failed (result = %08X lasterr = %08X)",
                kDocumentsFolder, static_cast<unsigned>(result), platform::LastError());
        // 64 is the line that this check has always reported; log readers match on it.
        Message("Assertion failed in %s (%d): %s (code = %16I64X (%I64d))",
                BareName(__FILE__), 64, "SUCCEEDED(err)",
                static_cast<std::int64_t>(result), static_cast<std::int64_t>(result));
        return;  // without the folder there is no log path
    }
    if (!platform::AppendText(g_path, sizeof g_path, kRelativePath)) return;
    CreateFoldersAlong(g_path);
    // A second open in one process reuses the file instead of falling back.
    Close();
    OpenFirstFreeName();
}

void Message(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    platform::FormatTextTruncated(g_message, sizeof g_message, format, arguments);
    va_end(arguments);
    if (g_stream != nullptr) {
        platform::WriteText(g_stream, g_message);
        platform::Flush(g_stream);
        platform::WriteChar(g_stream, '\n');
        platform::Flush(g_stream);
    }
    platform::PrintLine(g_message);
}

void RegisterExitRoutine() { platform::RegisterAtExit(Close); }

}  // namespace IDebugLog
