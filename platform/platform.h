// Every operating-system and C-runtime call that the plugin makes, one tiny
// function each. Nothing outside platform/ includes a Windows or C-runtime
// header, so this file is the whole list of what Corvane asks of the system.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct _iobuf;  // the C runtime's FILE

namespace platform {

using Stream = ::_iobuf;

constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
constexpr int kFolderPathSize = 260;  // MAX_PATH

// The address of the process's main executable image (the game).
std::uint8_t* MainImageBase();

// Sets the protection of [address, address + size) and hands back the
// previous one. False when the system refused the change.
bool ProtectMemory(void* address, std::size_t size, std::uint32_t protection,
                   std::uint32_t* previous);

void CopyBytes(void* destination, const void* source, std::size_t size);

// The integer value of a key of an INI file, or fallback when the file, the
// section or the key is missing. A relative path is the system's to resolve.
std::uint32_t ReadIniInteger(const char* section, const char* key,
                             std::uint32_t fallback, const char* path);

// A modal box with a single OK button and no owner window.
void ShowMessageBox(const char* text, const char* caption);

// The current path of the user's documents folder, created if missing, into
// a buffer of kFolderPathSize bytes. Negative on failure.
long DocumentsFolderPath(char* path);

std::uint32_t LastError();

std::size_t TextLength(const char* text);
// Appends suffix within the buffer's size; false, with the buffer unchanged,
// when the result and its terminating NUL would not fit.
bool AppendText(char* buffer, std::size_t size, const char* suffix);
void FormatText(char* buffer, std::size_t size, const char* format, ...);
// Formats into the buffer, cutting the text at size - 1 characters.
void FormatTextTruncated(char* buffer, std::size_t size, const char* format,
                         std::va_list arguments);

void MakeDirectory(const char* path);

// A text-mode stream that creates or truncates the file, lets others read it
// and refuses other writers. Null on failure.
Stream* OpenSharedForWriting(const char* path);
void WriteText(Stream* stream, const char* text);
void WriteChar(Stream* stream, char character);
void Flush(Stream* stream);
void Close(Stream* stream);

// The text and a newline on the process's standard output.
void PrintLine(const char* text);

// Runs routine when the module is unloaded or the process ends in an
// orderly way.
void RegisterAtExit(void (*routine)());

}  // namespace platform
