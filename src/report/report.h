// Numbered status lines on the output handle, error dialogs, and the small shared
// operations. The one place where outcomes become what a script or a person sees.
#pragma once

#include <cstdint>
#include <string>

struct Program;

enum StatusKind : std::uint8_t { ERR = 0, INF = 1, EVT = 2 };

void ReportStatus(Program& program, StatusKind kind, const std::string& text);
void ReportError(Program& program, const std::string& text);
bool PipeWrite(Program& program, const std::string& text);

std::int32_t LeadingNumber(const std::string& text);
void Delay(std::int32_t ms);
std::int32_t Min(std::int32_t a, std::int32_t b);
