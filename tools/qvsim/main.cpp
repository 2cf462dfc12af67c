// Placeholder: the module simulator is built by its own change.
int main() { return 2; }
