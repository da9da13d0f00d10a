// What the stand-in host sees of the plugin: its protection changes, its
// settings reads, its documents folder lookup and, traced, its stream
// calls, through the plugin's import address table, and the message boxes
// it shows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "stand_in/run_order.h"
#include "common/report.h"

namespace corvane::stand_in {

// Points the plugin's imports of VirtualProtect and GetPrivateProfileIntA,
// of fputs, fputc and fflush when traced, and of SHGetFolderPathA when the
// order gives a stand-in documents folder or its failure, at observers that
// report each call and inject the failures that the order asks for.
void ObservePlugin(HMODULE plugin, const RunOrder& order);

// Patches whose protection was changed and restored, and their bytes.
int PatchCount();
std::size_t PatchedBytes();

// Dismisses the message boxes of this process, reporting each, until stopped.
void StartDismissingBoxes();
void StopDismissingBoxes();
bool BoxShown();

std::string HexBytes(const std::uint8_t* bytes, std::size_t size);
common::Json SiteJson(std::ptrdiff_t offset, const std::uint8_t* bytes, std::size_t size);

}  // namespace corvane::stand_in
