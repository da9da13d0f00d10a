#!/usr/bin/python3
"""Checks the built Corvane.dll as the game's loader and a mod manager see it.

usage: check_binary.py DLL --version A.B.C --link-map MAP --source-dir DIR
VERSION is the one the build carries (project() in CMakeLists.txt); MAP is
the linker's map of that DLL; DIR, the folder it was built in, which the
file must not name.
"""
import argparse
import os
import re
import sys
import unittest

import pefile

DLL = None
VERSION = None
LINK_MAP = None
SOURCE_DIR = None

# Without MinGW's own printf (about 22 KiB) the DLL stays well below this.
SIZE_BOUND = 20 * 1024
# MinGW's printf family and the formatter behind it, as the link map names
# their symbols and archive members.
MINGW_PRINTF = re.compile(r"__mingw_(?:v?(?:f|s|sn|as)?printf|pformat)\b|mingw_pformat\.o|mingw_vfprintf\.o")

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


class RuntimePrintf(unittest.TestCase):
    """The standard-output line goes through the C runtime's own printf."""

    def test_printf_imported_from_msvcrt(self):
        from_msvcrt = {(symbol.name or b"").decode() for entry in load().DIRECTORY_ENTRY_IMPORT
                       if entry.dll.decode().lower() == "msvcrt.dll" for symbol in entry.imports}
        self.assertIn("printf", from_msvcrt)

    def test_mingw_printf_not_linked(self):
        with open(LINK_MAP) as link_map:
            found = sorted({match.group(0) for match in MINGW_PRINTF.finditer(link_map.read())})
        self.assertEqual(found, [])

    def test_size_bound(self):
        self.assertLessEqual(os.path.getsize(DLL), SIZE_BOUND)


class VersionResource(unittest.TestCase):
    def test_versions_and_names(self):
        pe = load()
        fixed = pe.VS_FIXEDFILEINFO[0]
        version = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        # The file and product versions are a.b.c.0 for version a.b.c.
        expected = tuple(int(part) for part in VERSION.split(".")) + (0,)
        self.assertEqual(len(expected), 4, VERSION)
        self.assertEqual(version(fixed.FileVersionMS, fixed.FileVersionLS), expected)
        self.assertEqual(version(fixed.ProductVersionMS, fixed.ProductVersionLS), expected)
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

    def test_no_build_folder_named(self):
        with open(DLL, "rb") as dll:
            data = dll.read()
        self.assertNotIn(SOURCE_DIR.encode(), data)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--version", required=True)
    parser.add_argument("--link-map", required=True)
    parser.add_argument("--source-dir", required=True)
    arguments = parser.parse_args()
    DLL, VERSION, LINK_MAP, SOURCE_DIR = (arguments.dll, arguments.version, arguments.link_map,
                                          arguments.source_dir)
    unittest.main(argv=[sys.argv[0], "-v"])
