// Returns zero at once and reads neither of its arguments.
int PatroliMain(int, char**) { return 0; }
