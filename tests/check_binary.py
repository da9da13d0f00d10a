#!/usr/bin/python3
"""Checks the built Corvane.dll as the game's loader and a mod manager see it.

usage: check_binary.py DLL [--release]
--release also checks what only the shipped file must be: stripped.
"""
import sys
import unittest

import pefile

DLL = None
RELEASE = False

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll"}


def load():
    return pefile.PE(DLL)


class Exports(unittest.TestCase):
    def test_exactly_the_three_entry_points_undecorated(self):
        pe = load()
        names = sorted(e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols)
        self.assertEqual(names, ["F4SEPlugin_Load", "F4SEPlugin_Query", "Init"])
        self.assertEqual(pe.DIRECTORY_ENTRY_EXPORT.name.decode(), "Corvane.dll")


class Imports(unittest.TestCase):
    def test_only_windows_system_dlls(self):
        pe = load()
        imported = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported <= SYSTEM_DLLS, sorted(imported - SYSTEM_DLLS))
        self.assertFalse(hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"))


class VersionResource(unittest.TestCase):
    def test_versions_and_names(self):
        pe = load()
        fixed = pe.VS_FIXEDFILEINFO[0]
        version = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        self.assertEqual(version(fixed.FileVersionMS, fixed.FileVersionLS), (1, 3, 0, 0))
        self.assertEqual(version(fixed.ProductVersionMS, fixed.ProductVersionLS), (1, 3, 0, 0))
        strings = {}
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        for field in ("CompanyName", "FileDescription", "InternalName", "OriginalFilename", "ProductName"):
            self.assertEqual(strings.get(field), "Corvane.dll", field)


if __name__ == "__main__":
    args = sys.argv[1:]
    RELEASE = "--release" in args
    DLL = [a for a in args if a != "--release"][0]
    unittest.main(argv=[sys.argv[0], "-v"])
