// Hands the arguments to PatroliMain and returns its exit code.
int PatroliMain(int argc, char** argv);
int main(int argc, char** argv) { return PatroliMain(argc, argv); }
