// A settings file whose full path has MAX_PATH (260) characters or more:
// Windows' settings reader opens no such path (Wine's neither, even with
// "\\?\"), though a mod manager's virtual Data folder shows the same file
// to the game under the game's short path. The check and the run read a
// copy of it under a short path instead, as the game would read it.
#pragma once

#include <string>

namespace corvane::check {

// path itself when it is short; else the path of a copy of it in this
// process's own folder under the temp folder (the one the run's workspace
// uses, removed with it, or at exit), made once; path when it cannot be
// copied.
std::string ReadableSettingsPath(const std::string& path);

}  // namespace corvane::check
