// Which DLL in F4SE\Plugins is Corvane. F4SE loads every DLL there whatever
// its name, and the plugin reads Corvane.ini whatever its own name: a
// renamed copy (zz_Corvane.dll) is Corvane, and a Corvane.dll that is
// empty, cut short, 32-bit or another program's is not.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// folders: the F4SE\Plugins folders that the game sees, the one whose
// files win first; named: the Corvane.dll among them that the game sees,
// "" for none. Gives the Corvane that F4SE will load (named, when it is
// Corvane), "" when none; adds the findings about the DLLs it looked at.
// foreignAdvice, when given, is what to do about a named file that is
// another program's, in place of putting Corvane's in its place (which,
// in another mod of a mod manager, is the wrong mod).
std::string ChooseCorvane(const std::vector<std::string>& folders, const std::string& named,
                          const std::string& foreignAdvice = "");

}  // namespace corvane::check
