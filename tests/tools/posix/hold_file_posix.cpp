#include <sys/stat.h>

#include <string>

// A FIFO in the file's place: it exists, but it is no regular file, so the tool cannot
// read it, also when it runs as root.
bool HoldFile(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
