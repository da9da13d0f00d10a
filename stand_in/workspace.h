// The host's own folder for one run, under the temp folder: the game folder
// (the current folder while the plugin runs) with the plugin's settings
// file, the plugin's folder, and the capture of the plugin's standard output.
#pragma once

#include <cstdio>
#include <string>

#include "stand_in/run_order.h"

namespace corvane::stand_in {

void CreateWorkspace();
// The folder that the process processId creates, for its supervisor to
// delete when the process could not.
std::string WorkspaceOf(unsigned long processId);
// Removes the folders that runs of this program left when they were killed
// (Wine ends a console's programs at once when its window closes, with no
// event to clean up on): those whose process no longer runs.
void RemoveLeftWorkspaces();
// Copies dll into the plugin's folder and gives its path there; "" when it
// cannot be copied.
std::string InstallPlugin(const std::string& dll);
// The settings file that the order asks for: a copy of --ini, one written from
// the --set lines, or none. False when it cannot be written.
bool InstallSettings(const RunOrder& order);
// The tests' steps that change the settings file between calls.
bool ReplaceSettings(const std::string& source);
// An empty documents folder in the workspace, for a plugin that must not
// write the player's log.
std::string WorkspaceDocuments();
// Where the plugin finds its settings file.
std::string SettingsFile();
void RemoveSettings();

// From now on the plugin's standard output goes to a file; the stream
// returned is the host's own standard output, for the report.
std::FILE* CaptureStandardOutput();
// What the plugin has written to standard output.
std::string CapturedOutput();

// The workspace's game folder, or the player's own (--game), where the
// plugin's relative settings path resolves as it does in the game.
void EnterGameFolder(const RunOrder& order);
// Gives standard output back, leaves the folder and deletes it. The plugin
// must be unloaded first: a loaded DLL's file cannot be deleted.
void ReleaseWorkspace();

}  // namespace corvane::stand_in
