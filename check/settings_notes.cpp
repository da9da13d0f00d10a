/*
 * Lists a settings file's sections, then the keys of [Settings], and emits a note for each name
 * that has no effect. A path whose attributes cannot be had gives no notes.
 */
#include "check/settings_notes.h"

#include <windows.h>

#include <set>

#include "check/profile.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check {

using common::Emit;
using common::WidePath;

void NoteUnreadSettings(const std::string& path) {
    if (GetFileAttributesW(WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return;
    for (const std::string& section : SectionNames(path)) {
        if (lstrcmpiA(section.c_str(), kSettingsSection) != 0) {
            Emit("note", "settings section [" + section + "] is not read; the plugin reads [Settings]");
        }
    }
    // Holds lowercased switch names, so iConditionA followed by ICONDITIONA counts as a repeat.
    // Keys that are no switch never enter it.
    std::set<std::string> seen;
    for (const std::string& key : KeyNames(kSettingsSection, path)) {
        if (!IsSwitch(key)) {
            Emit("note", "settings key " + key + " is not read; the plugin reads iConditionA to iConditionJ");
        } else if (!seen.insert(Lowercase(key)).second) {
            Emit("note", "settings key " + key + " is given more than once; the first one counts");
        }
    }
}

}  // namespace corvane::check
