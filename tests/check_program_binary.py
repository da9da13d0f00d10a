#!/usr/bin/python3
"""Checks corvane-check.exe as a Windows player's machine meets it: it
imports Windows' own DLLs only (the C and C++ runtimes are inside it, as in
the plugin), none of them late, and its headers carry no build time.

usage: check_program_binary.py EXE
"""
import sys
import unittest

import pefile

EXE = None

# DLLs that every Windows has; the runtime of MinGW (libstdc++, libgcc,
# libwinpthread) is not among them.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "advapi32.dll", "version.dll", "msvcrt.dll"}


class Imports(unittest.TestCase):
    def test_only_windows_system_dlls(self):
        pe = pefile.PE(EXE)
        imported = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported <= SYSTEM_DLLS, sorted(imported - SYSTEM_DLLS))
        self.assertFalse(hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"))

    def test_no_build_time_in_the_headers(self):
        self.assertEqual(pefile.PE(EXE).FILE_HEADER.TimeDateStamp, 0)


if __name__ == "__main__":
    EXE = sys.argv[1]
    sys.exit(0 if unittest.main(argv=sys.argv[:1], exit=False).result.wasSuccessful() else 1)
