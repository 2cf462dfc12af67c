// The small operations every layer above the OS shares.
#pragma once

#include <cstdint>
#include <string>

// The number a text begins with, by the standard decimal conversion; characters that
// stop it while only zeros were read are passed over.
std::int32_t LeadingNumber(const std::string& text);
// Waits `ms` milliseconds (at least), blocking the thread without using the processor.
void Delay(std::int32_t ms);
std::int32_t Min(std::int32_t a, std::int32_t b);
