// The models' names as a process starts, indexed by model number; a download run may
// replace one (Program::ModelNames).
#pragma once

#include <array>
#include <string>

inline const std::array<std::string, 7> kStandardModelNames{
    "Unknown",       "Quorvatrine A", "Quorvatrine B", "Quorvatrine C",
    "Quorvatrine D", "Quorvatrine E", "Quorvatrine F"};
