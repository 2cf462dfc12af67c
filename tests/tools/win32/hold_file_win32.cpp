#include <windows.h>

#include <string>

// The file created and kept open without sharing until the program ends, as another
// program that has it open does: nobody else can open it meanwhile.
bool HoldFile(const std::string& path) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h != INVALID_HANDLE_VALUE;
}
