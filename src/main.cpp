/*
 * Prints the program name and exits with status 0.
 */
#include <cstdio>
int main() { std::puts("vododa"); return 0; }
