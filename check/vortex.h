// Vortex, the mod manager that deploys: it keeps each mod in a staging
// folder of its own and puts the mod's files into the game's Data (hard
// links by default, else symbolic links or copies), so the game reads Data,
// never the staging folder. A staging folder given to --mod is known by
// Vortex's own files, and what counts is what Vortex deployed.
#pragma once

#include <string>

namespace corvane::check {

// How mod (a folder given to --mod) is known as Vortex's: "" when it is not.
// By the marker __vortex_staging_folder at the top of the staging folder
// (mod's parent, or mod itself), by Data\vortex.deployment.json naming mod
// as the source of a deployed file, or by a file of Data\F4SE\Plugins that
// is a link to the mod's own.
std::string VortexEvidence(const std::string& mod, const std::string& game);

// A finding for each of Corvane's files in the staging mod (or in each mod
// of the staging folder given) whose deployed copy in the game's Data is
// missing or differs: the game reads the deployed one.
void CheckVortexDeployment(const std::string& mod, const std::string& game);

}  // namespace corvane::check
