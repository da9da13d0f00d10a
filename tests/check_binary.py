#!/usr/bin/python3
"""Checks the built Corvane.dll as the game's loader and a mod manager see it.

usage: check_binary.py DLL [SOURCE_DIR]
With SOURCE_DIR, also checks that the file does not name the folder it was
built in.
"""
import sys
import unittest

import pefile

DLL = None
SOURCE_DIR = None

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


class Hardening(unittest.TestCase):
    def test_relocatable_high_entropy_no_execute_data(self):
        flags = load().OPTIONAL_HEADER.DllCharacteristics
        for name in ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                     "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"):
            self.assertTrue(flags & pefile.DLL_CHARACTERISTICS[name], name)

    def test_no_section_both_writable_and_executable(self):
        for section in load().sections:
            writable = section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
            executable = section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
            self.assertFalse(writable and executable, section.Name)

    def test_stripped(self):
        pe = load()
        self.assertEqual(pe.FILE_HEADER.PointerToSymbolTable, 0)
        self.assertEqual(pe.FILE_HEADER.NumberOfSymbols, 0)
        self.assertFalse(hasattr(pe, "DIRECTORY_ENTRY_DEBUG"))
        names = [section.Name.rstrip(b"\0").decode() for section in pe.sections]
        self.assertEqual([n for n in names if n.startswith((".debug", "/"))], [])


class Reproducible(unittest.TestCase):
    def test_no_time_stamps(self):
        pe = load()
        self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0)
        self.assertEqual(pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp, 0)

    @unittest.skipUnless(len(sys.argv) > 2, "no source folder given")
    def test_no_build_folder_named(self):
        data = open(DLL, "rb").read()
        self.assertNotIn(SOURCE_DIR.encode(), data)


if __name__ == "__main__":
    DLL = sys.argv[1]
    SOURCE_DIR = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])
