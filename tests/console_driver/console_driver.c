/* Drives the console of a running program as a player at its window would:
 * reads what it shows, types, presses Enter, presses Ctrl-C, or closes the window.
 *
 * usage: console_driver.exe wait-for NAME TEXT   print the console's screen once it shows TEXT
 *        console_driver.exe enter NAME           press Enter
 *        console_driver.exe type NAME TEXT       type TEXT's letters (no Enter)
 *        console_driver.exe ctrl-c NAME          press Ctrl-C
 *        console_driver.exe close NAME           close the console's window
 *        console_driver.exe count NAME           print how many processes named NAME run
 * NAME is the program's file name, such as corvane-check.exe. Exit status 0,
 * 1 when wait-for did not see TEXT (after printing the screen) within a
 * minute or before the process ended, 2 when no
 * process of that name runs or its console cannot be reached. */
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

static HANDLE g_output; /* this program's own standard output, kept before attaching */

static void Print(const char *text) {
    DWORD written = 0;
    WriteFile(g_output, text, (DWORD)strlen(text), &written, NULL);
}

/* The id of the first process named name, 0 when none; *count gets how many. */
static DWORD FindProcess(const char *name, int *count) {
    DWORD found = 0;
    PROCESSENTRY32 entry;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    *count = 0;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, name) != 0) continue;
        if (found == 0) found = entry.th32ProcessID;
        ++*count;
    }
    CloseHandle(snapshot);
    return found;
}

static HANDLE OpenConsoleFile(const char *name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                       NULL);
}

/* The screen's lines up to the cursor, without trailing blanks. */
static void ReadScreen(char *text, size_t size) {
    HANDLE screen = OpenConsoleFile("CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    size_t used = 0;
    text[0] = '\0';
    if (!GetConsoleScreenBufferInfo(screen, &info)) return;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        char line[1024];
        DWORD got = 0;
        COORD at = {0, y};
        const DWORD width = info.dwSize.X < (SHORT)sizeof line ? (DWORD)info.dwSize.X : (DWORD)sizeof line;
        ReadConsoleOutputCharacterA(screen, line, width, at, &got);
        while (got > 0 && line[got - 1] == ' ') --got;
        if (used + got + 2 > size) break;
        memcpy(text + used, line, got);
        used += got;
        text[used++] = '\n';
        text[used] = '\0';
    }
    CloseHandle(screen);
}

/* A key pressed and let go, as the keyboard gives it to the console. */
static void PressKey(WORD key, char character, DWORD modifiers) {
    HANDLE input = OpenConsoleFile("CONIN$");
    INPUT_RECORD keys[2];
    DWORD written = 0;
    memset(keys, 0, sizeof keys);
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = key;
        keys[i].Event.KeyEvent.uChar.AsciiChar = character;
        keys[i].Event.KeyEvent.dwControlKeyState = modifiers;
    }
    WriteConsoleInputA(input, keys, 2, &written);
    CloseHandle(input);
}

/* Waits up to ms for the process to end; TRUE when it has. A process that
 * has ended shows nothing more, so wait-for does not wait for what cannot come. */
static BOOL EndsWithin(HANDLE process, DWORD ms) {
    if (process == NULL) {
        Sleep(ms);
        return FALSE;
    }
    return WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
}

int main(int argc, char **argv) {
    static char screen[64 * 1024];
    int count = 0;
    DWORD process;
    g_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 3) return 2;
    process = FindProcess(argv[2], &count);
    if (strcmp(argv[1], "count") == 0) {
        char line[32];
        sprintf(line, "%d\n", count);
        Print(line);
        return 0;
    }
    /* A console of its own would take the Ctrl-C that it sends. */
    FreeConsole();
    if (process == 0 || !AttachConsole(process)) return 2;
    SetConsoleCtrlHandler(NULL, TRUE);
    if (strcmp(argv[1], "wait-for") == 0 && argc == 4) {
        HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, process);
        for (int tries = 0; tries < 600; ++tries) {
            ReadScreen(screen, sizeof screen);
            if (strstr(screen, argv[3]) != NULL) break;
            if (EndsWithin(running, 100)) {
                ReadScreen(screen, sizeof screen);  /* its last words */
                break;
            }
        }
        if (running != NULL) CloseHandle(running);
        Print(screen);
        return strstr(screen, argv[3]) != NULL ? 0 : 1;
    }
    if (strcmp(argv[1], "enter") == 0) {
        PressKey(VK_RETURN, '\r', 0);
    } else if (strcmp(argv[1], "type") == 0 && argc == 4) {
        for (const char *letter = argv[3]; *letter != '\0'; ++letter) PressKey(LOBYTE(VkKeyScanA(*letter)), *letter, 0);
    } else if (strcmp(argv[1], "ctrl-c") == 0) {
        PressKey('C', 3, LEFT_CTRL_PRESSED);
    } else if (strcmp(argv[1], "close") == 0) {
        PostMessageA(GetConsoleWindow(), WM_CLOSE, 0, 0);
    } else {
        return 2;
    }
    return 0;
}
