/*
 * Holds the one list of findings that the checks add to and the report is written from. Nothing is
 * sorted, merged or cleared, so the order of the checks is the order of the output, and a check
 * run twice reports twice.
 */
#include "check/findings.h"

#include <nlohmann/json.hpp>

#include "common/report.h"

namespace corvane::check {

using common::DeclareList;
using common::Emit;
using common::Json;

namespace {

std::vector<Finding> g_findings;

const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

}  // namespace

void AddFinding(const std::string& code, Severity severity, const std::string& text, const std::string& runAsIf) {
    g_findings.push_back({code, severity, text, runAsIf});
}

// Refers to the live list: a later AddFinding may move its elements, so keep no pointers into it.
const std::vector<Finding>& Findings() { return g_findings; }

bool AnyErrorFound() {
    for (const Finding& finding : g_findings) {
        if (finding.severity == Severity::kError) return true;
    }
    return false;
}

void EmitFindings() {
    DeclareList("finding");
    for (const Finding& finding : g_findings) {
        const char* severity = SeverityName(finding.severity);
        // runAsIf is not part of the item; readers of Findings() can get it there.
        Emit("finding", std::string(severity) + " " + finding.code + ": " + finding.text,
             Json{{"code", finding.code}, {"severity", severity}, {"text", finding.text}});
    }
}

}  // namespace corvane::check
