// Linked with every object of the platform library and nothing else: the build fails
// when the OS layer comes to need anything of the portable code above it.
int main() { return 0; }
