// The program that owns the Qt test programs' precompiled headers: it exists so
// that the headers are compiled once per build tree, with the test programs'
// own flags, and every test program reuses them.
int main() { return 0; }
