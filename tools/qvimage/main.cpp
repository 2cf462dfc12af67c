// Placeholder: qvimage is built by its own change.
int main() { return 2; }
