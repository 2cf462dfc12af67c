// Device selection, slot transfer and the download run.
#pragma once

#include <cstdint>

struct Program;

inline constexpr int kNoTarget = -10;

int SelectDevice(Program& program);
bool DownloadSlot(Program& program, std::uint8_t model, int slot, std::int32_t poolIndex);
void RunDownload(Program& program);
